// The wiring check's rules. Each check sets aside the phases an earlier one
// explained, so that one wiring fault shows as its own finding: a missing
// voltage is not also an unbalance or a reversal, a reversed voltage not also
// a reversed CT, an unloaded phase is not judged on its angle or direction.
#include "wiringcheck.h"

#include "ctfindings.h"
#include "registermap/measuredquantity.h"
#include "wiringjudgement.h"

#include <algorithm>
#include <cmath>

namespace {

using namespace wiring;

const Phase lineOf[3] = {Phase::AB, Phase::BC, Phase::CA};
const char *const lineName[3] = {"AB", "BC", "CA"};
const char *const apparentName[3] = {"SA", "SB", "SC"};
const char *const notJudgedVoltage = "未判断：有电压的相少于两相";
// Line l joins phases l and l + 1 (mod 3).
int otherEnd(int line)
{
    return (line + 1) % 3;
}

// The phase whose value lies furthest from the mean of `phases`, and that
// distance over the mean in percent.
int furthestFromMean(const QVector<int> &phases, const double (&values)[3], double &percent)
{
    double mean = 0;
    for (int k : phases)
        mean += values[k];
    mean /= phases.size();
    int furthest = phases.first();
    for (int k : phases)
        if (std::abs(values[k] - mean) > std::abs(values[furthest] - mean))
            furthest = k;
    percent = mean > 0 ? 100.0 * std::abs(values[furthest] - mean) / mean : 0.0;
    return furthest;
}

// A phase counts as present when it reaches the larger of a percentage of the median phase voltage
// and an absolute floor scaled by the PT ratio. Using the median keeps one dead phase from pulling
// the limit down. For example, with 50%, 20 V and ratio 1, readings of 230, 231 and 0 give a
// median of 230 and a limit of 115, so only the third phase is missing. The present flags this
// sets are what the later voltage and frequency checks rely on.
CheckFinding voltageMissing(Judgement &j)
{
    CheckFinding f = finding("voltage_missing", "各相均有电压");
    double u[3];
    for (int k = 0; k < 3; ++k)
        u[k] = j.phase(K::PhaseVoltage, k);
    double sorted[3] = {u[0], u[1], u[2]};
    std::sort(sorted, sorted + 3);
    const double median = sorted[1];
    const double limit =
        std::max(j.t.missingVoltagePct / 100.0 * median, j.t.missingVoltageV * j.ptRatio);
    QVector<int> missing;
    for (int k = 0; k < 3; ++k) {
        j.present[k] = u[k] >= limit;
        if (!j.present[k])
            missing << k;
        f.figures << j.figure(K::PhaseVoltage, k);
    }
    f.figures << CheckFigure{QStringLiteral("median_phase_voltage"), median, 1}
              << CheckFigure{QStringLiteral("missing_below_v"), limit, 1};
    if (!missing.isEmpty())
        trip(f, CheckSeverity::Fault, "%1相无电压或电压过低：检查电压线、熔断器和电压互感器",
             phaseNames(missing));
    return f;
}

// The phases a check judges and what it says of them: the unbalance checks of
// the voltages and the currents differ only in these.
struct UnbalanceRule
{
    const char *id;
    const char *balanced;
    const char *notJudged;
    const char *unbalanced;
    const char *percentName;
    QuantityKind kind;
};

// Only the judged phases give figures and take part in the mean. With fewer than two judged
// phases, the finding keeps the rule's not-judged message and nothing trips.
CheckFinding unbalance(const Judgement &j, const UnbalanceRule &rule, const bool (&judged)[3],
                       double limitPct)
{
    CheckFinding f = finding(rule.id, rule.balanced);
    QVector<int> phases;
    double values[3];
    for (int k = 0; k < 3; ++k) {
        values[k] = j.phase(rule.kind, k);
        if (judged[k]) {
            phases << k;
            f.figures << j.figure(rule.kind, k);
        }
    }
    if (phases.size() < 2) {
        f.message = rule.notJudged;
        return f;
    }
    double percent = 0;
    const int furthest = furthestFromMean(phases, values, percent);
    f.figures << CheckFigure{QLatin1String(rule.percentName), percent, 2};
    if (percent > limitPct)
        trip(f, CheckSeverity::Warning, rule.unbalanced, {QLatin1String(phaseName[furthest])});
    return f;
}

CheckFinding voltageUnbalance(const Judgement &j)
{
    return unbalance(j,
                     {"voltage_unbalance", "三相电压平衡", notJudgedVoltage,
                      "电压不平衡：%1相偏离平均值最多", "voltage_unbalance_pct", K::PhaseVoltage},
                     j.present, j.t.voltageUnbalancePct);
}

// Each line between two present phases is judged by its line voltage over the mean of its two
// phase voltages, which should be √3. For example, 400/231 ≈ 1.732. A deviation beyond the
// tolerance marks the line bad. The lines are visited 0 to 2, so bad is in ascending order.
CheckFinding voltageReversed(Judgement &j)
{
    CheckFinding f = finding("voltage_reversed", "线电压约为相电压的 1.73 倍");
    const double sqrt3 = std::sqrt(3.0);
    QVector<int> bad;
    for (int l = 0; l < 3; ++l) {
        const int x = l;
        const int y = otherEnd(l);
        const double mean = (j.phase(K::PhaseVoltage, x) + j.phase(K::PhaseVoltage, y)) / 2;
        if (!j.present[x] || !j.present[y] || mean <= 0)
            continue;
        const double ratio = j.value(K::LineVoltage, lineOf[l]) / mean;
        f.figures << j.figure(K::LineVoltage, lineOf[l])
                  << CheckFigure{QStringLiteral("%1_line_to_phase_ratio")
                                     .arg(QString::fromLatin1(lineName[l]).toLower()),
                                 ratio, 3};
        if (std::abs(ratio / sqrt3 - 1.0) > j.t.lineRatioTolerancePct / 100.0)
            bad << l;
    }
    // No figures means that no line had both of its phases present.
    if (f.figures.isEmpty())
        f.message = notJudgedVoltage;
    if (bad.isEmpty())
        return f;
    // When all three lines are off, no reversed flags are set, so later checks still judge every
    // phase.
    if (bad.size() == 3) {
        // No one phase stands out: the meter's line voltages do not belong to
        // a star of three phases at all.
        QStringList lines;
        for (int l : bad)
            lines << QLatin1String(lineName[l]);
        trip(f, CheckSeverity::Fault, "线电压 %1 与相电压不成 1.73 倍", lines);
        return f;
    }
    // A reversed phase spoils both lines it is on; with only one line judged
    // (a third phase missing) either of its ends can be the reversed one.
    QVector<int> phases;
    // The phase two bad lines share is the one flagged. For {0,1}, otherEnd(0) = 1, so phase 1 (AB
    // and BC). For {0,2} it is phase 0 (AB and CA). For {1,2} it is phase 2.
    if (bad.size() == 2)
        phases << (otherEnd(bad[0]) == bad[1] ? bad[1] : bad[0]);
    else
        phases << bad[0] << otherEnd(bad[0]);
    for (int k : phases)
        j.reversed[k] = true;
    trip(f, CheckSeverity::Fault, "%1相电压接反：线电压与相电压不成 1.73 倍", phaseNames(phases));
    return f;
}

// The loaded limit is in primary amps: the threshold times the CT ratio. For example, 0.05 A with
// a ratio of 40 gives 2 A. These loaded flags gate the current unbalance and the later checks.
// When no phase is loaded, only the message changes and nothing trips.
CheckFinding currentMissing(Judgement &j)
{
    CheckFinding f = finding("current_missing", "无缺相电流");
    const double limit = j.t.unloadedCurrentA * j.ctRatio;
    QVector<int> unloaded;
    for (int k = 0; k < 3; ++k) {
        j.loaded[k] = j.phase(K::Current, k) >= limit;
        if (!j.loaded[k])
            unloaded << k;
        f.figures << j.figure(K::Current, k);
    }
    f.figures << CheckFigure{QStringLiteral("unloaded_below_a"), limit, 3};
    if (unloaded.size() == 3)
        f.message = "各相均无负载";
    else if (!unloaded.isEmpty())
        trip(f, CheckSeverity::Warning,
             "%1相无电流而其他相有电流：电流互感器开路或未接好，或该相无负载",
             phaseNames(unloaded));
    return f;
}

CheckFinding currentUnbalance(const Judgement &j)
{
    return unbalance(j,
                     {"current_unbalance", "三相电流平衡", "未判断：带负载的相少于两相",
                      "电流不平衡：%1相偏离平均值最多", "current_unbalance_pct", K::Current},
                     j.loaded, j.t.currentUnbalancePct);
}

// Checks every phase, whether present or loaded or not. Each total is allowed half a display step
// (as halfStep gives it) for itself and for each phase, plus the tolerance fraction of the summed
// magnitudes. For a phase's S against U×I, the rounding bound expands (u+du)(i+di) − ui, plus half
// of S's step. With du = 0.05 and di = 0.005 at 230 V and 10 A, that is about 1.65 plus S's half
// step.
CheckFinding meterConsistency(const Judgement &j)
{
    CheckFinding f = finding("meter_consistency", "总功率等于各相之和，视在功率等于电压乘电流");
    const double tolerance = j.t.consistencyTolerancePct / 100.0;
    const struct
    {
        K kind;
        const char *sumName;
        const char *subject;
    } totals[] = {{K::ActivePower, "phase_sum_active_power", "P"},
                  {K::ReactivePower, "phase_sum_reactive_power", "Q"},
                  {K::ApparentPower, "phase_sum_apparent_power", "S"}};
    QStringList mismatched;
    for (const auto &total : totals) {
        double sum = 0;
        double magnitude = 0;
        double rounding = halfStep(total.kind, Phase::Aggregate);
        for (int k = 0; k < 3; ++k) {
            sum += j.phase(total.kind, k);
            magnitude += std::abs(j.phase(total.kind, k));
            rounding += halfStep(total.kind, phaseOf[k]);
        }
        const CheckFigure measured = j.figure(total.kind, Phase::Aggregate);
        f.figures << measured << CheckFigure{QLatin1String(total.sumName), sum, measured.decimals};
        if (std::abs(measured.value - sum) > rounding + tolerance * magnitude)
            mismatched << QLatin1String(total.subject);
    }
    for (int k = 0; k < 3; ++k) {
        const double u = j.phase(K::PhaseVoltage, k);
        const double i = j.phase(K::Current, k);
        const double s = j.phase(K::ApparentPower, k);
        const double du = halfStep(K::PhaseVoltage, phaseOf[k]);
        const double di = halfStep(K::Current, phaseOf[k]);
        const double rounding = u * di + i * du + du * di + halfStep(K::ApparentPower, phaseOf[k]);
        f.figures << j.figure(K::ApparentPower, k)
                  << CheckFigure{QStringLiteral("phase_%1_voltage_times_current")
                                     .arg(QString::fromLatin1(phaseName[k]).toLower()),
                                 u * i, 1};
        if (std::abs(s - u * i) > rounding + tolerance * u * i)
            mismatched << QLatin1String(apparentName[k]);
    }
    if (!mismatched.isEmpty())
        trip(f, CheckSeverity::Warning, "仪表数据不一致：%1（变比设置错误或仪表故障）", mismatched);
    return f;
}

// An out-of-band frequency trips a fault, with the limits as arguments, and returns before any
// nominal figures are added. Otherwise the nominal is whichever of 50 and 60 is relatively closer.
// For example, 59.1 Hz is 18.2% from 50 but 1.5% from 60, so the deviation is 1.5% of 60.
CheckFinding frequency(const Judgement &j)
{
    CheckFinding f = finding("frequency", "频率正常");
    const double hz = j.value(K::Frequency, Phase::None);
    f.figures << j.figure(K::Frequency, Phase::None);
    // The meter measures the frequency on its voltage inputs.
    if (!j.anyVoltage()) {
        f.message = "无电压，未检查频率";
        return f;
    }
    if (hz < j.t.frequencyMinHz || hz > j.t.frequencyMaxHz) {
        trip(f, CheckSeverity::Fault, "频率超出 %1–%2 Hz：仪表测到的不是电网电压？");
        f.arguments =
            QStringList{QString::number(j.t.frequencyMinHz), QString::number(j.t.frequencyMaxHz)};
        return f;
    }
    const double nominal = std::abs(hz - 50) / 50 <= std::abs(hz - 60) / 60 ? 50 : 60;
    const double percent = 100.0 * std::abs(hz - nominal) / nominal;
    f.figures << CheckFigure{QStringLiteral("nominal_frequency"), nominal, 0}
              << CheckFigure{QStringLiteral("frequency_deviation_pct"), percent, 2};
    if (percent > j.t.frequencyDeviationPct) {
        trip(f, CheckSeverity::Warning, "频率偏离 %1 Hz 过多");
        f.arguments = QStringList{QString::number(nominal)};
    }
    return f;
}

} // namespace

