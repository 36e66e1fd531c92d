// What the wiring check's rules share: the cycle being judged, what the first
// checks found out about each phase, and how a finding is built.
#pragma once

#include "checkthresholds.h"
#include "ctsignature.h"
#include "registermap/measuredquantity.h"
#include "wiringcheck.h"

namespace wiring {

using K = QuantityKind;

inline constexpr Phase phaseOf[3] = {Phase::A, Phase::B, Phase::C};
inline constexpr const char *phaseName[3] = {"A", "B", "C"};

inline const MeasuredQuantity &quantity(K kind, Phase phase)
{
    return *findQuantity(kind, phase);
}

// The cycle, and what the first checks found out about each phase.
struct Judgement
{
    const MeasurementMap &cycle;
    const CheckThresholds &t;
    double ctRatio = 1;
    double ptRatio = 1;
    bool present[3] = {};      // its voltage is there
    bool reversed[3] = {};     // its voltage connection is reversed
    bool loaded[3] = {};       // current enough to judge its angle by
    PhaseAngle angles[3] = {}; // of the judged phases
    // What the judged phases' angles can mean together, the load inside its
    // range first; see explainReadings.
    QVector<CtExplanation> explanations = {};

    double value(K kind, Phase phase) const
    {
        return cycle.value(QLatin1String(quantity(kind, phase).key), 0.0);
    }
    double phase(K kind, int k) const { return value(kind, phaseOf[k]); }
    CheckFigure figure(K kind, Phase phase) const
    {
        const MeasuredQuantity &q = quantity(kind, phase);
        return {QLatin1String(q.id), value(kind, phase), decimalsOf(q)};
    }
    CheckFigure figure(K kind, int k) const { return figure(kind, phaseOf[k]); }
    bool anyVoltage() const { return present[0] || present[1] || present[2]; }
    // Phases whose angle tells something about the CTs.
    QVector<int> judged() const
    {
        QVector<int> phases;
        for (int k = 0; k < 3; ++k)
            if (present[k] && !reversed[k] && loaded[k])
                phases << k;
        return phases;
    }
};

inline CheckFinding finding(const char *id, const char *okMessage)
{
    CheckFinding f;
    f.id = QLatin1String(id);
    f.message = okMessage;
    return f;
}

inline void trip(CheckFinding &f, CheckSeverity severity, const char *message,
                 const QStringList &subjects = {})
{
    f.severity = severity;
    f.message = message;
    f.subjects = subjects;
    f.arguments.clear();
    if (!subjects.isEmpty())
        f.arguments << subjects.join(QLatin1Char(','));
}

inline QStringList phaseNames(const QVector<int> &phases)
{
    QStringList names;
    for (int k : phases)
        names << QLatin1String(phaseName[k]);
    return names;
}

// Half a register step of the quantity: how far rounding can move it.
inline double halfStep(K kind, Phase phase)
{
    return 0.5 / quantity(kind, phase).divisor;
}

} // namespace wiring
