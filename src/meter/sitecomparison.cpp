// Comparing a meter with its site and planning the writes.
#include "sitecomparison.h"

#include "alarmparameters.h"
#include "texts/languagestate.h"

#include <functional>

namespace {

// Both the wanted and the held energy-control values go through this mapping. Any register value
// other than the two known states comes out as a plain integer, so it can never equal the wanted
// "start" or "stop" text and compares as Differs.
QJsonValue energyValue(quint16 value)
{
    switch (value) {
    case EnergyStart:
        return QStringLiteral("start");
    case EnergyStop:
        return QStringLiteral("stop");
    default:
        return int(value);
    }
}

// A limit in the unit of the parameter it belongs to, as the file gives it.
QJsonValue limitValue(quint16 raw, int parameter)
{
    // The register value is formatted under the given parameter and read back as a number. Wanted
    // and held limits are therefore compared in the parameter's unit, not as raw registers.
    return formatAlarmValue(raw, parameter).toDouble();
}

// One wanted setting: its key, its wanted value and how it is read from a
// held group (nothing when that group was not read).
struct Field
{
    QString key;
    QJsonValue wanted;
    // Gives nullopt when the group that holds this setting was not read; compareWithSite turns
    // that into NotRead without ever calling alsoNeeded.
    std::function<std::optional<QJsonValue>(const HeldSettings &)> held;
    // Beyond equal values: an alarm limit also needs the parameter it is
    // measured in to be the one wanted.
    std::function<bool(const HeldSettings &)> alsoNeeded;
};

// Builds a Field::held reader from a pointer to one optional group of HeldSettings and a function
// that reads the value out of that group. A missing group short-circuits to nullopt, so each read
// lambda only ever sees a group that was read.
template <typename Group, typename Read>
std::function<std::optional<QJsonValue>(const HeldSettings &)>
fromGroup(std::optional<Group> HeldSettings::*group, Read read)
{
    return [group, read](const HeldSettings &held) -> std::optional<QJsonValue> {
        if (!(held.*group))
            return std::nullopt;
        return read(*(held.*group));
    };
}

// Lists one Field for each setting the site gives a value for, in the order ratios, alarm, energy,
// identity; compareWithSite and planSiteWrites see them in that order. A setting the site leaves
// unset produces no field at all, so it is neither compared nor written.
QList<Field> wantedFields(const SiteMeter &meter)
{
    const WantedSettings &wanted = meter.settings;
    const WantedAlarm &alarm = wanted.alarm;
    QList<Field> fields;
    if (wanted.currentRatio)
        fields << Field{QStringLiteral("current_ratio"),
                        int(*wanted.currentRatio),
                        fromGroup(&HeldSettings::ratios,
                                  [](const TransformerRatios &r) { return int(r.current); }),
                        {}};
    if (wanted.voltageRatio)
        fields << Field{QStringLiteral("voltage_ratio"),
                        int(*wanted.voltageRatio),
                        fromGroup(&HeldSettings::ratios,
                                  [](const TransformerRatios &r) { return int(r.voltage); }),
                        {}};
    if (alarm.parameter)
        fields << Field{QStringLiteral("alarm.parameter"),
                        int(*alarm.parameter),
                        fromGroup(&HeldSettings::alarm,
                                  [](const AlarmSettings &a) { return int(a.parameter); }),
                        {}};
    // The wanted limits are formatted with the wanted parameter. With no parameter wanted, the off
    // index stands in, which is also the index at which planSiteWrites zeroes the limits.
    const int parameter = alarm.parameter.value_or(alarmOffIndex);
    // Equal limit numbers are not enough. Say the wanted parameter is 2 and the held alarm's
    // parameter is 4, and both upper limits format to the same number: the comparison is still
    // Differs, because the held parameter is not 2.
    const auto sameParameter = [parameter](const HeldSettings &held) {
        return held.alarm && held.alarm->parameter == parameter;
    };
    if (alarm.upperLimit)
        fields << Field{
            QStringLiteral("alarm.upper"), limitValue(*alarm.upperLimit, parameter),
            fromGroup(&HeldSettings::alarm,
                      [](const AlarmSettings &a) { return limitValue(a.upperLimit, a.parameter); }),
            sameParameter};
    if (alarm.lowerLimit)
        fields << Field{
            QStringLiteral("alarm.lower"), limitValue(*alarm.lowerLimit, parameter),
            fromGroup(&HeldSettings::alarm,
                      [](const AlarmSettings &a) { return limitValue(a.lowerLimit, a.parameter); }),
            sameParameter};
    if (alarm.delay)
        fields << Field{
            QStringLiteral("alarm.delay"),
            int(*alarm.delay),
            fromGroup(&HeldSettings::alarm, [](const AlarmSettings &a) { return int(a.delay); }),
            {}};
    // Any nonzero held register counts as true against the wanted boolean; the flash flag below is
    // read the same way.
    if (alarm.zeroAlarm)
        fields << Field{QStringLiteral("alarm.zero_alarm"),
                        *alarm.zeroAlarm,
                        fromGroup(&HeldSettings::alarm,
                                  [](const AlarmSettings &a) { return a.zeroAlarm != 0; }),
                        {}};
    if (alarm.displayFlash)
        fields << Field{QStringLiteral("alarm.led_flash"),
                        *alarm.displayFlash,
                        fromGroup(&HeldSettings::alarm,
                                  [](const AlarmSettings &a) { return a.displayFlash != 0; }),
                        {}};
    if (wanted.energyControl)
        fields << Field{QStringLiteral("energy"),
                        energyValue(*wanted.energyControl),
                        fromGroup(&HeldSettings::energyControl,
                                  [](quint16 value) { return energyValue(value); }),
                        {}};
    // Identity fields are only compared, never written, since planSiteWrites has no group for
    // them. The held text is trimmed of surrounding whitespace before comparing; the wanted text
    // stays as the file gave it.
    if (!meter.identity.model.isEmpty())
        fields << Field{QStringLiteral("identity.model"),
                        meter.identity.model,
                        fromGroup(&HeldSettings::identity,
                                  [](const DeviceIdentity &i) { return i.model.trimmed(); }),
                        {}};
    if (!meter.identity.software.isEmpty())
        fields << Field{QStringLiteral("identity.software"),
                        meter.identity.software,
                        fromGroup(&HeldSettings::identity,
                                  [](const DeviceIdentity &i) { return i.software.trimmed(); }),
                        {}};
    return fields;
}

} // namespace