// Built once. It follows the order checkWiring returns its findings in, and every id that a check
// in this file sets appears here.
const QStringList &wiringCheckIds()
{
    static const QStringList ids = {
        QStringLiteral("voltage_missing"),    QStringLiteral("voltage_unbalance"),
        QStringLiteral("voltage_reversed"),   QStringLiteral("current_missing"),
        QStringLiteral("current_unbalance"),  QStringLiteral("ct_reversed"),
        QStringLiteral("power_all_negative"), QStringLiteral("ct_wrong_phase"),
        QStringLiteral("meter_consistency"),  QStringLiteral("frequency")};
    return ids;
}

QList<CheckFinding> checkWiring(const MeasurementMap &cycle, const TransformerRatios &ratios,
                                const CheckThresholds &thresholds)
{
    Judgement j{cycle, thresholds};
    // A ratio of zero is taken as 1, so the thresholds scaled by it do not fall to zero.
    j.ctRatio = ratios.current == 0 ? 1 : ratios.current;
    j.ptRatio = ratios.voltage == 0 ? 1 : ratios.voltage;
    // The order matters: each check relies on what the ones before it set.
    const CheckFinding missing = voltageMissing(j);
    const CheckFinding unbalance = voltageUnbalance(j);
    const CheckFinding reversed = voltageReversed(j);
    const CheckFinding noCurrent = currentMissing(j);
    const CheckFinding currents = currentUnbalance(j);
    classifyAngles(j);
    // The values of a braced list are evaluated left to right, so the checks that follow
    // classifyAngles also run in the order listed, each seeing the flags set before it.
    return {missing,       unbalance,           reversed,        noCurrent,           currents,
            ctReversed(j), powerAllNegative(j), ctWrongPhase(j), meterConsistency(j), frequency(j)};
}
