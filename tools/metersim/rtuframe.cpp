/*
 * Modbus RTU byte helpers: the CRC-16, checking it or writing it over a frame's last two bytes,
 * telling a request's length from its function code, and hex text for logs.
 */
#include "rtuframe.h"

// The Modbus CRC-16: start at 0xFFFF and shift each byte in bit by bit, least significant bit
// first, with polynomial 0xA001.
uint16_t rtuCrc16(const uint8_t *data, size_t length)
{
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
    }
    return crc;
}

bool rtuCrcValid(const Bytes &frame)
{
    if (frame.size() < 4)
        return false;
    const uint16_t crc = rtuCrc16(frame.data(), frame.size() - 2);
    // The CRC goes on the line low byte first; address, function and CRC make four bytes, the
    // shortest frame.
    return frame[frame.size() - 2] == (crc & 0xFF) && frame[frame.size() - 1] == (crc >> 8);
}

void rtuResealCrc(Bytes &frame)
{
    if (frame.size() < 2)
        return;
    const uint16_t crc = rtuCrc16(frame.data(), frame.size() - 2);
    frame[frame.size() - 2] = uint8_t(crc & 0xFF);
    frame[frame.size() - 1] = uint8_t(crc >> 8);
}

size_t rtuRequestLength(const Bytes &buffer)
{
    if (buffer.size() < 2)
        return 0;
    switch (buffer[1]) {
    case 0x01: // read coils ... write single register: fixed 8-byte requests
    case 0x02:
    case 0x03:
    case 0x04:
    case 0x05:
    case 0x06:
        return 8;
    case 0x07: // read exception status and the counters: address, function, CRC
    case 0x0B:
    case 0x0C:
    case 0x11:
        return 4;
    case 0x0F:
    case 0x10:
        // The byte count is at index 6 after seven header bytes, and the CRC follows the data:
        // writing two registers (count 4) gives 13 bytes.
        return buffer.size() < 7 ? 0 : size_t(9) + buffer[6];
    case 0x16:
        return 10;
    case 0x17:
        // Read/write multiple has its write byte count at index 10, so the frame is eleven header
        // bytes, the data and the CRC.
        return buffer.size() < 11 ? 0 : size_t(13) + buffer[10];
    default:
        return 0;
    }
}

std::string toHex(const Bytes &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 0x0F];
    }
    return text;
}
