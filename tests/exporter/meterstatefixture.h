// A meter state as the end of a complete cycle leaves it, for the tests of
// what the exporter renders from the store.
#pragma once

#include "meterstate.h"

inline MeterState upMeter(const QString &line, int address)
{
    MeterState m;
    m.line = line;
    m.address = address;
    m.up = true;
    m.lastGoodTime = 1765792800.25;
    m.cycleSeconds = 0.0375;
    m.values = {{"Phase A Current", 1.234},
                {"Phase B Voltage", 230.2},
                {"AB Line Voltage", 400.1},
                {"Total Active Power", 1351.5},
                {"Phase C Reactive Power", -120.3},
                {"Total Power Factor", 0.9},
                {"Frequency", 49.98},
                {"Input Active Energy", 1234567.8912},
                {"Net Reactive Energy", -12.3456}};
    m.ratios = TransformerRatios{40, 1};
    m.identity = DeviceIdentity{"TM8215C", "V1.03", "V2.1", "C2.02"};
    m.requests.requests = 12;
    m.requests.answers = 10;
    m.requests.timeouts = 1;
    m.requests.exceptions.insert(2, 1);
    CheckFinding reversed;
    reversed.id = QStringLiteral("ct_reversed");
    reversed.severity = CheckSeverity::Fault;
    CheckFinding frequency;
    frequency.id = QStringLiteral("frequency");
    m.checks = {reversed, frequency};
    return m;
}