// Each wanted field yields one comparison. When its group was not read, the comparison is NotRead
// and its held value stays null. Otherwise it Matches only when the held value equals the wanted
// one and, for the two limits, the held alarm's parameter is also the wanted one; anything else is
// Differs.
QList<SettingComparison> compareWithSite(const SiteMeter &meter, const HeldSettings &held)
{
    QList<SettingComparison> comparisons;
    for (const Field &field : wantedFields(meter)) {
        SettingComparison comparison;
        comparison.key = field.key;
        comparison.wanted = field.wanted;
        const std::optional<QJsonValue> value = field.held(held);
        if (!value) {
            comparison.state = SettingComparison::NotRead;
        } else {
            comparison.held = *value;
            const bool same =
                *value == field.wanted && (!field.alsoNeeded || field.alsoNeeded(held));
            comparison.state = same ? SettingComparison::Matches : SettingComparison::Differs;
        }
        comparisons << comparison;
    }
    return comparisons;
}

// NotRead counts against a full match just as Differs does. An empty list, from a meter the site
// wants nothing of, counts as all matching.
bool allMatch(const QList<SettingComparison> &comparisons)
{
    for (const SettingComparison &comparison : comparisons)
        if (comparison.state != SettingComparison::Matches)
            return false;
    return true;
}

