// Meter states as the end of a complete cycle leaves them, for the tests of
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

// The same meter declared in a site file, as its last comparison left it:
// its ratio changed at the panel, its alarm limit as wanted, its energy
// control not read.
inline MeterState siteMeter(const QString &line, int address)
{
    MeterState m = upMeter(line, address);
    SiteState site;
    site.name = QStringLiteral("Incomer \"A\"");
    site.location = QStringLiteral("Panel A");
    site.checkTime = 1765792801.5;
    site.comparisons = {
        {QStringLiteral("current_ratio"), 50, 40, SettingComparison::Differs},
        {QStringLiteral("alarm.upper"), 253.5, 253.5, SettingComparison::Matches},
        {QStringLiteral("energy"), QStringLiteral("start"), QJsonValue(),
         SettingComparison::NotRead},
    };
    m.site = site;
    return m;
}
