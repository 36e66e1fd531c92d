// Reads a ZIP archive back field by field, independently of the writer, so
// the tests can check every header value and not just round-trip bytes.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>
#include <QtGlobal>

// The fields follow their order in a local header. offset is where the header starts and is not
// read from the archive, and data is the stored bytes, compressedSize long.
struct ParsedLocalHeader
{
    quint32 offset = 0;
    quint32 signature = 0;
    quint16 versionNeeded = 0;
    quint16 flags = 0;
    quint16 method = 0;
    quint16 time = 0;
    quint16 date = 0;
    quint32 crc = 0;
    quint32 compressedSize = 0;
    quint32 uncompressedSize = 0;
    quint16 nameLength = 0;
    quint16 extraLength = 0;
    QByteArray name;
    QByteArray data;
};

// The fields follow their order in a central record. The name is kept, while the extra field and
// comment are skipped.
struct ParsedCentralHeader
{
    quint32 signature = 0;
    quint16 versionMadeBy = 0;
    quint16 versionNeeded = 0;
    quint16 flags = 0;
    quint16 method = 0;
    quint16 time = 0;
    quint16 date = 0;
    quint32 crc = 0;
    quint32 compressedSize = 0;
    quint32 uncompressedSize = 0;
    quint16 nameLength = 0;
    quint16 extraLength = 0;
    quint16 commentLength = 0;
    quint16 diskStart = 0;
    quint16 internalAttributes = 0;
    quint32 externalAttributes = 0;
    quint32 localHeaderOffset = 0;
    QByteArray name;
};

struct ParsedEndRecord
{
    // offset is where the end record starts, just after the last central record, so the tests can
    // compare directorySize against the real gap.
    quint32 offset = 0;
    quint32 signature = 0;
    quint16 thisDisk = 0;
    quint16 directoryDisk = 0;
    quint16 recordsOnDisk = 0;
    quint16 totalRecords = 0;
    quint32 directorySize = 0;
    quint32 directoryOffset = 0;
    quint16 commentLength = 0;
};

struct ParsedZip
{
    // ok is true exactly when error stayed empty.
    bool ok = false;
    QString error;
    QVector<ParsedLocalHeader> locals;
    QVector<ParsedCentralHeader> centrals;
    ParsedEndRecord end;
};

// Reads little-endian values from a borrowed array, so the array must outlive the cursor. Any
// overrun sets failed and moves to the end, after which every read yields empty bytes or 0 without
// further checks.
class ZipCursor
{
public:
    explicit ZipCursor(const QByteArray &bytes) : m_bytes(bytes) {}
    int position() const { return m_pos; }
    bool failed() const { return m_failed; }
    bool atEnd() const { return m_pos == m_bytes.size(); }
    quint16 u16()
    {
        const QByteArray b = take(2);
        // The first byte is the low one: bytes 0x50 0x4B give 0x4B50.
        return b.size() == 2 ? quint16(uchar(b[0]) | uchar(b[1]) << 8) : 0;
    }
    quint32 u32()
    {
        // The low half is read in its own statement. The two operands of | are unsequenced, so
        // calling u16() twice in one expression would leave the half order unspecified.
        const quint32 low = u16();
        return low | quint32(u16()) << 16;
    }
    QByteArray take(qint64 n)
    {
        // n is qint64, so m_pos + n cannot overflow for any quint32 length taken from a header.
        if (n < 0 || m_pos + n > m_bytes.size()) {
            m_failed = true;
            m_pos = m_bytes.size();
            return QByteArray();
        }
        const QByteArray part = m_bytes.mid(m_pos, int(n));
        m_pos += int(n);
        return part;
    }

private:
    const QByteArray &m_bytes;
    int m_pos = 0;
    bool m_failed = false;
};

// Walks the archive from the front: local headers (with their data, whose
// length comes from the header), then the central directory, then the end
// record, which must close the archive exactly.
inline ParsedZip parseZip(const QByteArray &bytes)
{
    ParsedZip zip;
    ZipCursor in(bytes);
    // Reads four bytes without moving the cursor. It returns 0 when fewer than four bytes remain,
    // which ends both header loops.
    auto peekSignature = [&bytes](int pos) -> quint32 {
        if (pos + 4 > bytes.size())
            return 0;
        return quint32(uchar(bytes[pos])) | quint32(uchar(bytes[pos + 1])) << 8 |
               quint32(uchar(bytes[pos + 2])) << 16 | quint32(uchar(bytes[pos + 3])) << 24;
    };

    // After an overrun the cursor sits at the end, where peekSignature gives 0, so this loop also
    // stops on failure.
    while (peekSignature(in.position()) == 0x04034B50u) {
        ParsedLocalHeader h;
        h.offset = quint32(in.position());
        h.signature = in.u32();
        h.versionNeeded = in.u16();
        h.flags = in.u16();
        h.method = in.u16();
        h.time = in.u16();
        h.date = in.u16();
        h.crc = in.u32();
        h.compressedSize = in.u32();
        h.uncompressedSize = in.u32();
        h.nameLength = in.u16();
        h.extraLength = in.u16();
        h.name = in.take(h.nameLength);
        in.take(h.extraLength);
        // The data length comes only from the header's compressedSize.
        h.data = in.take(h.compressedSize);
        zip.locals.append(h);
    }
    while (!in.failed() && peekSignature(in.position()) == 0x02014B50u) {
        ParsedCentralHeader h;
        h.signature = in.u32();
        h.versionMadeBy = in.u16();
        h.versionNeeded = in.u16();
        h.flags = in.u16();
        h.method = in.u16();
        h.time = in.u16();
        h.date = in.u16();
        h.crc = in.u32();
        h.compressedSize = in.u32();
        h.uncompressedSize = in.u32();
        h.nameLength = in.u16();
        h.extraLength = in.u16();
        h.commentLength = in.u16();
        h.diskStart = in.u16();
        h.internalAttributes = in.u16();
        h.externalAttributes = in.u32();
        h.localHeaderOffset = in.u32();
        h.name = in.take(h.nameLength);
        in.take(h.extraLength);
        in.take(h.commentLength);
        zip.centrals.append(h);
    }
    // Whatever follows the last central record is read as the end record, even if its signature is
    // wrong.
    zip.end.offset = quint32(in.position());
    zip.end.signature = in.u32();
    zip.end.thisDisk = in.u16();
    zip.end.directoryDisk = in.u16();
    zip.end.recordsOnDisk = in.u16();
    zip.end.totalRecords = in.u16();
    zip.end.directorySize = in.u32();
    zip.end.directoryOffset = in.u32();
    zip.end.commentLength = in.u16();
    in.take(zip.end.commentLength);

    // Failure is tested first because, after an overrun, the signature read is 0 and would hide
    // the real cause.
    if (in.failed())
        zip.error = QStringLiteral("archive ends inside a record");
    else if (zip.end.signature != 0x06054B50u)
        zip.error = QStringLiteral("no end record where the central directory stops");
    else if (!in.atEnd())
        zip.error = QStringLiteral("bytes after the end record");
    zip.ok = zip.error.isEmpty();
    return zip;
}
