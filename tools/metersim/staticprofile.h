// The fixed register contents a simulated meter serves with --static, so that tests know
// exactly which values a read must decode to. Self-contained on purpose: tests include it
// without linking anything of the simulator.
#pragma once

#include <cstdint>
#include <vector>

// One measured quantity: where it lives, how wide it is and its raw integer value.
struct StaticQuantity
{
    const char *key; // the host's measurement map key
    uint16_t reg;
    int words; // 2: signed 32-bit, high word first; 4: signed 64-bit, most significant first
    int64_t raw;
    int divisor;
    double value() const { return double(raw) / divisor; }
};

// Every meter address a gets values offset by k = a - 1, so that answers of different meters
// on one line can be told apart.
inline std::vector<StaticQuantity> staticQuantities(int address)
{
    const int64_t k = address - 1;
    return {
        {"Phase A Current", 0x0100, 2, 1234 + 1000 * k, 1000},
        {"Phase B Current", 0x0102, 2, 2345 + 1000 * k, 1000},
        {"Phase C Current", 0x0104, 2, 3456 + 1000 * k, 1000},
        {"Average Current", 0x0108, 2, 2345 + 1000 * k, 1000},
        {"AB Line Voltage", 0x0126, 2, 4001 + 10 * k, 10},
        {"BC Line Voltage", 0x0128, 2, 4002 + 10 * k, 10},
        {"CA Line Voltage", 0x012A, 2, 4003 + 10 * k, 10},
        {"Average Line Voltage", 0x012C, 2, 4002 + 10 * k, 10},
        {"Phase A Voltage", 0x012E, 2, 2301 + 10 * k, 10},
        {"Phase B Voltage", 0x0130, 2, 2302 + 10 * k, 10},
        {"Phase C Voltage", 0x0132, 2, 2303 + 10 * k, 10},
        {"Average Phase Voltage", 0x0136, 2, 2302 + 10 * k, 10},
        {"Phase A Active Power", 0x0150, 2, 2505 + 10 * k, 10},
        {"Phase B Active Power", 0x0152, 2, 4505 + 10 * k, 10},
        {"Phase C Active Power", 0x0154, 2, 6505 + 10 * k, 10},
        {"Total Active Power", 0x0156, 2, 13515 + 30 * k, 10},
        {"Phase A Reactive Power", 0x0158, 2, -1203 + 10 * k, 10},
        {"Phase B Reactive Power", 0x015A, 2, 802 + 10 * k, 10},
        {"Phase C Reactive Power", 0x015C, 2, 1001 + 10 * k, 10},
        {"Total Reactive Power", 0x015E, 2, 600 + 30 * k, 10},
        {"Phase A Apparent Power", 0x0160, 2, 3004 + 10 * k, 10},
        {"Phase B Apparent Power", 0x0162, 2, 5006 + 10 * k, 10},
        {"Phase C Apparent Power", 0x0164, 2, 7008 + 10 * k, 10},
        {"Total Apparent Power", 0x0166, 2, 15018 + 30 * k, 10},
        {"Phase A Power Factor", 0x0180, 2, 987 - 10 * k, 1000},
        {"Phase B Power Factor", 0x0182, 2, -950, 1000},
        {"Phase C Power Factor", 0x0184, 2, 1000, 1000},
        {"Total Power Factor", 0x0186, 2, 900, 1000},
        {"Frequency", 0x01B0, 2, 4998 + k, 100},
        {"Input Active Energy", 0x0600, 4, 12345678912 + 10000 * k, 10000},
        {"Input Reactive Energy", 0x0604, 4, 23456789, 10000},
        {"Reverse Active Energy", 0x0608, 4, 1, 10000},
        {"Reverse Reactive Energy", 0x060C, 4, 0, 10000},
        {"Total Active Energy", 0x0610, 4, 12345678913 + 10000 * k, 10000},
        {"Total Reactive Energy", 0x0614, 4, 23456789, 10000},
        {"Apparent Energy", 0x0618, 4, 34567890123, 10000},
        {"Net Active Energy", 0x061C, 4, 12345678911 + 10000 * k, 10000},
        {"Net Reactive Energy", 0x0620, 4, -123456, 10000},
    };
}

constexpr uint16_t staticCurrentRatio = 40; // 0x0923
constexpr uint16_t staticRatioReserved = 0; // 0x0924
constexpr uint16_t staticVoltageRatio = 1;  // 0x0925
constexpr uint16_t staticEnergyControl = 1; // 0x0934: counters running
// Alarm group 0x0A20-0x0A25: watch phase A voltage (parameter 5, raw unit 0.1 V) against
// 230 V +/- 10 %, alarm after 5 s, no zero-value alarm, display flashes on alarm.
constexpr uint16_t staticAlarmParamSelect = 5;
constexpr uint16_t staticAlarmUpperLimit = 2530; // 253.0 V
constexpr uint16_t staticAlarmLowerLimit = 2070; // 207.0 V
constexpr uint16_t staticAlarmDelay = 5;
constexpr uint16_t staticAlarmZeroAlarm = 0;
constexpr uint16_t staticAlarmDisplayFlash = 1;

constexpr const char *staticModelText = "TM8215C";
constexpr const char *staticSoftwareText = "V1.03";
constexpr const char *staticHardwareText = "V2.1";
constexpr const char *staticProtocolText = "C2.02";

// One register of an identification text: two characters, the first in the high byte,
// padded with 0x00 after the end of the text.
inline uint16_t staticTextRegister(const char *text, int index)
{
    auto at = [text](int pos) {
        for (int i = 0; i < pos; ++i)
            if (text[i] == '\0')
                return uint8_t(0);
        return uint8_t(text[pos]);
    };
    return uint16_t(at(2 * index) << 8 | at(2 * index + 1));
}

// The value a static meter at the address reports in the register; 0 for registers that
// hold nothing.
inline uint16_t staticRegisterValue(int address, uint16_t reg)
{
    for (const StaticQuantity &q : staticQuantities(address)) {
        if (reg >= q.reg && reg < q.reg + q.words) {
            const int shift = 16 * (q.words - 1 - (reg - q.reg));
            return uint16_t(uint64_t(q.raw) >> shift);
        }
    }
    if (reg >= 0x0900 && reg <= 0x090F)
        return staticTextRegister(staticModelText, reg - 0x0900);
    if (reg >= 0x0910 && reg <= 0x0912)
        return staticTextRegister(staticSoftwareText, reg - 0x0910);
    if (reg >= 0x0913 && reg <= 0x0915)
        return staticTextRegister(staticHardwareText, reg - 0x0913);
    if (reg >= 0x0916 && reg <= 0x0918)
        return staticTextRegister(staticProtocolText, reg - 0x0916);
    switch (reg) {
    case 0x0923:
        return staticCurrentRatio;
    case 0x0924:
        return staticRatioReserved;
    case 0x0925:
        return staticVoltageRatio;
    case 0x092A:
        return uint16_t(address);
    case 0x0934:
        return staticEnergyControl;
    case 0x0A20:
        return staticAlarmParamSelect;
    case 0x0A21:
        return staticAlarmUpperLimit;
    case 0x0A22:
        return staticAlarmLowerLimit;
    case 0x0A23:
        return staticAlarmDelay;
    case 0x0A24:
        return staticAlarmZeroAlarm;
    case 0x0A25:
        return staticAlarmDisplayFlash;
    default:
        return 0;
    }
}
