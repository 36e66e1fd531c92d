// Live measurements of a simulated meter: plausible three-phase values that drift slowly, so
// a polling host sees numbers change without them jumping around.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

struct LiveReading
{
    // Registers of the signed 32-bit quantities (regular, power-factor and frequency blocks)
    // with their raw values.
    std::vector<std::pair<uint16_t, int32_t>> quantities;
    double activePowerW = 0;
    double reactivePowerVar = 0;
    double apparentPowerVA = 0;
};

LiveReading liveReading(int address, double seconds);
