// Byte-level helpers for Modbus RTU frames as the simulated meters see them on the line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

uint16_t rtuCrc16(const uint8_t *data, size_t length);
bool rtuCrcValid(const Bytes &frame);
// Replaces the last two bytes of the frame with the CRC of everything before them.
void rtuResealCrc(Bytes &frame);

// Length of the request that starts the buffer, known from its function code; 0 while the
// bytes seen so far do not tell (the line then ends the frame by silence).
size_t rtuRequestLength(const Bytes &buffer);

struct RegisterRange
{
    uint16_t start = 0;
    uint16_t count = 0;
    bool includes(uint32_t reg) const { return reg >= start && reg < uint32_t(start) + count; }
};

std::string toHex(const Bytes &bytes);
