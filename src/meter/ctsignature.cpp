// The wiring signatures of a phase's power angle and which of them an angle fits.
#include "ctsignature.h"

#include <algorithm>
#include <cmath>

CtSignature signatureOf(int input, int n)
{
    // Every second signature is reversed; the source steps back one phase per
    // 120 degrees, which is the same as two phases forward per 60 degrees.
    return {(input + 2 * n) % 3, n % 2 == 1};
}

double powerAngleDeg(double active, double reactive)
{
    return std::atan2(reactive, active) * 180.0 / M_PI;
}

QVector<int> matchingSignatures(double angleDeg, double minDeg, double maxDeg, double toleranceDeg)
{
    QVector<int> matches;
    for (int n = 0; n < SignatureCount; ++n) {
        // The angle with the signature's shift taken off, in (-180, 180].
        double rest = std::remainder(angleDeg - 60.0 * n, 360.0);
        if (rest <= -180.0)
            rest += 360.0;
        if (rest >= minDeg - toleranceDeg && rest <= maxDeg + toleranceDeg)
            matches << n;
    }
    return matches;
}

void ruleOutSharedSources(PhaseAngle (&phases)[3], const double (&current)[3], double rounding,
                          double tolerancePct)
{
    bool ownCurrent[3] = {};
    for (int k = 0; k < 3; ++k)
        ownCurrent[k] = phases[k].judged && phases[k].isDefinite() &&
                        signatureOf(k, phases[k].signatures.first()).source == k;
    for (int k = 0; k < 3; ++k) {
        QVector<int> &signatures = phases[k].signatures;
        for (int i = signatures.size() - 1; i >= 0; --i) {
            const int source = signatureOf(k, signatures[i]).source;
            const double limit =
                rounding + tolerancePct / 100.0 * std::max(current[k], current[source]);
            if (source != k && ownCurrent[source] && std::abs(current[k] - current[source]) > limit)
                signatures.remove(i);
        }
    }
}
