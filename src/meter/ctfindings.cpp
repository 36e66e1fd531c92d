// The CT checks: each loaded phase judged by the angle of its power against
// the load range, so that a correct CT is never named for what the other
// phases or the total show, and a CT is named only when every explanation the
// readings leave open has it wrong.
#include "ctfindings.h"

#include <cmath>

namespace wiring {

namespace {

using Explanations = QVector<CtExplanation>;

QString degrees(double angle)
{
    return QString::number(angle, 'f', 1);
}

CheckFigure angleFigure(int k, double angle)
{
    return {QStringLiteral("phase_%1_angle_deg").arg(QString::fromLatin1(phaseName[k]).toLower()),
            angle, 1};
}

QString name(int k)
{
    return QLatin1String(phaseName[k]);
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

bool isReversed(const CtSignature &s, int)
{
    return s.reversed;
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

// The sequence note of a candidate: A-C-B is said whenever the wiring reads so
// only then; A-B-C, the sequence the terminals are marked for, only beside
// another candidate that needs A-C-B.
const char *sequenceNote(const CtCandidate &c, bool otherNeedsAcb)
{
    if (c.underAcb && !c.underAbc)
        return "，电压相序为 A-C-B 时";
    if (c.underAbc && !c.underAcb && otherNeedsAcb)
        return "，电压相序为 A-B-C 时";
    return "";
}

bool needsAcb(const QVector<CtCandidate> &candidates)
{
    for (const CtCandidate &c : candidates)
        if (c.underAcb && !c.underAbc)
            return true;
    return false;
}

// The wirings an ambiguous phase's angle fits, as clauses after its own.
void addCandidates(QVector<CheckPart> &parts, int k, const QVector<CtCandidate> &candidates)
{
    const bool acb = needsAcb(candidates);
    for (const CtCandidate &c : candidates) {
        const CtSignature &s = c.wiring;
        CheckPart part;
        part.separator = &c == &candidates.first() ? "" : "或";
        if (s.source == k)
            part.message = s.reversed ? "电流互感器接反" : "按原接线";
        else
            part.message = s.reversed ? "接的是%1相的反向电流" : "接的是%1相的电流";
        if (s.source != k)
            part.arguments << name(s.source);
        parts << part;
        const char *note = sequenceNote(c, acb);
        if (*note)
            parts << CheckPart{"", note, {}};
    }
}

// What one explanation says of each judged phase it has something to say of.
// Alone it leaves a phase's own reversal to ct_reversed; beside others it
// tells the whole of each wiring. Phases in `skip` are told elsewhere.
void addClauses(QVector<CheckPart> &parts, const Judgement &j, const CtExplanation &e, bool alone,
                const bool (&skip)[3])
{
    int sourceOf[3] = {-1, -1, -1};
    for (int k = 0; k < 3; ++k)
        if (e.fits(k) && e.candidates[k].size() == 1)
            sourceOf[k] = e.candidates[k].first().wiring.source;
    for (int k = 0; k < 3; ++k) {
        if (!e.judged[k] || skip[k] || e.isGood(k))
            continue;
        const QVector<CtCandidate> &cs = e.candidates[k];
        const QStringList angle{name(k), degrees(j.angles[k].angleDeg)};
        if (cs.isEmpty()) {
            parts << CheckPart{"；", "%1相相角 %2° 不符合任何接线特征，未判断", angle};
            continue;
        }
        if (cs.size() == 2 && cs[0].wiring.source != k && cs[1].wiring.source != k &&
            cs[0].wiring.reversed == cs[1].wiring.reversed && cs[0].underAbc != cs[0].underAcb &&
            cs[1].underAbc != cs[1].underAcb && cs[0].underAbc != cs[1].underAbc) {
            // Another phase's current; which one only the sequence would tell.
            const CtCandidate &abc = cs[0].underAbc ? cs[0] : cs[1];
            const CtCandidate &acb = cs[0].underAbc ? cs[1] : cs[0];
            parts << CheckPart{
                "；",
                abc.wiring.reversed
                    ? "%1相的输入接的是另一相的反向电流：相序 A-B-C 时为%2相，A-C-B "
                      "时为%3相"
                    : "%1相的输入接的是另一相的电流：相序 A-B-C 时为%2相，A-C-B 时为%3相",
                {name(k), name(abc.wiring.source), name(acb.wiring.source)}};
            continue;
        }
        if (cs.size() > 1) {
            parts << CheckPart{"；", "%1相相角 %2° 符合多种接线，读数无法区分：", angle};
            addCandidates(parts, k, cs);
            continue;
        }
        const CtCandidate &c = cs.first();
        const CtSignature &s = c.wiring;
        if (s.source == k) {
            if (!alone)
                parts << CheckPart{"；", "%1相电流互感器接反", {name(k)}};
            continue;
        }
        const int other = s.source;
        const bool pair =
            sourceOf[other] == k && ((c.underAbc && e.candidates[other].first().underAbc) ||
                                     (c.underAcb && e.candidates[other].first().underAcb));
        // Alone, an exchanged pair is one fault whatever ct_reversed says of
        // it; beside other explanations a reversed member is told in full.
        const bool reversedPair = s.reversed || e.candidates[other].first().wiring.reversed;
        if (pair && (alone || !reversedPair)) {
            // Named once, by its first phase.
            if (other < k)
                continue;
            parts << CheckPart{"；",
                               "%1、%2相电流互感器互换（各自的输入接的是对方的电流）",
                               {name(k), name(other)}};
            const bool acbOnly = !(c.underAbc && e.candidates[other].first().underAbc);
            if (acbOnly)
                parts << CheckPart{"", "，电压相序为 A-C-B 时", {}};
            continue;
        }
        parts << CheckPart{"；",
                           s.reversed ? "%1相的输入接的是%2相的反向电流"
                                      : "%1相的输入接的是%2相的电流",
                           {name(k), name(other)}};
        const char *note = sequenceNote(c, false);
        if (*note)
            parts << CheckPart{"", note, {}};
    }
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
    QVector<int> exporting;
    bool open = false;
    for (int k : judged) {
        if (always(j.explanations, k, isReversed)) {
            reversed << k;
            if (j.phase(K::ActivePower, k) < 0)
                exporting << k;
        }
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
    if (!exporting.isEmpty())
        f.parts << CheckPart{"；",
                             "%1相有功功率为负：该相若自带发电并向电网送电，读数与此相同，"
                             "应关闭发电后复查",
                             {phaseNames(exporting).join(QLatin1Char(','))}};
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
              << CheckFigure{QStringLiteral("load_angle_max_deg"), j.t.loadAngleMaxDeg, 2};
    if (judged.isEmpty()) {
        f.message = "未判断：没有电压正常且带负载的相";
        return f;
    }
    // The site feeding power out is power_all_negative's to tell.
    Explanations explanations;
    for (const CtExplanation &e : j.explanations)
        if (e.shift != 3)
            explanations << e;
    const bool alone = explanations.size() == 1;

    QVector<int> faulty; // wrong under every explanation
    QVector<int> open;   // wrong under some, or fits nothing
    QVector<int> reversedOnly;
    bool faultEverywhere = true;
    for (const CtExplanation &e : explanations)
        faultEverywhere = faultEverywhere && e.fewestFaults > 0;
    for (int k : judged) {
        if (always(explanations, k, isOwnReversed))
            reversedOnly << k;
        else if (alwaysFault(explanations, k))
            faulty << k;
        else if (sometimesFault(explanations, k) || !explanations.first().isGood(k))
            open << k;
    }

    // A load outside the range that leaves every CT as wired.
    int uniformShift = 0;
    for (const CtExplanation &e : explanations) {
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
        addClauses(parts, j, explanations.first(), true, none);
    } else {
        for (int k : judged)
            parts << CheckPart{k == judged.first() ? "；" : "，",
                               "%1相 %2°",
                               {name(k), degrees(j.angles[k].angleDeg)}};
        // A phase that fits nothing under any explanation is said once.
        bool unexplained[3] = {};
        for (int k : judged) {
            unexplained[k] = true;
            for (const CtExplanation &e : explanations)
                unexplained[k] = unexplained[k] && !e.fits(k);
            if (unexplained[k])
                parts << CheckPart{"；",
                                   "%1相相角 %2° 不符合任何接线特征，未判断",
                                   {name(k), degrees(j.angles[k].angleDeg)}};
        }
        for (const CtExplanation &e : explanations) {
            const double from = j.t.loadAngleMinDeg + 60.0 * e.shift;
            const double to = j.t.loadAngleMaxDeg + 60.0 * e.shift;
            // Each explanation a sentence of its own.
            parts << CheckPart{"。",
                               e.shift == 0 ? "负载相角在设定范围（%1° 至 %2°）内时："
                                            : "负载相角在设定范围外的 %1° 至 %2° 时：",
                               {degrees(from), degrees(to)}};
            const int before = parts.size();
            addClauses(parts, j, e, false, unexplained);
            if (parts.size() == before)
                parts << CheckPart{"", "各相均按原接线", {}};
            else
                parts[before].separator = "";
        }
        // A range set to the site's load settles a load outside the default
        // one; the rest only the load's actual power factor settles.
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
