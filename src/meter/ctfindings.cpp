// The CT checks: each loaded phase judged by the angle of its power against
// the load range, so that a correct CT is never named for what the other
// phases or the total show.
#include "ctfindings.h"

#include <cmath>

namespace wiring {

namespace {

QString degrees(double angle)
{
    return QString::number(angle, 'f', 1);
}

CheckFigure angleFigure(int k, double angle)
{
    return {QStringLiteral("phase_%1_angle_deg").arg(QString::fromLatin1(phaseName[k]).toLower()),
            angle, 1};
}

// The wirings an ambiguous phase's angle fits, as clauses after its own.
void addCandidates(QVector<CheckPart> &parts, int k, const QVector<int> &signatures)
{
    for (int n : signatures) {
        const CtSignature s = signatureOf(k, n);
        CheckPart part;
        part.separator = n == signatures.first() ? "" : "或";
        if (s.source == k)
            part.message = s.reversed ? "电流互感器接反" : "按原接线";
        else
            part.message = s.reversed ? "接的是%1相的反向电流" : "接的是%1相的电流";
        if (s.source != k)
            part.arguments << QLatin1String(phaseName[s.source]);
        parts << part;
    }
}

// A finding on the direction of the judged phases' power, with their active
// power and the total as its figures.
CheckFinding directionFinding(const Judgement &j, const char *id, const char *okMessage)
{
    CheckFinding f = finding(id, okMessage);
    for (int k : j.judged())
        f.figures << j.figure(K::ActivePower, k);
    f.figures << j.figure(K::ActivePower, Phase::Aggregate);
    if (j.judged().isEmpty())
        f.message = "未判断：没有电压正常且带负载的相";
    return f;
}

} // namespace

// Each judged phase's power angle and the wiring signatures it fits. A phase
// is judged on its own angle alone, so that a correct CT is never named
// because the others disagree with it.
void classifyAngles(Judgement &j)
{
    double current[3];
    for (int k = 0; k < 3; ++k)
        current[k] = j.phase(K::Current, k);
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
    const double currentRounding = 2 * halfStep(K::Current, Phase::A);
    ruleOutSharedSources(j.angles, current, currentRounding, j.t.consistencyTolerancePct);
    // Every phase reversed alike, and nothing else: as likely a site that
    // exports as one whose every CT is reversed.
    bool negative = !j.judged().isEmpty();
    bool moved = false;
    for (int k : j.judged()) {
        negative = negative && j.phase(K::ActivePower, k) < 0;
        const PhaseAngle &a = j.angles[k];
        moved = moved || (a.isDefinite() && signatureOf(k, a.signatures.first()).source != k);
    }
    j.exportLike = negative && !moved;
}

CheckFinding ctReversed(const Judgement &j)
{
    CheckFinding f = directionFinding(j, "ct_reversed", "各相电流方向与本相电压一致");
    const QVector<int> judged = j.judged();
    for (int k : judged)
        f.figures << angleFigure(k, j.angles[k].angleDeg);
    if (judged.isEmpty())
        return f;
    if (j.exportLike) {
        f.message = "未判断：各相功率均反向，见 power_all_negative";
        return f;
    }
    QVector<int> reversed;
    for (int k : judged) {
        const PhaseAngle &a = j.angles[k];
        if (a.isDefinite() && signatureOf(k, a.signatures.first()).reversed)
            reversed << k;
    }
    if (!reversed.isEmpty())
        trip(f, CheckSeverity::Fault, "%1相电流反向：电流互感器或其二次接线接反",
             phaseNames(reversed));
    return f;
}

CheckFinding powerAllNegative(const Judgement &j)
{
    CheckFinding f = directionFinding(j, "power_all_negative", "有功功率并非各相均为负");
    if (j.exportLike)
        trip(f, CheckSeverity::Warning, "各相有功功率均为负：正在向电网送电，或全部电流互感器接反");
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
    QVector<int> faulty;
    QVector<int> unsure;
    int sourceOf[3] = {-1, -1, -1};
    for (int k : judged)
        if (j.angles[k].isDefinite())
            sourceOf[k] = signatureOf(k, j.angles[k].signatures.first()).source;
    QVector<CheckPart> parts;
    for (int k : judged) {
        const PhaseAngle &a = j.angles[k];
        const QStringList angle{QLatin1String(phaseName[k]), degrees(a.angleDeg)};
        if (a.signatures.isEmpty()) {
            unsure << k;
            parts << CheckPart{"；", "%1相相角 %2° 不符合任何接线特征，未判断", angle};
        } else if (!a.isDefinite()) {
            bool allFaults = true;
            for (int n : a.signatures)
                allFaults = allFaults && signatureOf(k, n).isFault(k);
            (allFaults ? faulty : unsure) << k;
            parts << CheckPart{"；", "%1相相角 %2° 符合多种接线，读数无法区分：", angle};
            addCandidates(parts, k, a.signatures);
        } else if (sourceOf[k] != k) {
            faulty << k;
            const int s = sourceOf[k];
            // An exchanged pair is one fault: named once, by its first phase.
            if (sourceOf[s] == k && s < k)
                continue;
            const QStringList names{QLatin1String(phaseName[k]), QLatin1String(phaseName[s])};
            if (sourceOf[s] == k)
                parts << CheckPart{"；", "%1、%2相电流互感器互换（各自的输入接的是对方的电流）",
                                   names};
            else
                parts << CheckPart{"；", "%1相的输入接的是%2相的电流", names};
        }
    }
    if (!faulty.isEmpty())
        trip(f, CheckSeverity::Fault, "%1相电流互感器接线有误", phaseNames(faulty));
    else if (!unsure.isEmpty())
        trip(f, CheckSeverity::Warning, "%1相的接线无法由相角判断", phaseNames(unsure));
    else
        return f;
    f.parts = parts;
    f.parts.first().separator = "：";
    return f;
}

} // namespace wiring
