// The wiring check's thresholds by name, and setting one from the command line.
#include "checkthresholds.h"

#include "texts/languagestate.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

using T = CheckThresholds;

// A plain decimal number: ASCII digits with at most one point, no sign or
// exponent, so that "nan", "1e3" and full-width digits are refused.
bool parseDecimal(const QString &text, double &value)
{
    // Any character other than a digit or '.' refuses the text at once.
    int digits = 0;
    int points = 0;
    for (const QChar c : text) {
        if (c == QLatin1Char('.'))
            ++points;
        else if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            ++digits;
        else
            return false;
    }
    // Refuses empty text, a lone "." and two points, and caps the length at 18 characters. ".5"
    // and "5." both pass.
    if (digits == 0 || points > 1 || text.size() > 18)
        return false;
    value = text.toDouble();
    return std::isfinite(value);
}

// One end of the load range: "0.8lag", "0.95lead" or "1", as the angle its
// current lags by.
bool parsePowerFactorEnd(const QString &text, double &angleDeg)
{
    double pf = 0;
    // Only the exact text "1" is taken without a suffix; "1.0" alone is refused, while "1lag"
    // parses to 0°.
    if (text == QLatin1String("1")) {
        angleDeg = 0;
        return true;
    }
    const bool lag = text.endsWith(QLatin1String("lag"));
    const bool lead = text.endsWith(QLatin1String("lead"));
    // The suffix is cut off before parsing the number, and a power factor above 1 is refused. For
    // example, "0.8lag" gives acos(0.8) = +36.87°, and "0.95lead" gives −18.19°.
    if ((!lag && !lead) || !parseDecimal(text.left(text.size() - (lag ? 3 : 4)), pf) || pf > 1)
        return false;
    angleDeg = lag ? powerFactorAngleDeg(pf) : -powerFactorAngleDeg(pf);
    return true;
}

QString powerFactorEndText(double angleDeg)
{
    const double pf = std::cos(angleDeg * M_PI / 180.0);
    // A near-zero angle prints as "1" rather than "1lag", matching the form parsePowerFactorEnd
    // takes.
    if (std::abs(angleDeg) < 1e-9)
        return QStringLiteral("1");
    return QString::number(pf, 'g', 4) +
           (angleDeg > 0 ? QLatin1String("lag") : QLatin1String("lead"));
}

// Both ends of a range of power factors, as the angles its currents lag by.
bool parsePowerFactorRange(const QString &range, double &minDeg, double &maxDeg)
{
    const QStringList ends = range.split(QLatin1Char(':'));
    double first = 0;
    double second = 0;
    if (ends.size() != 2 || !parsePowerFactorEnd(ends[0], first) ||
        !parsePowerFactorEnd(ends[1], second))
        return false;
    // Either end may come first. The leading end is negative, so it always becomes minDeg. The
    // outputs are written only after both ends parse, so a failure leaves the thresholds
    // unchanged.
    minDeg = std::min(first, second);
    maxDeg = std::max(first, second);
    return true;
}

QString rangeText(double minDeg, double maxDeg)
{
    // The lagging end (maxDeg) comes first, so the default range prints as "0.8lag:0.95lead".
    return powerFactorEndText(maxDeg) + QLatin1Char(':') + powerFactorEndText(minDeg);
}

QString expectedRange()
{
    return translateText("应为两端以冒号分隔，如 0.8lag:0.95lead（每端为 0 到 1 的功率因数后接 "
                         "lag 或 lead，功率因数为 1 的一端可只写 1）");
}

} // namespace

const QVector<CheckThresholdInfo> &checkThresholdList()
{
    // Built once on the first call. The minimum and maximum bound what setCheckThreshold accepts,
    // inclusive.
    static const QVector<CheckThresholdInfo> list = {
        {"missing_voltage_pct", &T::missingVoltagePct, 0, 100},
        {"missing_voltage_v", &T::missingVoltageV, 0, 1000},
        {"voltage_unbalance_pct", &T::voltageUnbalancePct, 0, 100},
        {"line_ratio_tolerance_pct", &T::lineRatioTolerancePct, 0, 100},
        {"unloaded_current_a", &T::unloadedCurrentA, 0, 100},
        {"current_unbalance_pct", &T::currentUnbalancePct, 0, 1000},
        {"consistency_tolerance_pct", &T::consistencyTolerancePct, 0, 100},
        {"frequency_min_hz", &T::frequencyMinHz, 0, 1000},
        {"frequency_max_hz", &T::frequencyMaxHz, 0, 1000},
        {"frequency_deviation_pct", &T::frequencyDeviationPct, 0, 100},
    };
    return list;
}

bool setCheckThreshold(CheckThresholds &thresholds, const QString &assignment, QString &error)
{
    // Without '=', equals is −1 and left(−1) returns the whole text, so the name is the whole
    // assignment; a known name then fails with an empty value.
    const int equals = assignment.indexOf(QLatin1Char('='));
    const QString name = assignment.left(equals);
    const QString text = equals < 0 ? QString() : assignment.mid(equals + 1);
    for (const CheckThresholdInfo &info : checkThresholdList()) {
        if (name != QLatin1String(info.name))
            continue;
        double value = 0;
        if (equals < 0 || !parseDecimal(text, value) || value < info.minimum ||
            value > info.maximum) {
            error = translateText("阈值 %1 的值“%2”无效：应为 %3 到 %4 之间的数")
                        .arg(name, text)
                        .arg(info.minimum)
                        .arg(info.maximum);
            return false;
        }
        // Writes through the member pointer into the field that this entry names.
        thresholds.*info.member = value;
        return true;
    }
    // An unknown name gets an error listing every accepted name.
    QStringList names;
    for (const CheckThresholdInfo &info : checkThresholdList())
        names << QLatin1String(info.name);
    error = translateText("未知的阈值“%1”：应为 名称=值，名称为 %2")
                .arg(name, names.join(QStringLiteral(", ")));
    return false;
}

bool setLoadPowerFactors(CheckThresholds &thresholds, const QString &range, QString &error)
{
    if (parsePowerFactorRange(range, thresholds.loadAngleMinDeg, thresholds.loadAngleMaxDeg))
        return true;
    error = translateText("负载功率因数范围“%1”无效：%2").arg(range, expectedRange());
    return false;
}

QString loadPowerFactorsText(const CheckThresholds &thresholds)
{
    return rangeText(thresholds.loadAngleMinDeg, thresholds.loadAngleMaxDeg);
}

bool setLoadBand(CheckThresholds &thresholds, const QString &range, QString &error)
{
    if (parsePowerFactorRange(range, thresholds.loadBandMinDeg, thresholds.loadBandMaxDeg))
        return true;
    error = translateText("单相负载功率因数带“%1”无效：%2").arg(range, expectedRange());
    return false;
}

QString loadBandText(const CheckThresholds &thresholds)
{
    return rangeText(thresholds.loadBandMinDeg, thresholds.loadBandMaxDeg);
}

QString checkThresholdsProblem(const CheckThresholds &thresholds)
{
    // Equal values are refused too, since they leave an empty frequency range.
    if (thresholds.frequencyMinHz >= thresholds.frequencyMaxHz)
        return translateText("frequency_min_hz 应小于 frequency_max_hz");
    return QString();
}
