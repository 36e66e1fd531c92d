// The register blocks a TM8215C serves. A request must stay inside one block; anything else
// is answered with "illegal data address", as the meter does.
#pragma once

#include "rtuframe.h"

#include <cstdint>

struct RegisterBlock
{
    uint16_t start;
    uint16_t count;
    bool writable;
};

constexpr uint16_t firstMappedRegister = 0x0100;
constexpr uint16_t mappedRegisterEnd = 0x0A26;

constexpr uint16_t regularBlock = 0x0100;
constexpr uint16_t powerFactorBlock = 0x0180;
constexpr uint16_t frequencyBlock = 0x01B0;
constexpr uint16_t energyBlock = 0x0600;
constexpr int energyCount = 9;
constexpr uint16_t modelRegister = 0x0900;
constexpr uint16_t softwareRegister = 0x0910;
constexpr uint16_t hardwareRegister = 0x0913;
constexpr uint16_t protocolRegister = 0x0916;
constexpr uint16_t addressRegister = 0x092A;
constexpr uint16_t energyControlRegister = 0x0934;

// The address register is listed read-only; --address-writable lifts that per request.
constexpr RegisterBlock servedBlocks[] = {
    {regularBlock, 124, false},  {powerFactorBlock, 8, false},     {frequencyBlock, 2, false},
    {energyBlock, 36, false},    {modelRegister, 0x19, false},     {0x0923, 3, true},
    {addressRegister, 1, false}, {energyControlRegister, 1, true}, {0x0A20, 6, true},
};

inline const RegisterBlock *blockContaining(const RegisterRange &range)
{
    if (range.count == 0)
        return nullptr;
    for (const RegisterBlock &block : servedBlocks) {
        if (range.start >= block.start &&
            uint32_t(range.start) + range.count <= uint32_t(block.start) + block.count)
            return &block;
    }
    return nullptr;
}
