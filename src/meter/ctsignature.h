// What the angle of a phase's power says about the current on its input: a
// correct CT keeps the angle inside the load's range, every miswiring of the
// CTs moves it by a whole multiple of 60 degrees.
#pragma once

#include <QVector>

// The current on a meter input as a wiring would put it there: whose phase it
// is and whether it runs the wrong way.
struct CtSignature
{
    int source = 0; // 0, 1, 2 for A, B, C
    bool reversed = false;

    bool isFault(int input) const { return reversed || source != input; }
};

// Signature n moves the angle by 60·n degrees. With the voltages at the meter
// in the sequence A-B-C, a current of the next phase lags its own voltage by
// 120 degrees less than it would on its own input, so it shows 120 degrees
// more; a reversal adds 180. n = 0 as wired, 1 from the previous phase and
// reversed, 2 from the next phase, 3 reversed, 4 from the previous phase,
// 5 from the next phase and reversed.
constexpr int SignatureCount = 6;
CtSignature signatureOf(int input, int n);

// The angle of a phase's power in degrees, θ = atan2(Q, P): how far its
// current lags its voltage (negative when it leads).
double powerAngleDeg(double active, double reactive);

// The signatures whose shifted load range [minDeg, maxDeg] holds the angle,
// each widened by toleranceDeg: none, one, or several when the range is wider
// than 60 degrees or the angle lies on the border of two.
QVector<int> matchingSignatures(double angleDeg, double minDeg, double maxDeg, double toleranceDeg);

// One phase's angle and the signatures it fits: exactly one tells its wiring,
// none or several do not.
struct PhaseAngle
{
    bool judged = false;
    double angleDeg = 0;
    QVector<int> signatures;

    bool isDefinite() const { return signatures.size() == 1; }
};

// Two inputs carrying the current of one conductor read the same current. A
// signature that puts phase X's current on an input while X's own input
// certainly carries it too is ruled out unless the two currents agree within
// the registers' rounding plus tolerancePct.
void ruleOutSharedSources(PhaseAngle (&phases)[3], const double (&current)[3], double rounding,
                          double tolerancePct);
