#include "modbusframe.h"

quint16 calculateCrc16(const QByteArray &data)
{
    quint16 crc = 0xFFFF;
    for (const char byte : data) {
        crc ^= static_cast<quint8>(byte);
        for (int bit = 0; bit < 8; ++bit) {
            if (crc & 0x0001)
                crc = static_cast<quint16>((crc >> 1) ^ 0xA001);
            else
                crc = static_cast<quint16>(crc >> 1);
        }
    }
    return crc;
}

bool checkCrc(const QByteArray &frame)
{
    if (frame.size() <= 2)
        return false;
    const int n = frame.size();
    const quint16 expected = calculateCrc16(frame.left(n - 2));
    const quint16 received = static_cast<quint16>(static_cast<quint8>(frame.at(n - 1)) * 256 +
                                                  static_cast<quint8>(frame.at(n - 2)));
    return expected == received;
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

ScanResult accept(QByteArray &buffer, int length, ScanResult::Outcome outcome)
{
    ScanResult result;
    result.outcome = outcome;
    result.frame = buffer.left(length);
    buffer.remove(0, length);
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

ScanResult scanResponse(QByteArray &buffer, const PendingRequest &request)
{
    // Anything that cannot start the expected answer is dropped one byte at a
    // time, so an answer behind line noise is still found in the same pass.
    while (buffer.size() > 4) {
        if (byteAt(buffer, 0) != request.deviceAddress) {
            buffer.remove(0, 1);
            continue;
        }
        const quint8 function = byteAt(buffer, 1);
        if (function & 0x80) {
            if (checkCrc(buffer.left(5))) {
                ScanResult result = accept(buffer, 5, ScanResult::Exception);
                result.exceptionCode = byteAt(result.frame, 2);
                return result;
            }
            buffer.remove(0, 1);
            continue;
        }
        if (function != request.functionCode) {
            buffer.remove(0, 1);
            continue;
        }
        if (function == 0x03) {
            const int byteCount = byteAt(buffer, 2);
            const int length = byteCount + 5;
            if (buffer.size() < length)
                return {};
            if (checkCrc(buffer.left(length)) && byteCount == 2 * request.registerCount)
                return accept(buffer, length, ScanResult::ReadResponse);
            buffer.remove(0, 1);
            continue;
        }
        if (function == 0x10) {
            if (buffer.size() <= 7)
                return {};
            if (checkCrc(buffer.left(8)) && wordAt(buffer, 2) == request.startAddress &&
                wordAt(buffer, 4) == request.registerCount)
                return accept(buffer, 8, ScanResult::WriteConfirmation);
            buffer.remove(0, 1);
            continue;
        }
        buffer.remove(0, 1);
    }
    return {};
}

QVector<quint16> unpackRegisters(const QByteArray &readResponse)
{
    QVector<quint16> registers;
    if (readResponse.size() < 3)
        return registers;
    const int count = byteAt(readResponse, 2) / 2;
    registers.reserve(count);
    for (int i = 0; i < count && 4 + 2 * i < readResponse.size(); ++i)
        registers.append(wordAt(readResponse, 3 + 2 * i));
    return registers;
}
