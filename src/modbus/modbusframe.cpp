/*
 * Builds the read and write request frames the client sends, computes and checks the CRC-16 that
 * ends every frame, and finds the answer to one pending request in received bytes. Words inside a
 * frame go high byte first, but the CRC goes low byte first. The scan accepts only three kinds of
 * frame, each with a valid CRC: an exception, a read answer of the expected byte count, or a write
 * echo of the same start and count. unpackRegisters then turns an accepted read answer into
 * register values.
 */
#include "modbusframe.h"

namespace {

// Reflected CRC-16/MODBUS (polynomial 0xA001) one byte at a time: every answer
// is checked in full on every scan, so the per-bit loop would dominate.
struct Crc16Table
{
    quint16 entries[256];
    // Runs at compile time. Each entry is one byte shifted through eight rounds of the reflected
    // polynomial, so crc16 needs one lookup per byte instead of eight shifts.
    constexpr Crc16Table() : entries()
    {
        for (int byte = 0; byte < 256; ++byte) {
            quint16 crc = static_cast<quint16>(byte);
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc & 1) ? static_cast<quint16>((crc >> 1) ^ 0xA001)
                                : static_cast<quint16>(crc >> 1);
            entries[byte] = crc;
        }
    }
};

constexpr Crc16Table crc16Table;

quint16 crc16(const char *data, int size)
{
    quint16 crc = 0xFFFF;
    for (int i = 0; i < size; ++i)
        crc = static_cast<quint16>((crc >> 8) ^
                                   crc16Table.entries[(crc ^ static_cast<quint8>(data[i])) & 0xFF]);
    return crc;
}

} // namespace

quint16 calculateCrc16(const QByteArray &data)
{
    return crc16(data.constData(), data.size());
}

bool checkCrc(const QByteArray &frame)
{
    return checkCrc(frame.constData(), frame.size());
}

bool checkCrc(const char *frame, int size)
{
    if (size <= 2)
        return false;
    // The CRC travels low byte first, so the last byte is the high half: a frame ending in 0x12
    // 0x34 carries 0x3412.
    const quint16 received = static_cast<quint16>(static_cast<quint8>(frame[size - 1]) * 256 +
                                                  static_cast<quint8>(frame[size - 2]));
    return crc16(frame, size - 2) == received;
}

namespace {

void appendWord(QByteArray &frame, quint16 value)
{
    frame.append(static_cast<char>(value >> 8));
    frame.append(static_cast<char>(value & 0xFF));
}

void appendCrc(QByteArray &frame)
{
    const quint16 crc = calculateCrc16(frame);
    // Only the CRC goes low byte first, the order checkCrc expects.
    frame.append(static_cast<char>(crc & 0xFF));
    frame.append(static_cast<char>(crc >> 8));
}

quint8 byteAt(const QByteArray &buffer, int index)
{
    return static_cast<quint8>(buffer.at(index));
}

quint16 wordAt(const QByteArray &buffer, int index)
{
    return static_cast<quint16>(byteAt(buffer, index) * 256 + byteAt(buffer, index + 1));
}

ScanResult accepted(const char *frame, int length, ScanResult::Outcome outcome)
{
    ScanResult result;
    result.outcome = outcome;
    result.frame = QByteArray(frame, length);
    return result;
}

} // namespace

QByteArray buildReadRequest(quint8 deviceAddress, quint16 startAddress, quint16 registerCount)
{
    QByteArray frame;
    frame.reserve(8);
    frame.append(static_cast<char>(deviceAddress));
    frame.append(static_cast<char>(0x03));
    appendWord(frame, startAddress);
    appendWord(frame, registerCount);
    appendCrc(frame);
    return frame;
}

