// The wiring signatures of a phase's power angle, which of them an angle fits,
// and the explanations of three phases' angles together.
#include "ctsignature.h"

#include <algorithm>
#include <cmath>

// Under A-B-C, input 0 with n = 1 gives step 2, source (0 + 2) % 3 = 2, that is C, reversed
// because n is odd; n = 2 gives source (0 + 4) % 3 = 1, that is B, not reversed.
CtSignature signatureOf(int input, int n, Sequence sequence)
{
    // Every second signature is reversed. Under A-B-C the source steps back one
    // phase per 120 degrees, which is two phases forward per 60 degrees; under
    // A-C-B it steps forward, one phase per 60 degrees.
    const int step = sequence == Sequence::Abc ? 2 : 1;
    return {(input + step * n) % 3, n % 2 == 1};
}

double powerAngleDeg(double active, double reactive)
{
    // atan2 keeps the quadrant, so the result lies in (-180, 180]: P = -1, Q = 0 gives 180, which
    // is what lets a reversed current show as a shift of three signatures.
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
        // The tolerance widens both ends of the range, so an angle near a border of two shifted
        // ranges can match both signatures.
        if (rest >= minDeg - toleranceDeg && rest <= maxDeg + toleranceDeg)
            matches << n;
    }
    return matches;
}

bool certainlyInside(double angleDeg, double minDeg, double maxDeg, double toleranceDeg)
{
    // Here the tolerance narrows the band instead. With angle 28, tolerance 3 and a band maximum
    // of 30, the check is 31 < 30, which is false.
    return angleDeg - toleranceDeg > minDeg && angleDeg + toleranceDeg < maxDeg;
}

bool CtExplanation::isGood(int k) const
{
    return fits(k) && std::all_of(candidates[k].cbegin(), candidates[k].cend(),
                                  [k](const CtCandidate &c) { return c.wiring.isOwn(k); });
}

bool CtExplanation::isFault(int k) const
{
    // Like isGood, this needs fits(k), so a phase with an empty candidate list is neither good nor
    // a fault.
    return fits(k) && std::all_of(candidates[k].cbegin(), candidates[k].cend(),
                                  [k](const CtCandidate &c) { return c.wiring.isFault(k); });
}

bool CtExplanation::mayBeGood(int k) const
{
    // Unlike isGood, one own candidate among others is enough, and fits is not required.
    return std::any_of(candidates[k].cbegin(), candidates[k].cend(),
                       [k](const CtCandidate &c) { return c.wiring.isOwn(k); });
}

int CtExplanation::unexplained() const
{
    // Counts the judged phases that no kept wiring gave a candidate.
    int count = 0;
    for (int k = 0; k < 3; ++k)
        count += judged[k] && candidates[k].isEmpty();
    return count;
}

namespace {

// Marks an input left without a signature in a wiring's choice, and is never passed to
// signatureOf.
constexpr int Unexplained = -1;

// One consistent wiring of the judged inputs: a signature each, or none.
struct Wiring
{
    Sequence sequence = Sequence::Abc;
    int signature[3] = {Unexplained, Unexplained, Unexplained};
    int unexplained = 0;
    int doubled = 0; // conductors whose current is on two inputs or more
    int faults = 0;
};

bool sameConductor(const ConductorLimits &limits, int j, int k)
{
    const double a = limits.current[j];
    const double b = limits.current[k];
    // Example: currents of 10.0 and 10.3 with a rounding of 0.02 and a tolerance of 5% give 0.02 +
    // 0.515 = 0.535, which is at least 0.3, so they count as one conductor.
    return std::abs(a - b) <= limits.rounding + limits.tolerancePct / 100.0 * std::max(a, b);
}

// Every consistent wiring under one sequence, by trying each input's
// signatures in turn: at most six per input, three inputs.
void consistentWirings(const QVector<int> (&options)[3], const bool (&judged)[3], Sequence sequence,
                       const ConductorLimits &limits, QVector<Wiring> &out)
{
    // An input whose angle fits its own current alone carries it: the other
    // inputs cannot take that from it.
    bool trusted[3] = {};
    for (int k = 0; k < 3; ++k)
        trusted[k] =
            options[k].size() == 1 && signatureOf(k, options[k].first(), sequence).source == k;
    QVector<int> choices[3];
    for (int k = 0; k < 3; ++k) {
        if (!judged[k])
            continue;
        choices[k] = options[k];
        // An untrusted input can always be left unexplained, so a clash with it can be avoided at
        // the cost of an unexplained phase. An input with no options gets only that choice.
        if (!trusted[k] || options[k].isEmpty())
            choices[k] << Unexplained;
    }
    // An unjudged input counts as one choice, so its loop runs once and its pick is ignored.
    const auto count = [&](int k) { return judged[k] ? choices[k].size() : 1; };
    for (int a = 0; a < count(0); ++a) {
        for (int b = 0; b < count(1); ++b) {
            for (int c = 0; c < count(2); ++c) {
                const int pick[3] = {a, b, c};
                Wiring w;
                w.sequence = sequence;
                // Stays -1 for unexplained and unjudged inputs, which drops them from the clash
                // check and from carried.
                int source[3] = {-1, -1, -1};
                for (int k = 0; k < 3; ++k) {
                    if (!judged[k])
                        continue;
                    w.signature[k] = choices[k][pick[k]];
                    if (w.signature[k] == Unexplained) {
                        ++w.unexplained;
                        continue;
                    }
                    const CtSignature s = signatureOf(k, w.signature[k], sequence);
                    source[k] = s.source;
                    w.faults += s.isFault(k);
                }
                bool consistent = true;
                int carried[3] = {};
                for (int k = 0; k < 3; ++k) {
                    if (source[k] < 0)
                        continue;
                    ++carried[source[k]];
                    // Two inputs may share a source only when their currents agree by
                    // sameConductor. Otherwise the whole combination is dropped.
                    for (int j = 0; j < k; ++j)
                        consistent =
                            consistent && (source[j] != source[k] || sameConductor(limits, j, k));
                }
                // Counted for consistent wirings too, so that rank can prefer wirings that put
                // each conductor on one input.
                for (int n : carried)
                    w.doubled += n > 1;
                if (consistent)
                    out << w;
            }
        }
    }
}

void addCandidate(QVector<CtCandidate> &candidates, const CtSignature &wiring, Sequence sequence)
{
    // The same signature reached under both sequences becomes one candidate with both flags set,
    // not two.
    auto it = std::find_if(candidates.begin(), candidates.end(),
                           [&](const CtCandidate &c) { return c.wiring == wiring; });
    if (it == candidates.end()) {
        candidates << CtCandidate{wiring, false, false};
        it = candidates.end() - 1;
    }
    (sequence == Sequence::Abc ? it->underAbc : it->underAcb) = true;
}

bool everyCtAsWired(const CtExplanation &e)
{
    for (int k = 0; k < 3; ++k)
        if (e.judged[k] && !e.isGood(k))
            return false;
    return true;
}

// Each judged input carrying its own current, whichever the sequence.
CtExplanation ownLoadsExplanation(const PhaseAngle (&phases)[3])
{
    CtExplanation e;
    e.ownLoads = true;
    for (int k = 0; k < 3; ++k) {
        e.judged[k] = phases[k].judged;
        if (e.judged[k])
            e.candidates[k] << CtCandidate{CtSignature{k, false}, true, true};
    }
    return e;
}

} // namespace

