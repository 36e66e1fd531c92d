// The texts of the CT checks' explanations: each phase's wiring under one
// explanation, the explanations side by side, and what load each needs.
#include "ctexplanationtext.h"

#include <cmath>

namespace wiring {

namespace {

QString degrees(double angle)
{
    return QString::number(angle, 'f', 1);
}

QString name(int k)
{
    return QLatin1String(phaseName[k]);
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

// A phase's own load at its angle, with its power factor.
CheckPart ownLoad(const char *separator, int k, double angle)
{
    const QStringList at{name(k), degrees(angle)};
    if (std::abs(angle) < 0.05)
        return {separator, "%1相负载相角 %2°（功率因数 1）", at};
    return {separator,
            angle > 0 ? "%1相负载相角 %2°（功率因数 %3 滞后）"
                      : "%1相负载相角 %2°（功率因数 %3 超前）",
            at + QStringList{QString::number(std::cos(angle * M_PI / 180.0), 'f', 2)}};
}

} // namespace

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
        // Alone, an exchanged pair is one fault, its reversed member said
        // with it; beside other explanations a reversed member is told in full.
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
            QVector<int> reversed;
            for (int input : {k, other})
                if (e.candidates[input].first().wiring.reversed)
                    reversed << input;
            if (!reversed.isEmpty())
                parts << CheckPart{"，",
                                   "其中%1相输入上的电流方向也接反",
                                   {phaseNames(reversed).join(QLatin1Char(','))}};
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

QVector<int> outsideRange(const Judgement &j)
{
    QVector<int> outside;
    for (int k : j.judged())
        if (!j.angles[k].signatures.contains(0))
            outside << k;
    return outside;
}

void addOwnLoads(QVector<CheckPart> &parts, const Judgement &j)
{
    parts << CheckPart{"。",
                       "各电流互感器均按原接线、各相负载在单相负载带（%1° 至 %2°）内各不相同时：",
                       {degrees(j.t.loadBandMinDeg), degrees(j.t.loadBandMaxDeg)}};
    const QVector<int> outside = outsideRange(j);
    if (outside.isEmpty())
        parts << CheckPart{"", "各相均按原接线", {}};
    for (int k : outside)
        parts << ownLoad(k == outside.first() ? "" : "；", k, j.angles[k].angleDeg);
}

void addExplanations(QVector<CheckPart> &parts, const Judgement &j,
                     const QVector<CtExplanation> &wirings, bool ownLoads)
{
    const QVector<int> judged = j.judged();
    for (int k : judged)
        parts << CheckPart{k == judged.first() ? "；" : "，",
                           "%1相 %2°",
                           {name(k), degrees(j.angles[k].angleDeg)}};
    // A phase that fits nothing under any explanation is said once; with
    // every CT as wired beside them, every phase fits.
    bool unexplained[3] = {};
    for (int k : judged) {
        unexplained[k] = !ownLoads;
        for (const CtExplanation &e : wirings)
            unexplained[k] = unexplained[k] && !e.fits(k);
        if (unexplained[k])
            parts << CheckPart{"；",
                               "%1相相角 %2° 不符合任何接线特征，未判断",
                               {name(k), degrees(j.angles[k].angleDeg)}};
    }
    for (const CtExplanation &e : wirings) {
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
    if (ownLoads)
        addOwnLoads(parts, j);
}

} // namespace wiring
