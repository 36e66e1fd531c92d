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
    bool isOwn(int input) const { return !reversed && source == input; }
    bool operator==(const CtSignature &other) const
    {
        return source == other.source && reversed == other.reversed;
    }
};

// The order the phase voltages reach the meter in. Its terminals are marked
// for A-B-C; the meter gives the magnitudes of the voltages only, and those
// are the same in either order, so the check cannot tell which it is.
enum class Sequence { Abc, Acb };

// Signature n moves the angle by 60·n degrees. With the voltages in the
// sequence A-B-C, a current of the next phase lags its own voltage by 120
// degrees less than it would on its own input, so it shows 120 degrees more;
// with A-C-B it shows 120 less. A reversal adds 180. Under A-B-C: n = 0 as
// wired, 1 from the previous phase and reversed, 2 from the next phase, 3
// reversed, 4 from the previous phase, 5 from the next phase and reversed;
// A-C-B exchanges "next" and "previous".
constexpr int SignatureCount = 6;
CtSignature signatureOf(int input, int n, Sequence sequence = Sequence::Abc);

// The angle of a phase's power in degrees, θ = atan2(Q, P): how far its
// current lags its voltage (negative when it leads).
double powerAngleDeg(double active, double reactive);

// The signatures whose shifted load range [minDeg, maxDeg] holds the angle,
// each widened by toleranceDeg: none, one, or several when the range is wider
// than 60 degrees or the angle lies on the border of two.
QVector<int> matchingSignatures(double angleDeg, double minDeg, double maxDeg, double toleranceDeg);

// The angle lies inside [minDeg, maxDeg] wherever the registers' rounding
// (toleranceDeg) may have moved it from: an explanation that clears a CT must
// not rest on the rounding, nor on a load at the very end of what is
// plausible (a current at unity PF moved by 60 degrees lands on PF 0.5).
bool certainlyInside(double angleDeg, double minDeg, double maxDeg, double toleranceDeg);

// One phase's angle and the signatures it fits against the load range: exactly
// one tells its wiring, none or several do not.
struct PhaseAngle
{
    bool judged = false;
    double angleDeg = 0;
    QVector<int> signatures;
    // Its own current as wired fits a load of its own inside the load band.
    bool inBand = false;
};

// What the current on an input can be under one explanation of the readings,
// and the voltage sequences under which that wiring reads so.
struct CtCandidate
{
    CtSignature wiring;
    bool underAbc = false;
    bool underAcb = false;
};

// One way to read the judged phases' angles: the site's load `shift` whole
// signatures (60 degrees each) away from the load range, 0 for inside it, and
// what each judged input carries then. A phase whose list is empty fits no
// wiring under it.
struct CtExplanation
{
    int shift = 0;
    // Every CT as wired, each phase's own load anywhere inside the load band
    // (shift 0 then says nothing): the explanation of a site whose phases
    // carry different loads.
    bool ownLoads = false;
    bool judged[3] = {};
    QVector<CtCandidate> candidates[3];
    // The fewest CT faults one consistent wiring under it has.
    int fewestFaults = 0;

    bool fits(int k) const { return judged[k] && !candidates[k].isEmpty(); }
    // Every candidate is the phase's own current as wired.
    bool isGood(int k) const;
    // It fits, and every candidate is a fault.
    bool isFault(int k) const;
    bool mayBeGood(int k) const;
    int unexplained() const;
};

// The currents of the inputs and how closely two of them must agree to be one
// conductor's.
struct ConductorLimits
{
    double current[3] = {};
    double rounding = 0;     // of two current registers
    double tolerancePct = 0; // beyond it, of the larger current
};

// The readings explained with the load `shift` signatures away from the
// range, under both sequences. A wiring is consistent when every two inputs
// that carry one conductor's current read the same current, and an input
// whose angle fits its own current alone is taken to carry it; a phase is
// left unexplained only where no consistent wiring gives it a candidate.
// Of the consistent wirings, those leaving the fewest phases unexplained and
// then putting the fewest conductors on two inputs (which needs a CT on the
// wrong conductor, not only its leads on the wrong input) are kept, from
// whichever sequence has them.
CtExplanation explainAngles(const PhaseAngle (&phases)[3], int shift,
                            const ConductorLimits &limits);

// Every explanation the readings leave open, the load inside the range
// first. A load outside the range by one signature (±60 degrees) is kept when
// it needs no more CT faults than the range does, leaves no more phases
// unexplained, and finds correct a CT that the range would name. A site whose
// power lies 120 or 180 degrees away (it feeds power out) is kept only when
// every judged phase reads exactly as its own current under it. Last, every
// CT as wired with each phase's own load in the band, when every judged
// phase is inBand and no explanation before it already has every CT as wired.
QVector<CtExplanation> explainReadings(const PhaseAngle (&phases)[3],
                                       const ConductorLimits &limits);