QByteArray buildWriteRequest(quint8 deviceAddress, quint16 startAddress,
                             const QVector<quint16> &values)
{
    QByteArray frame;
    frame.reserve(9 + 2 * values.size());
    frame.append(static_cast<char>(deviceAddress));
    frame.append(static_cast<char>(0x10));
    appendWord(frame, startAddress);
    appendWord(frame, static_cast<quint16>(values.size()));
    frame.append(static_cast<char>((2 * values.size()) & 0xFF));
    for (const quint16 value : values)
        appendWord(frame, value);
    appendCrc(frame);
    return frame;
}

int receiveLimit(const PendingRequest &request)
{
    // A read answer is address, function, byte count, two bytes per register and the CRC, so ten
    // registers give 25 bytes. A write answer echoes address, function, start, count and CRC in 8
    // bytes. Ten registers thus allow 25 + 256 = 281 bytes.
    const int answer = request.functionCode == 0x03 ? 5 + 2 * request.registerCount : 8;
    return answer + MaxRtuFrameSize;
}

ScanResult scanResponse(QByteArray &buffer, const PendingRequest &request)
{
    int from = 0;
    const ScanResult result = scanResponseFrom(buffer, from, request);
    // from ends where the scan stopped, so the bytes it passed over are removed even when no frame
    // was found. A partial candidate it stopped at stays at the front.
    buffer.remove(0, from);
    return result;
}

ScanResult scanResponseFrom(const QByteArray &buffer, int &from, const PendingRequest &request)
{
    // A byte that cannot start the expected answer is passed over, so that an
    // answer behind line noise is still found in the same pass. The buffer
    // is read where it lies: passing a byte moves nothing.
    const char *const data = buffer.constData();
    const int size = buffer.size();
    int at = qMax(0, from);
    // Five bytes is the shortest frame, an exception answer, so with fewer left at `at` nothing
    // more can be decided until more bytes arrive.
    for (; size - at > 4; ++at) {
        const char *const frame = data + at;
        if (quint8(frame[0]) != request.deviceAddress)
            continue;
        const quint8 function = quint8(frame[1]);
        if (function & 0x80) {
            if (!checkCrc(frame, 5))
                continue;
            from = at + 5;
            ScanResult result = accepted(frame, 5, ScanResult::Exception);
            result.exceptionCode = quint8(frame[2]);
            return result;
        }
        if (function != request.functionCode)
            continue;
        if (function == 0x03) {
            const int byteCount = quint8(frame[2]);
            const int length = byteCount + 5;
            // The byte count says more is on its way. The scan stops here and keeps this candidate
            // rather than passing it, so the next call starts at it.
            if (size - at < length)
                break;
            // A byte count other than two per requested register, or a bad CRC, means this was not
            // the answer, and the scan moves on by one byte.
            if (byteCount != 2 * request.registerCount || !checkCrc(frame, length))
                continue;
            from = at + length;
            return accepted(frame, length, ScanResult::ReadResponse);
        }
        if (function == 0x10) {
            if (size - at <= 7)
                break;
            const QByteArray echo = QByteArray::fromRawData(frame, 8);
            if (wordAt(echo, 2) != request.startAddress ||
                wordAt(echo, 4) != request.registerCount || !checkCrc(frame, 8))
                continue;
            from = at + 8;
            return accepted(frame, 8, ScanResult::WriteConfirmation);
        }
    }
    from = at;
    return {};
}

QVector<quint16> unpackRegisters(const QByteArray &readResponse)
{
    if (readResponse.size() < 3)
        return {};
    // The count is bounded both by the byte count and by the bytes present. An accepted 2-register
    // answer is 9 bytes with byte count 4, giving min(2, 3) = 2 registers, read from offsets 3 and
    // 5.
    const int count = qMin(byteAt(readResponse, 2) / 2, (readResponse.size() - 3) / 2);
    QVector<quint16> registers(count);
    quint16 *out = registers.data();
    for (int i = 0; i < count; ++i)
        out[i] = wordAt(readResponse, 3 + 2 * i);
    return registers;
}
