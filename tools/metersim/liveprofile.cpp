/*
 * Computes each meter's live values from its address and the seconds since start. Per phase, the
 * voltage, current and power factor each follow a sine around a centre, and the powers, line
 * voltages, totals and averages are derived from them. Each quantity is listed as its first
 * register and a raw integer scaled to that register's resolution, so the caller only splits each
 * value into two 16-bit words.
 */
#include "liveprofile.h"

#include <cmath>

namespace {

constexpr double pi = 3.14159265358979323846;

// A value that wanders around its centre with the given period, so each phase and each
// meter moves on its own.
double drift(double centre, double amplitude, double periodS, double seconds, double phase)
{
    // The phase argument is in radians and shifts the sine, so a different offset per meter or per
    // phase keeps their waves out of step; amplitude is the largest distance from the centre.
    return centre + amplitude * std::sin(2 * pi * seconds / periodS + phase);
}

int32_t raw(double value, int divisor)
{
    // Rounds to the nearest raw unit: 230.04 V with divisor 10 gives 2300, and a power factor of
    // 0.9346 with divisor 1000 gives 935.
    return int32_t(std::lround(value * divisor));
}

} // namespace

LiveReading liveReading(int address, double seconds)
{
    // k is 0 for address 1; it offsets each meter's sine phases and adds 0.25 A per address step
    // to its currents.
    const double k = address - 1;
    double voltage[3], current[3], pf[3], active[3], reactive[3], apparent[3];
    for (int p = 0; p < 3; ++p) {
        voltage[p] = drift(230.0, 1.5, 47.0 + 3 * p, seconds, k + p);
        current[p] = drift(4.0 + 0.5 * p + 0.25 * k, 0.8, 61.0 + 5 * p, seconds, 2 * k + p);
        pf[p] = drift(0.93, 0.04, 83.0 + 7 * p, seconds, k + 2 * p);
        apparent[p] = voltage[p] * current[p];
        active[p] = apparent[p] * pf[p];
        // The power factor stays between 0.89 and 0.97, so the root is taken of a positive number
        // and reactive power is never negative.
        reactive[p] = apparent[p] * std::sqrt(1.0 - pf[p] * pf[p]);
    }
    // Phases 120 degrees apart: |Ua - Ub|^2 = Ua^2 + Ub^2 + Ua*Ub.
    auto lineVoltage = [&](int a, int b) {
        // With both phases at 230 V this gives 230 * sqrt(3), about 398.4 V, stored as 3984.
        return std::sqrt(voltage[a] * voltage[a] + voltage[b] * voltage[b] +
                         voltage[a] * voltage[b]);
    };
    const double line[3] = {lineVoltage(0, 1), lineVoltage(1, 2), lineVoltage(2, 0)};

    LiveReading reading;
    reading.activePowerW = active[0] + active[1] + active[2];
    reading.reactivePowerVar = reactive[0] + reactive[1] + reactive[2];
    reading.apparentPowerVA = apparent[0] + apparent[1] + apparent[2];
    auto &q = reading.quantities;
    for (int p = 0; p < 3; ++p) {
        // Each quantity takes two registers, so the phases are two apart: phase 2's current is at
        // 0x0102 and its power factor at 0x0182.
        q.push_back({uint16_t(0x0100 + 2 * p), raw(current[p], 1000)});
        q.push_back({uint16_t(0x0126 + 2 * p), raw(line[p], 10)});
        q.push_back({uint16_t(0x012E + 2 * p), raw(voltage[p], 10)});
        q.push_back({uint16_t(0x0150 + 2 * p), raw(active[p], 10)});
        q.push_back({uint16_t(0x0158 + 2 * p), raw(reactive[p], 10)});
        q.push_back({uint16_t(0x0160 + 2 * p), raw(apparent[p], 10)});
        q.push_back({uint16_t(0x0180 + 2 * p), raw(pf[p], 1000)});
    }
    q.push_back({0x0108, raw((current[0] + current[1] + current[2]) / 3, 1000)});
    q.push_back({0x012C, raw((line[0] + line[1] + line[2]) / 3, 10)});
    q.push_back({0x0136, raw((voltage[0] + voltage[1] + voltage[2]) / 3, 10)});
    q.push_back({0x0156, raw(reading.activePowerW, 10)});
    q.push_back({0x015E, raw(reading.reactivePowerVar, 10)});
    q.push_back({0x0166, raw(reading.apparentPowerVA, 10)});
    // The total power factor is total active power over total apparent power, not the mean of the
    // three phase factors.
    q.push_back({0x0186, raw(reading.activePowerW / reading.apparentPowerVA, 1000)});
    // Frequency wanders within 50 ± 0.03 Hz and is stored in hundredths, so 50.02 Hz becomes 5002.
    q.push_back({0x01B0, raw(drift(50.0, 0.03, 37.0, seconds, k), 100)});
    return reading;
}
