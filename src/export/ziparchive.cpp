#include "export/ziparchive.h"

#include <QVector>

#include <array>

namespace {

// Every member carries the same stamp so that equal data gives equal archives.
constexpr quint16 kDosTime = 0;      // 00:00:00
constexpr quint16 kDosDate = 0x0021; // 1980-01-01
constexpr quint16 kVersion = 20;     // 2.0: stored members, no ZIP64
constexpr quint16 kUtf8NameFlag = 0x0800;
constexpr quint16 kStored = 0;

// ZIP stores every multi-byte integer little-endian, whatever the host.
QByteArray le16(quint16 value)
{
    QByteArray bytes(2, '\0');
    bytes[0] = char(value & 0xFF);
    bytes[1] = char((value >> 8) & 0xFF);
    return bytes;
}

QByteArray le32(quint32 value)
{
    return le16(quint16(value & 0xFFFF)) + le16(quint16(value >> 16));
}

std::array<quint32, 256> makeCrcTable()
{
    std::array<quint32, 256> table{};
    for (quint32 n = 0; n < 256; ++n) {
        quint32 c = n;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
        table[n] = c;
    }
    return table;
}

// The fields local and central headers share, from "version needed" to the
// extra field length.
void appendCommonFields(QByteArray &out, quint32 crc, quint32 size, quint16 nameLength)
{
    out += le16(kVersion);
    out += le16(kUtf8NameFlag);
    out += le16(kStored);
    out += le16(kDosTime);
    out += le16(kDosDate);
    out += le32(crc);
    out += le32(size); // compressed
    out += le32(size); // uncompressed
    out += le16(nameLength);
    out += le16(0); // extra field length
}

} // namespace

quint32 computeCrc32(const QByteArray &data)
{
    // Built on first use and kept: exports of large histories run the CRC
    // over every byte of the sheet.
    static const std::array<quint32, 256> table = makeCrcTable();
    quint32 crc = 0xFFFFFFFFu;
    const auto *bytes = reinterpret_cast<const uchar *>(data.constData());
    for (int i = 0, n = data.size(); i < n; ++i)
        crc = (crc >> 8) ^ table[(crc ^ bytes[i]) & 0xFF];
    return ~crc;
}

QByteArray buildZipArchive(const QList<ZipEntry> &entries)
{
    struct Member
    {
        QByteArray name;
        quint32 crc;
        quint32 offset;
    };
    QVector<Member> members;
    members.reserve(entries.size());

    qint64 total = 22;
    for (const ZipEntry &entry : entries)
        total += 30 + 46 + 2 * qint64(entry.name.toUtf8().size()) + entry.data.size();

    QByteArray out;
    out.reserve(int(total));
    for (const ZipEntry &entry : entries) {
        Member member{entry.name.toUtf8(), computeCrc32(entry.data), quint32(out.size())};
        out += le32(0x04034B50u);
        appendCommonFields(out, member.crc, quint32(entry.data.size()),
                           quint16(member.name.size()));
        out.append(member.name);
        out.append(entry.data);
        members.append(member);
    }

    const quint32 directoryOffset = quint32(out.size());
    for (int i = 0; i < entries.size(); ++i) {
        const Member &member = members.at(i);
        out += le32(0x02014B50u);
        out += le16(kVersion); // made by: MS-DOS attributes, version 2.0
        appendCommonFields(out, member.crc, quint32(entries.at(i).data.size()),
                           quint16(member.name.size()));
        out += le16(0); // file comment length
        out += le16(0); // disk number start
        out += le16(0); // internal attributes
        out += le32(0); // external attributes
        out += le32(member.offset);
        out.append(member.name);
    }
    const quint32 directorySize = quint32(out.size()) - directoryOffset;

    out += le32(0x06054B50u);
    out += le16(0); // this disk
    out += le16(0); // disk of the central directory
    out += le16(quint16(entries.size()));
    out += le16(quint16(entries.size()));
    out += le32(directorySize);
    out += le32(directoryOffset);
    out += le16(0); // comment length
    return out;
}
