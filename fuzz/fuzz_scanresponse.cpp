// The answer scan fed arbitrary line bytes against every request shape the
// client sends, in chunks as the serial port delivers them.
//
// Input layout:
//   byte 0  bit 0: 0 = read (0x03), 1 = write (0x10); bits 1-7: index into
//           the start registers the client uses
//   byte 1  register count: 1 + byte % 124 for a read, 1 + byte % 123 for a write
//   byte 2  device address of the pending request (any byte: the framing
//           does not check its range)
//   byte 3  arrival chunk size in bytes; 0 = everything at once
//   rest    the bytes on the line
#include "fuzzcheck.h"
#include "modbus/modbusframe.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

namespace {

// The start registers of every request the client sends.
const quint16 kStarts[] = {0x0100, 0x0180, 0x01B0, 0x0600, 0x0900, 0x0910, 0x0913,
                           0x0916, 0x0923, 0x0925, 0x092A, 0x0934, 0x0A20};
constexpr int kStartCount = int(sizeof kStarts / sizeof kStarts[0]);

quint8 byteAt(const QByteArray &bytes, int index)
{
    return static_cast<quint8>(bytes.at(index));
}

quint16 wordAt(const QByteArray &bytes, int index)
{
    return quint16(byteAt(bytes, index) << 8 | byteAt(bytes, index + 1));
}

// Bit by bit, as the protocol describes it, so the product's table-driven
// CRC is checked against something it does not share code with.
quint16 referenceCrc16(const char *data, int size)
{
    quint16 crc = 0xFFFF;
    for (int i = 0; i < size; ++i) {
        crc ^= static_cast<quint8>(data[i]);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? quint16((crc >> 1) ^ 0xA001) : quint16(crc >> 1);
    }
    return crc;
}

bool referenceCrcOk(const QByteArray &bytes, int from, int length)
{
    if (length <= 2 || from + length > bytes.size())
        return false;
    const char *frame = bytes.constData() + from;
    const quint16 received = quint16(static_cast<quint8>(frame[length - 1]) << 8 |
                                     static_cast<quint8>(frame[length - 2]));
    return referenceCrc16(frame, length - 2) == received;
}

// Length of the complete answer to request that starts at position from of
// bytes, or 0 when none does (or it is not all there yet). Written from the
// frame layouts, not from the scan's steps.
int acceptableAnswerAt(const QByteArray &bytes, int from, const PendingRequest &request)
{
    const int available = bytes.size() - from;
    if (available < 5 || byteAt(bytes, from) != request.deviceAddress)
        return 0;
    const quint8 function = byteAt(bytes, from + 1);
    if (function & 0x80)
        return referenceCrcOk(bytes, from, 5) ? 5 : 0;
    if (function != request.functionCode)
        return 0;
    if (function == 0x03) {
        const int byteCount = byteAt(bytes, from + 2);
        if (byteCount != 2 * request.registerCount)
            return 0;
        return referenceCrcOk(bytes, from, byteCount + 5) ? byteCount + 5 : 0;
    }
    if (function == 0x10 && available >= 8 && wordAt(bytes, from + 2) == request.startAddress &&
        wordAt(bytes, from + 4) == request.registerCount && referenceCrcOk(bytes, from, 8))
        return 8;
    return 0;
}

void checkAcceptedFrame(const ScanResult &result, const PendingRequest &request)
{
    const QByteArray &frame = result.frame;
    FUZZ_CHECK(frame.size() >= 5);
    FUZZ_CHECK(byteAt(frame, 0) == request.deviceAddress);
    FUZZ_CHECK(referenceCrcOk(frame, 0, frame.size()));
    FUZZ_CHECK(checkCrc(frame));
    switch (result.outcome) {
    case ScanResult::ReadResponse: {
        FUZZ_CHECK(request.functionCode == 0x03);
        FUZZ_CHECK(byteAt(frame, 1) == 0x03);
        FUZZ_CHECK(byteAt(frame, 2) == 2 * request.registerCount);
        FUZZ_CHECK(frame.size() == 2 * request.registerCount + 5);
        const QVector<quint16> registers = unpackRegisters(frame);
        FUZZ_CHECK(registers.size() == request.registerCount);
        for (int i = 0; i < registers.size(); ++i)
            FUZZ_CHECK(registers.at(i) == wordAt(frame, 3 + 2 * i));
        break;
    }
    case ScanResult::WriteConfirmation:
        FUZZ_CHECK(request.functionCode == 0x10);
        FUZZ_CHECK(frame.size() == 8);
        FUZZ_CHECK(byteAt(frame, 1) == 0x10);
        FUZZ_CHECK(wordAt(frame, 2) == request.startAddress);
        FUZZ_CHECK(wordAt(frame, 4) == request.registerCount);
        break;
    case ScanResult::Exception:
        FUZZ_CHECK(frame.size() == 5);
        FUZZ_CHECK(byteAt(frame, 1) & 0x80);
        FUZZ_CHECK(result.exceptionCode == byteAt(frame, 2));
        break;
    case ScanResult::NeedMoreBytes:
        FUZZ_CHECK(false);
    }
}

// One call of the scan: before is the buffer it was given, after what it left.
void checkScan(const QByteArray &before, const QByteArray &after, const ScanResult &result,
               const PendingRequest &request)
{
    // Bytes only ever leave from the front.
    FUZZ_CHECK(after.size() <= before.size());
    FUZZ_CHECK(before.endsWith(after));
    const int consumed = before.size() - after.size();
    const int skipped = consumed - result.frame.size();
    FUZZ_CHECK(skipped >= 0);
    FUZZ_CHECK(before.mid(skipped, result.frame.size()) == result.frame);

    // A byte is only skipped when no complete answer starts there.
    for (int p = 0; p < skipped; ++p)
        FUZZ_CHECK(acceptableAnswerAt(before, p, request) == 0);

    if (result.outcome == ScanResult::NeedMoreBytes) {
        FUZZ_CHECK(result.frame.isEmpty());
        FUZZ_CHECK(result.exceptionCode == 0);
        // Waiting is only for a front that could still grow into the answer.
        if (after.size() > 4) {
            FUZZ_CHECK(byteAt(after, 0) == request.deviceAddress);
            FUZZ_CHECK(byteAt(after, 1) == request.functionCode);
            const int needed = request.functionCode == 0x03 ? byteAt(after, 2) + 5 : 8;
            FUZZ_CHECK(after.size() < needed);
        }
        // Once waiting, the scan leaves the buffer exactly as it is until
        // more bytes arrive.
        QByteArray again = after;
        const ScanResult second = scanResponse(again, request);
        FUZZ_CHECK(second.outcome == ScanResult::NeedMoreBytes);
        FUZZ_CHECK(again == after);
        return;
    }

    // The accepted frame is the complete answer that starts where skipping stopped.
    FUZZ_CHECK(acceptableAnswerAt(before, skipped, request) == result.frame.size());
    checkAcceptedFrame(result, request);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4)
        return 0;
    PendingRequest request;
    const bool write = data[0] & 1;
    request.functionCode = write ? 0x10 : 0x03;
    request.startAddress = kStarts[(data[0] >> 1) % kStartCount];
    request.registerCount = quint16(1 + data[1] % (write ? 123 : 124));
    request.deviceAddress = data[2];
    const int chunk = data[3];
    const QByteArray line(reinterpret_cast<const char *>(data + 4), int(size - 4));

    FUZZ_CHECK(calculateCrc16(line) == referenceCrc16(line.constData(), line.size()));
    // Unpacking never reads past what it is given, whatever the byte count says.
    const QVector<quint16> unpacked = unpackRegisters(line);
    FUZZ_CHECK(unpacked.isEmpty() || 3 + 2 * unpacked.size() <= line.size());

    QByteArray buffer;
    int fed = 0;
    do {
        const int n = chunk == 0 ? line.size() - fed : qMin(chunk, line.size() - fed);
        buffer.append(line.constData() + fed, n);
        fed += n;
        // After an answer the next request of the same shape is pending, so
        // the rest of the bytes keep being scanned; every answer takes bytes
        // away, which is what makes this loop end.
        for (;;) {
            const QByteArray before = buffer;
            const ScanResult result = scanResponse(buffer, request);
            checkScan(before, buffer, result, request);
            if (result.outcome == ScanResult::NeedMoreBytes)
                break;
            FUZZ_CHECK(buffer.size() < before.size());
        }
    } while (fed < line.size());
    return 0;
}
