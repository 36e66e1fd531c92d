// The site file writer.
#include "sitewriter.h"

#include "alarmparameters.h"

#include <QStringList>

#include <functional>

namespace {

QString quoted(const QString &value)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : value) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\') + c;
        else if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out + QLatin1Char('"');
}

QString boolean(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Writes only the alarm fields the settings set, in a fixed order, as a TOML inline table. With no
// parameter, the limits are judged as if alarmOffIndex were wanted, so no limit is written; the
// same holds when the parameter is the off index. formatAlarmValue needs a real parameter to
// choose the limit's unit. An alarm with nothing set would come out as "{  }", but the alarm line
// below is skipped when the alarm isEmpty.
QString alarmText(const WantedAlarm &alarm)
{
    QStringList fields;
    const int parameter = alarm.parameter.value_or(alarmOffIndex);
    if (alarm.parameter)
        fields << QStringLiteral("parameter = %1").arg(*alarm.parameter);
    // A limit is written in the unit of its parameter, as the panel shows it.
    if (alarm.upperLimit && parameter != alarmOffIndex)
        fields << QStringLiteral("upper = %1").arg(formatAlarmValue(*alarm.upperLimit, parameter));
    if (alarm.lowerLimit && parameter != alarmOffIndex)
        fields << QStringLiteral("lower = %1").arg(formatAlarmValue(*alarm.lowerLimit, parameter));
    if (alarm.delay)
        fields << QStringLiteral("delay = %1").arg(*alarm.delay);
    if (alarm.zeroAlarm)
        fields << QStringLiteral("zero_alarm = %1").arg(boolean(*alarm.zeroAlarm));
    if (alarm.displayFlash)
        fields << QStringLiteral("led_flash = %1").arg(boolean(*alarm.displayFlash));
    return QStringLiteral("{ ") + fields.join(QStringLiteral(", ")) + QStringLiteral(" }");
}

// One setting as a "key = value" line, or empty when the settings do not
// want it.
struct SettingLine
{
    // Returns the whole "key = value" text, or an empty string. Two meters share a setting exactly
    // when this text is equal for both, so a ratio of 40 and one of 40.0 count as alike only if
    // arg formats them the same.
    std::function<QString(const WantedSettings &)> line;
};

// Built once, on first call. Its order is the order of setting lines, both in the site section and
// within each meter. siteFileText keeps its shared flags at the same positions, so an entry added
// here needs nothing more there.
const QList<SettingLine> &settingLines()
{
    static const QList<SettingLine> lines = {
        {[](const WantedSettings &s) {
            return s.currentRatio ? QStringLiteral("current_ratio = %1").arg(*s.currentRatio)
                                  : QString();
        }},
        {[](const WantedSettings &s) {
            return s.voltageRatio ? QStringLiteral("voltage_ratio = %1").arg(*s.voltageRatio)
                                  : QString();
        }},
        {[](const WantedSettings &s) {
            return s.alarm.isEmpty() ? QString() : QStringLiteral("alarm = ") + alarmText(s.alarm);
        }},
        {[](const WantedSettings &s) {
            // Only EnergyStop writes "stop"; any other value writes "start". From meterAsHeld only
            // start or stop ever reaches this point.
            if (!s.energyControl)
                return QString();
            return QStringLiteral("energy = ") + quoted(*s.energyControl == EnergyStop
                                                            ? QStringLiteral("stop")
                                                            : QStringLiteral("start"));
        }},
        {[](const WantedSettings &s) {
            return s.loadPowerFactors.isEmpty()
                       ? QString()
                       : QStringLiteral("load_pf = ") + quoted(s.loadPowerFactors);
        }},
    };
    return lines;
}

// The pointers point into site's own lists, so they are valid only while site is left unchanged,
// as it is for the one call in siteFileText.
QList<const SiteMeter *> allMeters(const Site &site)
{
    QList<const SiteMeter *> meters;
    for (const SiteLine &line : site.lines)
        for (const SiteMeter &meter : line.meters)
            meters << &meter;
    return meters;
}

} // namespace

