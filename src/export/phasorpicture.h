// What the phasor diagram of a judged cycle shows: each phase's voltage and
// current as magnitude and angle, the load range the currents are judged
// against, and the verdict of the wiring check on each phase's current.
#pragma once

#include "meter/checkthresholds.h"
#include "meter/wiringcheck.h"
#include "registermap/measurementmap.h"

#include <QList>

// A phase's current as the wiring check judged it.
enum class PhasorVerdict { NotJudged, Ok, Warning, Fault };

struct PhasorPhase
{
    double voltage = 0; // V, as the meter reads it
    // Degrees counter-clockwise from phase A's voltage. The meter gives the
    // voltages' magnitudes only: A-B-C is assumed, the order its terminals
    // are marked for.
    double voltageAngleDeg = 0;
    double current = 0; // A
    // The voltage's angle less the power angle atan2(Q, P), in (-180, 180];
    // meaningless without power (hasCurrentAngle false).
    double currentAngleDeg = 0;
    bool hasCurrentAngle = false;
    PhasorVerdict verdict = PhasorVerdict::NotJudged;
};

struct PhasorPicture
{
    bool valid = false; // a cycle was judged
    PhasorPhase phases[3];
    // The load range as angles a correct phase's current may lag its voltage
    // by (negative: lead).
    double loadAngleMinDeg = 0;
    double loadAngleMaxDeg = 0;
};

// The picture of a judged cycle. A phase's current has a verdict when the check
// judged its angle (the findings carry it as a figure): the weakest verdict of
// the CT findings that name the phase, Ok when none does.
PhasorPicture phasorPicture(const MeasurementMap &cycle, const QList<CheckFinding> &findings,
                            const CheckThresholds &thresholds);
