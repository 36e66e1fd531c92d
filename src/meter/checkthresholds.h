// The limits the wiring check judges by: named, documented defaults that a
// site can override one by one ("voltage_unbalance_pct=1.5") from the command
// line, and the load range its phases' angles are judged against.
#pragma once

#include <QString>
#include <QVector>

#include <cmath>

// How far a current at this power factor lags or leads its voltage, in degrees.
inline double powerFactorAngleDeg(double pf)
{
    return std::acos(pf) * 180.0 / M_PI;
}

// Voltages and currents compared with an absolute limit are judged on the
// instrument transformers' secondary side: the meter's registers hold primary
// values, so the check divides them by the ratio read from the meter (a ratio
// of 0 counts as 1). Percentages are in percent, not fractions.
struct CheckThresholds
{
    // A phase voltage below this share of the median phase voltage is missing.
    double missingVoltagePct = 50.0;
    // A phase voltage below this on the PT's secondary side is missing.
    double missingVoltageV = 20.0;
    // Largest deviation of a phase voltage from the mean, over the mean.
    double voltageUnbalancePct = 2.0;
    // How far a line voltage may stray from 1.73 (the square root of 3) times
    // the mean of its two phase voltages before a connection counts as reversed.
    double lineRatioTolerancePct = 10.0;
    // A phase whose current on the CT's secondary side is below this is
    // unloaded: too little to judge its power factor or its direction by.
    double unloadedCurrentA = 0.05;
    // Largest deviation of a loaded phase's current from the mean, over the mean.
    double currentUnbalancePct = 20.0;
    // The angles a correctly wired phase's current may lag its voltage by
    // (negative: lead), the load range every phase is judged against: from PF
    // 0.95 leading to 0.8 lagging by default, which holds most sites and is
    // narrower than the 60 degrees between two wiring signatures. A site whose
    // load lies a signature outside it is not taken for miswired on that
    // alone (see explainReadings).
    double loadAngleMinDeg = -powerFactorAngleDeg(0.95);
    double loadAngleMaxDeg = powerFactorAngleDeg(0.8);
    // Where one phase's own load may plausibly lie when the phases carry
    // different loads (a motor on one beside lighting on the others): from PF
    // 0.9 leading to 0.5 lagging by default. Readings that every CT as wired
    // explains with each phase's load inside it name no CT.
    double loadBandMinDeg = -powerFactorAngleDeg(0.9);
    double loadBandMaxDeg = powerFactorAngleDeg(0.5);
    // Allowed beyond the registers' rounding when totals are compared with the
    // phase sums and apparent power with voltage times current.
    double consistencyTolerancePct = 1.0;
    // The range a mains frequency lies in at all, and how far it may stray
    // from the nearer of 50 and 60 Hz.
    double frequencyMinHz = 45.0;
    double frequencyMaxHz = 65.0;
    double frequencyDeviationPct = 1.0;
};

struct CheckThresholdInfo
{
    const char *name; // as given on the command line
    double CheckThresholds::*member;
    double minimum;
    double maximum;
};

// Every threshold by name, in the order of the struct.
const QVector<CheckThresholdInfo> &checkThresholdList();

// Sets one threshold from "name=value" (a plain decimal number within the
// threshold's range). False with a message in the current language otherwise.
bool setCheckThreshold(CheckThresholds &thresholds, const QString &assignment, QString &error);

// Sets the load range from its two ends as power factors, "0.8lag:0.95lead"
// (either end first; an end at unity is "1", but both ends are always given). False with a message
// in the current language otherwise.
bool setLoadPowerFactors(CheckThresholds &thresholds, const QString &range, QString &error);
// The load range in the form setLoadPowerFactors takes, lagging end first.
QString loadPowerFactorsText(const CheckThresholds &thresholds);
// The same for the band one phase's own load may lie in.
bool setLoadBand(CheckThresholds &thresholds, const QString &range, QString &error);
QString loadBandText(const CheckThresholds &thresholds);

// Empty when the thresholds fit together; else why not (a frequency range
// that is empty).
QString checkThresholdsProblem(const CheckThresholds &thresholds);
