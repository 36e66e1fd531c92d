// MBAP header in front of a PDU, and back to the RTU form.
#include "mbapframe.h"

#include "modbusframe.h"

namespace {

quint16 word(const QByteArray &bytes, int at)
{
    return quint16(quint8(bytes.at(at)) << 8 | quint8(bytes.at(at + 1)));
}

// Transaction, protocol and length come before the unit the length counts.
constexpr int BeforeUnit = MbapHeaderSize - 1;

void appendWord(QByteArray &bytes, quint16 value)
{
    bytes.append(char(value >> 8));
    bytes.append(char(value & 0xFF));
}

} // namespace

QByteArray mbapFromRtu(quint16 transaction, const QByteArray &rtuFrame)
{
    // Address, function code and CRC at the least.
    if (rtuFrame.size() < 4)
        return {};
    const QByteArray unitAndPdu = rtuFrame.left(rtuFrame.size() - 2);
    QByteArray frame;
    frame.reserve(BeforeUnit + unitAndPdu.size());
    appendWord(frame, transaction);
    appendWord(frame, 0);
    appendWord(frame, quint16(unitAndPdu.size()));
    frame.append(unitAndPdu);
    return frame;
}

MbapTake takeMbapFrame(QByteArray &buffer)
{
    const MbapTake take = readMbapFrame(buffer, 0);
    buffer.remove(0, take.size);
    return take;
}

MbapTake readMbapFrame(const QByteArray &buffer, int at)
{
    MbapTake take;
    if (buffer.size() - at < BeforeUnit)
        return take;
    const int length = word(buffer, at + 4);
    if (word(buffer, at + 2) != 0 || length < MbapMinLength || length > MbapMaxLength) {
        take.outcome = MbapTake::Malformed;
        return take;
    }
    const int size = BeforeUnit + length;
    if (buffer.size() - at < size)
        return take;
    take.outcome = MbapTake::Frame;
    take.size = size;
    take.transaction = word(buffer, at);
    take.rtuFrame.reserve(length + 2);
    take.rtuFrame.append(buffer.constData() + at + BeforeUnit, length);
    const quint16 crc = calculateCrc16(take.rtuFrame);
    // CRC-16/MODBUS goes low byte first.
    take.rtuFrame.append(char(crc & 0xFF));
    take.rtuFrame.append(char(crc >> 8));
    return take;
}
