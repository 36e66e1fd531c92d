/*
 * Turns one RTU frame into a line of text for the frame log. A frame shorter than four bytes or
 * with a bad CRC is reported as unreadable. Exceptions, read requests, read answers and write
 * requests or confirmations give their address, register and count. Any other function shows only
 * its address and code. Hex values are upper case and zero-padded to a fixed width.
 */
#include "framedescription.h"

#include "modbusframe.h"
#include "texts/languagestate.h"

namespace {

quint16 wordAt(const QByteArray &frame, int index)
{
    // Big-endian: the high byte comes first.
    return quint16(quint8(frame.at(index)) << 8 | quint8(frame.at(index + 1)));
}

QString hex(int value, int digits)
{
    return QString::number(value, 16).toUpper().rightJustified(digits, QLatin1Char('0'));
}

} // namespace

QString describeFrame(const QByteArray &frame, bool sent)
{
    if (frame.size() < 4 || !checkCrc(frame))
        return translateText("无法解析（长度或校验错误）");
    const int address = quint8(frame.at(0));
    const int function = quint8(frame.at(1));
    // A set high bit marks an exception answer. The original function is the low seven bits, and
    // the exception code follows in the third byte.
    if (function & 0x80)
        return translateText("地址 %1，功能 0x%2 异常 0x%3")
            .arg(address)
            .arg(hex(function & 0x7F, 2), hex(quint8(frame.at(2)), 2));
    // A read request is exactly address, function, start, count and CRC, which makes 8 bytes.
    if (function == 0x03 && sent && frame.size() == 8)
        return translateText("地址 %1，读寄存器 0x%2 起 %3 个")
            .arg(address)
            .arg(hex(wordAt(frame, 2), 4))
            .arg(wordAt(frame, 4));
    if (function == 0x03 && !sent && frame.size() >= 5)
        return translateText("地址 %1，读应答 %2 个寄存器")
            .arg(address)
            .arg(quint8(frame.at(2)) / 2);
    // The request and its confirmation both carry the start register at offset 2 and the count at
    // offset 4.
    if (function == 0x10 && frame.size() >= 8)
        return translateText(sent ? "地址 %1，写寄存器 0x%2 起 %3 个"
                                  : "地址 %1，写入确认 0x%2 起 %3 个")
            .arg(address)
            .arg(hex(wordAt(frame, 2), 4))
            .arg(wordAt(frame, 4));
    return translateText("地址 %1，功能 0x%2").arg(address).arg(hex(function, 2));
}
