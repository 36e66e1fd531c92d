// The CT checks: each loaded phase judged by the angle of its power against
// the load range, so that a correct CT is never named for what the other
// phases or the total show, and a CT is named only when every explanation the
// readings leave open has it wrong.
#include "ctfindings.h"

#include "ctexplanationtext.h"

#include <cmath>

namespace wiring {

namespace {

using Explanations = QVector<CtExplanation>;

CheckFigure angleFigure(int k, double angle)
{
    return {QStringLiteral("phase_%1_angle_deg").arg(QString::fromLatin1(phaseName[k]).toLower()),
            angle, 1};
}

// The explanation in which the site feeds power out on every phase.
bool hasExport(const Explanations &explanations)
{
    for (const CtExplanation &e : explanations)
        if (e.shift == 3)
            return true;
    return false;
}

bool everyCandidate(const CtExplanation &e, int k, bool (*test)(const CtSignature &, int))
{
    if (!e.fits(k))
        return false;
    for (const CtCandidate &c : e.candidates[k])
        if (!test(c.wiring, k))
            return false;
    return true;
}

bool isOwnReversed(const CtSignature &s, int k)
{
    return s.reversed && s.source == k;
}

// True of the phase under every explanation.
bool always(const Explanations &explanations, int k, bool (*test)(const CtSignature &, int))
{
    for (const CtExplanation &e : explanations)
        if (!everyCandidate(e, k, test))
            return false;
    return true;
}

// A phase ct_reversed names: its own current runs against its voltage under
// every explanation, and its active power says so. Another phase's current
// reversed on an input is ct_wrong_phase's to tell, so that each input has one
// finding.
bool ownCurrentReversed(const Judgement &j, const Explanations &explanations, int k)
{
    return j.phase(K::ActivePower, k) < 0 && always(explanations, k, isOwnReversed);
}

bool alwaysFault(const Explanations &explanations, int k)
{
    for (const CtExplanation &e : explanations)
        if (!e.isFault(k))
            return false;
    return true;
}

bool sometimesFault(const Explanations &explanations, int k)
{
    for (const CtExplanation &e : explanations)
        for (const CtCandidate &c : e.candidates[k])
            if (c.wiring.isFault(k))
                return true;
    return false;
}

// A finding on the direction of the judged phases' power, with their active
// power, the total and their angles as its figures.
CheckFinding directionFinding(const Judgement &j, const char *id, const char *okMessage)
{
    CheckFinding f = finding(id, okMessage);
    const QVector<int> judged = j.judged();
    for (int k : judged)
        f.figures << j.figure(K::ActivePower, k);
    f.figures << j.figure(K::ActivePower, Phase::Aggregate);
    for (int k : judged)
        f.figures << angleFigure(k, j.angles[k].angleDeg);
    if (judged.isEmpty())
        f.message = "未判断：没有电压正常且带负载的相";
    return f;
}

} // namespace

// Each judged phase's power angle and the wiring signatures it fits. A phase
// is judged on its own angle alone, so that a correct CT is never named
// because the others disagree with it; what the angles can mean together is
// left to explainReadings.
void classifyAngles(Judgement &j)
{
    ConductorLimits limits;
    for (int k = 0; k < 3; ++k)
        limits.current[k] = j.phase(K::Current, k);
    limits.rounding = 2 * halfStep(K::Current, Phase::A);
    limits.tolerancePct = j.t.consistencyTolerancePct;
    for (int k : j.judged()) {
        PhaseAngle &a = j.angles[k];
        const double p = j.phase(K::ActivePower, k);
        const double q = j.phase(K::ReactivePower, k);
        a.judged = true;
        a.angleDeg = powerAngleDeg(p, q);
        // The registers' rounding of P and Q moves the angle by at most this.
        const double rounding =
            halfStep(K::ActivePower, phaseOf[k]) + halfStep(K::ReactivePower, phaseOf[k]);
        const double tolerance = std::atan2(rounding, std::hypot(p, q)) * 180.0 / M_PI;
        a.signatures =
            matchingSignatures(a.angleDeg, j.t.loadAngleMinDeg, j.t.loadAngleMaxDeg, tolerance);
        a.inBand = certainlyInside(a.angleDeg, j.t.loadBandMinDeg, j.t.loadBandMaxDeg, tolerance);
    }
    j.explanations = explainReadings(j.angles, limits);
}

CheckFinding ctReversed(const Judgement &j)
{
    CheckFinding f = directionFinding(j, "ct_reversed", "各相电流方向与本相电压一致");
    const QVector<int> judged = j.judged();
    if (judged.isEmpty())
        return f;
    if (hasExport(j.explanations)) {
        f.message = "未判断：各相功率均反向，见 power_all_negative";
        return f;
    }
    QVector<int> reversed;
    bool open = false;
    for (int k : judged) {
        if (ownCurrentReversed(j, j.explanations, k))
            reversed << k;
        for (const CtExplanation &e : j.explanations)
            for (const CtCandidate &c : e.candidates[k])
                open = open || c.wiring.reversed;
    }
    if (reversed.isEmpty()) {
        if (open)
            f.message = "未判定：读数不能确定是否有电流反向，见 ct_wrong_phase";
        return f;
    }
    trip(f, CheckSeverity::Fault, "%1相电流反向：电流互感器或其二次接线接反", phaseNames(reversed));
    // A phase that feeds power out reads as its own current reversed; only
    // the engineer on site knows whether one does.
    f.parts << CheckPart{"；",
                         "%1相有功功率为负：该相若自带发电并向电网送电，读数与此相同，"
                         "应关闭发电后复查",
                         {phaseNames(reversed).join(QLatin1Char(','))}};
    return f;
}

CheckFinding powerAllNegative(const Judgement &j)
{
    CheckFinding f = directionFinding(j, "power_all_negative", "并非各负载相均读作本相电流反向");
    if (hasExport(j.explanations))
        trip(f, CheckSeverity::Warning,
             "各负载相（%1相）有功功率均为负：正在向电网送电，或%1相的电流互感器全部接反；"
             "应关闭发电后复查",
             phaseNames(j.judged()));
    return f;
}

CheckFinding ctWrongPhase(const Judgement &j)
{
    CheckFinding f = finding("ct_wrong_phase", "各相电流均属本相");
    const QVector<int> judged = j.judged();
    for (int k : judged)
        f.figures << j.figure(K::ReactivePower, k) << angleFigure(k, j.angles[k].angleDeg);
    f.figures << CheckFigure{QStringLiteral("load_angle_min_deg"), j.t.loadAngleMinDeg, 2}
              << CheckFigure{QStringLiteral("load_angle_max_deg"), j.t.loadAngleMaxDeg, 2}
              << CheckFigure{QStringLiteral("load_band_min_deg"), j.t.loadBandMinDeg, 2}
              << CheckFigure{QStringLiteral("load_band_max_deg"), j.t.loadBandMaxDeg, 2};
    if (judged.isEmpty()) {
        f.message = "未判断：没有电压正常且带负载的相";
        return f;
    }
    // The site feeding power out is power_all_negative's to tell. The
    // wirings are what the load range reads; beside them, every CT as wired
    // with each phase's own load in the band.
    Explanations explanations;
    Explanations wirings;
    for (const CtExplanation &e : j.explanations) {
        if (e.shift == 3)
            continue;
        explanations << e;
        if (!e.ownLoads)
            wirings << e;
    }
    const bool ownLoads = explanations.size() != wirings.size();
    bool miswired = false; // some wiring the range reads has a CT wrong
    for (int k : judged)
        miswired = miswired || sometimesFault(wirings, k);
    // With every CT as wired beside a miswiring, both are told in full.
    const bool alone = wirings.size() == 1 && !(ownLoads && miswired);

    QVector<int> faulty; // wrong under every explanation
    QVector<int> open;   // wrong under some, or fits nothing
    QVector<int> reversedOnly;
    bool faultEverywhere = true;
    for (const CtExplanation &e : explanations)
        faultEverywhere = faultEverywhere && e.fewestFaults > 0;
    for (int k : judged) {
        if (ownCurrentReversed(j, explanations, k))
            reversedOnly << k;
        else if (alwaysFault(explanations, k))
            faulty << k;
        else if (sometimesFault(explanations, k) || !explanations.first().isGood(k))
            open << k;
    }

    // A load outside the range that leaves every CT as wired.
    int uniformShift = 0;
    for (const CtExplanation &e : wirings) {
        bool good = e.shift != 0;
        for (int k : judged)
            good = good && e.isGood(k);
        if (good)
            uniformShift = e.shift;
    }
    const bool uniform = uniformShift != 0;

    QVector<CheckPart> parts;
    if (alone) {
        const bool none[3] = {};
        addClauses(parts, j, wirings.first(), true, none);
        if (ownLoads)
            addOwnLoads(parts, j);
    } else {
        addExplanations(parts, j, wirings, ownLoads);
        // A range set to the site's load settles a load outside the default
        // one; the rest only the loads' actual power factor settles.
        const QVector<int> outside = outsideRange(j);
        if (ownLoads && !outside.isEmpty())
            parts << CheckPart{"。",
                               "读数无法区分以上几种情况：%1相负载实际的功率因数决定哪一种成立，"
                               "请核对",
                               {phaseNames(outside).join(QLatin1Char(','))}};
        else
            parts << CheckPart{"。",
                               uniform ? "读数无法区分以上几种情况：请核对负载的功率因数，或用 "
                                         "--load-pf 设定负载范围"
                                       : "读数无法区分以上几种情况：负载实际的功率因数决定哪一种"
                                         "成立，请核对",
                               {}};
    }

    if (!faulty.isEmpty()) {
        trip(f, CheckSeverity::Fault, "%1相电流互感器接线有误", phaseNames(faulty));
    } else if (!alone && faultEverywhere && reversedOnly.isEmpty()) {
        QVector<int> candidates;
        for (int k : judged)
            if (sometimesFault(explanations, k))
                candidates << k;
        trip(f, CheckSeverity::Fault, "%1相中有电流互感器接线有误，读数无法确定是哪一相",
             phaseNames(candidates));
    } else if (uniform) {
        trip(f, CheckSeverity::Warning,
             "各负载相的相角同样偏离负载范围 %1°：负载超出设定范围，或全部电流互感器同样接错",
             phaseNames(judged));
        f.arguments = QStringList{(uniformShift > 0 ? QStringLiteral("+") : QString()) +
                                  QString::number(60 * uniformShift)};
    } else if (ownLoads && miswired) {
        trip(f, CheckSeverity::Warning,
             "%1相：各电流互感器均按原接线、各相负载各不相同可以解释读数，接线有误也可以",
             phaseNames(open));
    } else if (!open.isEmpty()) {
        trip(f, CheckSeverity::Warning, "%1相的接线无法由相角判断", phaseNames(open));
    } else {
        return f;
    }
    f.parts = parts;
    if (!f.parts.isEmpty())
        f.parts.first().separator = "：";
    return f;
}

} // namespace wiring
