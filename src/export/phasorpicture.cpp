// The phasor diagram's content, taken from a judged cycle and its findings.
#include "phasorpicture.h"

#include "registermap/measuredquantity.h"

#include <algorithm>
#include <cmath>

namespace {

using K = QuantityKind;

// Both tables are indexed 0 to 2 in the same order as PhasorPicture::phases.
const Phase phaseOf[3] = {Phase::A, Phase::B, Phase::C};
const char *const letter[3] = {"a", "b", "c"};

double valueOf(const MeasurementMap &cycle, K kind, int k)
{
    // A quantity missing from the cycle reads as 0, which the caller takes as no voltage, no
    // current or no power.
    return cycle.value(QLatin1String(findQuantity(kind, phaseOf[k])->key), 0.0);
}

// Into (-180, 180].
double normalised(double degrees)
{
    // For example, -300 becomes -300 after std::fmod and then 60. 540 becomes 180 and stays. -180
    // becomes 180.
    double angle = std::fmod(degrees, 360.0);
    if (angle <= -180)
        angle += 360;
    else if (angle > 180)
        angle -= 360;
    return angle;
}

// The findings that speak of a phase's CT: the CT checks and the export of
// every phase, which may be every CT reversed.
bool judgesCurrents(const CheckFinding &finding)
{
    return finding.id.startsWith(QLatin1String("ct_")) ||
           finding.id == QLatin1String("power_all_negative");
}

bool angleJudged(const QList<CheckFinding> &findings, int k)
{
    // For example, "phase_b_angle_deg" for k = 1.
    const QString name = QStringLiteral("phase_%1_angle_deg").arg(QLatin1String(letter[k]));
    for (const CheckFinding &finding : findings)
        for (const CheckFigure &figure : finding.figures)
            if (figure.name == name)
                return true;
    return false;
}

PhasorVerdict verdictOf(const QList<CheckFinding> &findings, int k)
{
    if (!angleJudged(findings, k))
        return PhasorVerdict::NotJudged;
    // Subjects name phases in upper case, such as "B".
    const QString phase = QString(QLatin1String(letter[k])).toUpper();
    CheckSeverity worst = CheckSeverity::Ok;
    // The verdict takes the highest CheckSeverity value among the current findings that name this
    // phase. Ok is the starting value, for when none does.
    for (const CheckFinding &finding : findings)
        if (judgesCurrents(finding) && finding.subjects.contains(phase))
            worst = std::max(worst, finding.severity);
    switch (worst) {
    case CheckSeverity::Ok:
        return PhasorVerdict::Ok;
    case CheckSeverity::Warning:
        return PhasorVerdict::Warning;
    case CheckSeverity::Fault:
        return PhasorVerdict::Fault;
    }
    return PhasorVerdict::NotJudged;
}

} // namespace

PhasorPicture phasorPicture(const MeasurementMap &cycle, const QList<CheckFinding> &findings,
                            const CheckThresholds &thresholds)
{
    PhasorPicture picture;
    // The picture counts as valid whenever the check returned any finding at all.
    picture.valid = !findings.isEmpty();
    picture.loadAngleMinDeg = thresholds.loadAngleMinDeg;
    picture.loadAngleMaxDeg = thresholds.loadAngleMaxDeg;
    // Under A-B-C, B's voltage lags A's by 120 degrees and C's leads it by as much.
    const double voltageAngles[3] = {0, -120, 120};
    for (int k = 0; k < 3; ++k) {
        PhasorPhase &p = picture.phases[k];
        p.voltage = valueOf(cycle, K::PhaseVoltage, k);
        p.voltageAngleDeg = voltageAngles[k];
        p.current = valueOf(cycle, K::Current, k);
        const double active = valueOf(cycle, K::ActivePower, k);
        const double reactive = valueOf(cycle, K::ReactivePower, k);
        // For example, P = 1000 and Q = 577 give atan2 ≈ 30°. Phase A's current is then drawn at
        // -30, lagging by 30, and phase B's at -150.
        p.hasCurrentAngle = active != 0 || reactive != 0;
        if (p.hasCurrentAngle)
            p.currentAngleDeg =
                normalised(p.voltageAngleDeg - std::atan2(reactive, active) * 180.0 / M_PI);
        p.verdict = verdictOf(findings, k);
    }
    return picture;
}