// A group that was not read is a null optional here. It leaves its wanted fields unset, so the
// file leaves them out rather than wanting defaults.
SiteMeter meterAsHeld(int address, const HeldSettings &held)
{
    SiteMeter meter;
    meter.address = address;
    WantedSettings &wanted = meter.settings;
    if (held.ratios) {
        wanted.currentRatio = held.ratios->current;
        wanted.voltageRatio = held.ratios->voltage;
    }
    if (held.alarm) {
        const AlarmSettings &a = *held.alarm;
        wanted.alarm.parameter = a.parameter;
        // Limits are kept only under a real parameter. alarmText writes none under the off index,
        // so the file reads back to the same alarm either way.
        if (a.parameter != alarmOffIndex) {
            wanted.alarm.upperLimit = a.upperLimit;
            wanted.alarm.lowerLimit = a.lowerLimit;
        }
        wanted.alarm.delay = a.delay;
        // Any nonzero held flag becomes true.
        wanted.alarm.zeroAlarm = a.zeroAlarm != 0;
        wanted.alarm.displayFlash = a.displayFlash != 0;
    }
    // A meter found stopped or counting keeps that state; a value the file
    // cannot name (a clear still being carried out) is not wanted either way.
    if (held.energyControl &&
        (*held.energyControl == EnergyStart || *held.energyControl == EnergyStop))
        wanted.energyControl = held.energyControl;
    // Surrounding whitespace in the reported model or software is dropped before it is written or
    // compared.
    if (held.identity) {
        meter.identity.model = held.identity->model.trimmed();
        meter.identity.software = held.identity->software.trimmed();
    }
    return meter;
}

// Writes the site name first, then the settings every meter shares, then each line with its
// meters. Blank entries in the list become the empty lines between sections.
QString siteFileText(const Site &site)
{
    const QList<const SiteMeter *> meters = allMeters(site);
    QStringList out;
    out << QStringLiteral("name = ") + quoted(site.name);

    // A setting line every meter has alike is the site's.
    QList<bool> shared;
    QStringList siteSettings;
    for (const SettingLine &setting : settingLines()) {
        // A setting goes to the site only if there is at least one meter, the first meter wants
        // it, and every meter's text equals the first's. For example, three meters each wanting
        // current_ratio = 40 give one site line. If one of them wants 60, or none, each meter
        // writes its own. With no meters, nothing is shared.
        bool alike = !meters.isEmpty();
        const QString first = alike ? setting.line(meters.first()->settings) : QString();
        for (const SiteMeter *meter : meters)
            alike = alike && !first.isEmpty() && setting.line(meter->settings) == first;
        shared << alike;
        if (alike)
            siteSettings << first;
    }
    if (!siteSettings.isEmpty())
        out << QString() << QStringLiteral("# Every meter of the site") << siteSettings;

    for (const SiteLine &line : site.lines) {
        out << QString() << QStringLiteral("[[line]]")
            << QStringLiteral("port = ") + quoted(line.port)
            << QStringLiteral("baud = %1").arg(line.baud);
        // A timeout of zero or less is left out of the file.
        if (line.timeoutMs > 0)
            out << QStringLiteral("timeout_ms = %1").arg(line.timeoutMs);
        for (const SiteMeter &meter : line.meters) {
            out << QString() << QStringLiteral("[[line.meter]]")
                << QStringLiteral("address = %1").arg(meter.address);
            if (!meter.name.isEmpty())
                out << QStringLiteral("name = ") + quoted(meter.name);
            if (!meter.location.isEmpty())
                out << QStringLiteral("location = ") + quoted(meter.location);
            for (int i = 0; i < settingLines().size(); ++i) {
                const QString setting = settingLines()[i].line(meter.settings);
                // A shared setting is already in the site section. An empty one is not wanted by
                // this meter.
                if (!shared[i] && !setting.isEmpty())
                    out << setting;
            }
            QStringList identity;
            if (!meter.identity.model.isEmpty())
                identity << QStringLiteral("model = ") + quoted(meter.identity.model);
            if (!meter.identity.software.isEmpty())
                identity << QStringLiteral("software = ") + quoted(meter.identity.software);
            if (!identity.isEmpty())
                out << QStringLiteral("identity = { ") + identity.join(QStringLiteral(", ")) +
                           QStringLiteral(" }");
        }
    }
    // The joined text ends with one final newline.
    return out.join(QLatin1Char('\n')) + QLatin1Char('\n');
}