// NotRead breaks out of the switch and shares the final return, so any value outside the three
// states also reads as not read.
QString settingStateText(SettingComparison::State state)
{
    switch (state) {
    case SettingComparison::Matches:
        return translateText("一致");
    case SettingComparison::Differs:
        return translateText("不符");
    case SettingComparison::NotRead:
        break;
    }
    return translateText("未读取");
}

QString settingValueText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double:
        // Fifteen significant digits print a whole number such as 400 plainly. They also keep a
        // limit such as 0.1 from showing the binary tail that 17 digits would print.
        return QString::number(value.toDouble(), 'g', 15);
    case QJsonValue::String:
        return value.toString();
    // Null, which is how a value not read is held, lands here along with arrays and objects.
    default:
        return QStringLiteral("-");
    }
}

// Plans at most three writes, in the order ratios, alarm, energy. Each is planned only when one of
// its settings compares as Differs; Matches and NotRead never lead to a write.
QList<PlannedWrite> planSiteWrites(const SiteMeter &meter, const HeldSettings &held)
{
    const WantedSettings &wanted = meter.settings;
    const QList<SettingComparison> comparisons = compareWithSite(meter, held);
    // Picks the Differs comparisons whose key is one of keys or starts with prefix. An empty
    // prefix turns the prefix test off, since every key starts with the empty string.
    const auto changesOf = [&](const QString &prefix, const QStringList &keys) {
        QList<SettingComparison> changes;
        for (const SettingComparison &comparison : comparisons)
            if (comparison.state == SettingComparison::Differs &&
                (keys.contains(comparison.key) ||
                 (!prefix.isEmpty() && comparison.key.startsWith(prefix))))
                changes << comparison;
        return changes;
    };

    QList<PlannedWrite> writes;
    PlannedWrite ratios;
    ratios.group = PlannedWrite::Ratios;
    ratios.changes =
        changesOf(QString(), {QStringLiteral("current_ratio"), QStringLiteral("voltage_ratio")});
    // A ratio can only be Differs after its value was read, so held.ratios is present here. The
    // write starts from the held group, so a ratio the site leaves unset goes back out as the
    // meter holds it.
    if (!ratios.changes.isEmpty()) {
        ratios.ratios = *held.ratios;
        ratios.ratios.current = wanted.currentRatio.value_or(ratios.ratios.current);
        ratios.ratios.voltage = wanted.voltageRatio.value_or(ratios.ratios.voltage);
        writes << ratios;
    }

    PlannedWrite alarm;
    alarm.group = PlannedWrite::Alarm;
    // Every key under "alarm." belongs to one register group. A single changed limit therefore
    // rewrites the whole group, with its other fields carried over from the read.
    alarm.changes = changesOf(QStringLiteral("alarm."), {});
    if (!alarm.changes.isEmpty()) {
        const WantedAlarm &want = wanted.alarm;
        AlarmSettings &to = alarm.alarm;
        to = *held.alarm;
        to.parameter = want.parameter.value_or(to.parameter);
        to.upperLimit = want.upperLimit.value_or(to.upperLimit);
        to.lowerLimit = want.lowerLimit.value_or(to.lowerLimit);
        to.delay = want.delay.value_or(to.delay);
        // The meter holds these flags as 1 or 0, and a flag the site leaves unset keeps its held
        // register value.
        if (want.zeroAlarm)
            to.zeroAlarm = *want.zeroAlarm ? 1 : 0;
        if (want.displayFlash)
            to.displayFlash = *want.displayFlash ? 1 : 0;
        // The meter keeps no limits with its alarm off: they go out as 0, as
        // every other face writes them.
        if (to.parameter == alarmOffIndex)
            to.upperLimit = to.lowerLimit = 0;
        writes << alarm;
    }

    PlannedWrite energy;
    energy.group = PlannedWrite::EnergyControl;
    energy.changes = changesOf(QString(), {QStringLiteral("energy")});
    if (!energy.changes.isEmpty()) {
        // The energy field exists only when the site wants an energy state, so
        // wanted.energyControl is set whenever a change turns up here.
        energy.energyControl = *wanted.energyControl;
        writes << energy;
    }
    return writes;
}
