/*
 * Maps each alarm parameter index to a scale entry in a fixed table, then uses that entry both to
 * show raw 16-bit register values as display text and to turn limits the operator types back into
 * raw values. Every public function goes through alarmParameterScale. An index out of range or the
 * alarm-off entry yields no scale, and each caller then falls back to raw digits, empty text or an
 * error. Texts pass through translateText, so they follow the current language.
 */
#include "alarmparameters.h"

#include "texts/languagestate.h"
#include "texts/translationcatalogue.h"

#include <QtMath>

namespace {

// Every maximum is the display value of raw 9999, the largest value the
// meter's alarm registers take.
constexpr AlarmParameterScale currentScale{"A", 1000, 3, 9.999};
// Ten raw units per volt: raw 2205 shows as 220.5 V.
constexpr AlarmParameterScale voltageScale{"V", 10, 1, 999.9};
constexpr AlarmParameterScale activePowerScale{"W", 1, 0, 9999};
constexpr AlarmParameterScale reactivePowerScale{"var", 1, 0, 9999};
constexpr AlarmParameterScale apparentPowerScale{"VA", 1, 0, 9999};
// Power factor keeps three decimals: raw 950 shows as 0.950.
constexpr AlarmParameterScale powerFactorScale{"PF", 1000, 3, 9.999};
constexpr AlarmParameterScale frequencyScale{"Hz", 100, 2, 99.99};

// Holds only indexes 0 to 28, so the alarm-off entry has no slot. The order is 4 current entries,
// 8 voltage entries, 4 each of active, reactive, apparent power and power factor, then 1 frequency
// entry.
constexpr const AlarmParameterScale *scaleTable[alarmOffIndex] = {
    &currentScale,       &currentScale,       &currentScale,       &currentScale,
    &voltageScale,       &voltageScale,       &voltageScale,       &voltageScale,
    &voltageScale,       &voltageScale,       &voltageScale,       &voltageScale,
    &activePowerScale,   &activePowerScale,   &activePowerScale,   &activePowerScale,
    &reactivePowerScale, &reactivePowerScale, &reactivePowerScale, &reactivePowerScale,
    &apparentPowerScale, &apparentPowerScale, &apparentPowerScale, &apparentPowerScale,
    &powerFactorScale,   &powerFactorScale,   &powerFactorScale,   &powerFactorScale,
    &frequencyScale,
};

// Tolerance above the maximum so that a typed value which differs from it only
// by decimal-to-binary noise is still accepted.
constexpr double maximumTolerance = 1e-9;

} // namespace

const AlarmParameterScale *alarmParameterScale(int index)
{
    // Refuses negatives and the alarm-off index 29 alike, so callers need no separate check before
    // reading scaleTable.
    if (index < 0 || index >= alarmOffIndex)
        return nullptr;
    return scaleTable[index];
}

QString alarmUnit(int index)
{
    const AlarmParameterScale *scale = alarmParameterScale(index);
    return scale ? QString::fromLatin1(scale->unit) : QString();
}

QString alarmMaximumText(int index)
{
    const AlarmParameterScale *scale = alarmParameterScale(index);
    return scale ? QString::number(scale->maximum, 'f', scale->decimals) : QString();
}

QString formatAlarmValue(quint16 raw, int index)
{
    const AlarmParameterScale *scale = alarmParameterScale(index);
    if (!scale)
        return QString::number(raw);
    // Divides by the scale and rounds to the entry's decimals: raw 2205 at voltage index 4 gives
    // "220.5".
    return QString::number(double(raw) / scale->scale, 'f', scale->decimals);
}

QString formatAlarmValueWithUnit(quint16 raw, int index)
{
    const QString value = formatAlarmValue(raw, index);
    const QString unit = alarmUnit(index);
    // Without a unit (alarm off, unknown index), only the bare number is returned.
    return unit.isEmpty() ? value : value + QLatin1Char(' ') + unit;
}

AlarmValueParse parseAlarmValue(const QString &text, int index)
{
    AlarmValueParse result;
    // Checked before the scale lookup, because the alarm-off entry has no scale and would
    // otherwise fall into the index error below.
    if (index == alarmOffIndex) {
        result.ok = true;
        return result;
    }
    const AlarmParameterScale *scale = alarmParameterScale(index);
    if (!scale) {
        result.error = translateText("报警参数选择必须在 0-29 之间");
        return result;
    }

    bool converted = false;
    // Surrounding blanks are trimmed, so " 220.5 " is accepted.
    const double value = text.trimmed().toDouble(&converted);
    // toDouble takes "nan" for a number; NaN would pass both range checks and
    // its conversion to a register value is undefined.
    if (!converted || qIsNaN(value)) {
        result.error = translateText("请输入数字");
        return result;
    }
    // For current the bound is 9.999 plus the tolerance, so "9.999" passes even if its binary
    // value lands just above.
    if (value < 0 || value > scale->maximum + maximumTolerance) {
        result.error = translateText("超出范围：0 ~ %1").arg(alarmMaximumText(index));
        return result;
    }
    result.ok = true;
    // Adding 0.5 and truncating rounds half up. For example, "12.34" Hz gives 1234 + 0.5, which
    // truncates to 1234. The largest accepted value scales to just under 9999.5, so the result
    // fits quint16.
    result.raw = quint16(value * scale->scale + 0.5);
    return result;
}

QString alarmOptionText(int index)
{
    // A negative index skips the name lookup, since converting it to unsigned would wrap to a huge
    // index.
    const QString name = index >= 0 ? alarmParameterName(unsigned(index)) : QString();
    if (!name.isEmpty())
        return name;
    // Also used when the lookup returns an empty name, so every index shows something, e.g. the
    // number itself.
    return translateText("未知参数(%1)").arg(index);
}

QString alarmHintText(int index)
{
    // Tested first because the alarm-off entry has no scale and would otherwise fall through to
    // the empty hint.
    if (index == alarmOffIndex)
        return translateText("报警已关闭，无需填上下限");
    if (!alarmParameterScale(index))
        return QString();
    return translateText("单位：%1，范围 0~%2（直接输入实际值）")
        .arg(alarmUnit(index), alarmMaximumText(index));
}

QString zeroAlarmText(int value)
{
    // Any nonzero value counts as on, not just 1.
    return value != 0 ? translateText("报警") : translateText("无报警");
}

QString displayFlashText(int value)
{
    return value != 0 ? translateText("闪烁") : translateText("无闪烁");
}