CtExplanation explainAngles(const PhaseAngle (&phases)[3], int shift, const ConductorLimits &limits)
{
    CtExplanation e;
    e.shift = shift;
    QVector<int> options[3];
    for (int k = 0; k < 3; ++k) {
        e.judged[k] = phases[k].judged;
        for (int n : phases[k].signatures) {
            // The double modulo keeps the result in 0..5, because C++ % can be negative. Example:
            // n = 1 with shift 3 gives (-2 + 6) % 6 = 4.
            const int moved = ((n - shift) % SignatureCount + SignatureCount) % SignatureCount;
            if (!options[k].contains(moved))
                options[k] << moved;
        }
        std::sort(options[k].begin(), options[k].end());
    }
    QVector<Wiring> wirings;
    for (Sequence sequence : {Sequence::Abc, Sequence::Acb})
        consistentWirings(options, e.judged, sequence, limits, wirings);
    // There is always one: every input unexplained but the trusted ones, which
    // cannot clash, each carrying its own conductor.
    const auto rank = [](const Wiring &w) { return std::make_pair(w.unexplained, w.doubled); };
    // rank orders the wirings by fewest unexplained, then by fewest doubled conductors.
    const auto best =
        std::min_element(wirings.cbegin(), wirings.cend(),
                         [&](const Wiring &x, const Wiring &y) { return rank(x) < rank(y); });
    e.fewestFaults = best->faults;
    for (const Wiring &w : wirings) {
        if (rank(w) != rank(*best))
            continue;
        // Minimum over all the tied best wirings, not only the one min_element found.
        e.fewestFaults = std::min(e.fewestFaults, w.faults);
        // The candidates are the union over every tied wiring of both sequences, so one phase can
        // hold several.
        for (int k = 0; k < 3; ++k)
            if (w.signature[k] != Unexplained)
                addCandidate(e.candidates[k], signatureOf(k, w.signature[k], w.sequence),
                             w.sequence);
    }
    return e;
}

QVector<CtExplanation> explainReadings(const PhaseAngle (&phases)[3], const ConductorLimits &limits)
{
    const CtExplanation inRange = explainAngles(phases, 0, limits);
    QVector<CtExplanation> out{inRange};
    int judged = 0;
    for (const PhaseAngle &a : phases)
        judged += a.judged;
    // With nothing judged only the in-range explanation is returned. The findings then report that
    // nothing was judged.
    if (judged == 0)
        return out;
    for (int shift : {1, -1}) {
        const CtExplanation e = explainAngles(phases, shift, limits);
        bool clears = false;
        for (int k = 0; k < 3; ++k)
            clears = clears || (inRange.isFault(k) && e.mayBeGood(k));
        if (clears && e.fewestFaults <= inRange.fewestFaults &&
            e.unexplained() <= inRange.unexplained())
            out << e;
    }
    // Shifts of ±2 and 3 are kept only when every judged CT reads as wired. Shift 3 is the one
    // ctfindings treats as the site feeding power out.
    for (int shift : {2, -2, 3}) {
        const CtExplanation e = explainAngles(phases, shift, limits);
        if (everyCtAsWired(e))
            out << e;
    }
    const bool asWired = std::any_of(out.cbegin(), out.cend(), everyCtAsWired);
    const bool inBand = std::all_of(std::begin(phases), std::end(phases),
                                    [](const PhaseAngle &a) { return !a.judged || a.inBand; });
    // The own-loads explanation is appended last, so the in-range explanation stays first.
    if (inBand && !asWired)
        out << ownLoadsExplanation(phases);
    return out;
}
