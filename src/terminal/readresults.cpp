/*
 * Turns one read of a meter into three renderings: a table for a person, a JSON object and CSV
 * rows. All three walk the optionals of ReadResults in the same order: measurements, energy,
 * ratios, alarm, device address, energy control, identity. Each writes a section only for the
 * optionals that hold a value. Values reach JSON and CSV as the text that formatQuantity or
 * formatAlarmValue produced, and JsonText::number takes that text as a literal so the register's
 * resolution survives. readResultsObject is the shared core: readResultsJson prints it, and the
 * site check embeds it per meter.
 */
#include "readresults.h"

#include "jsontext.h"
#include "meter/alarmparameters.h"
#include "registermap/measuredquantity.h"
#include "texts/languagestate.h"
#include "texttable.h"

namespace {

// The rows of the measurement table, top to bottom.
const QuantityKind gridKinds[] = {QuantityKind::Current,       QuantityKind::PhaseVoltage,
                                  QuantityKind::LineVoltage,   QuantityKind::ActivePower,
                                  QuantityKind::ReactivePower, QuantityKind::ApparentPower,
                                  QuantityKind::PowerFactor,   QuantityKind::Frequency};

// A kind and phase with no defined quantity gives a blank cell rather than a failure, so the grid
// stays rectangular.
QString cell(const MeasurementMap &values, QuantityKind kind, Phase phase)
{
    const MeasuredQuantity *q = findQuantity(kind, phase);
    return q ? formatQuantity(values, *q) : QString();
}

// The header's first cell is empty because the first column holds each row's quantity name; the
// four value columns are phases A, B, C and the average or total.
QString measurementsTable(const MeasurementMap &values)
{
    TextTable table;
    table.addRow({QString(), translateText("A相"), translateText("B相"), translateText("C相"),
                  translateText("平均/总计")});
    for (const QuantityKind kind : gridKinds) {
        // Line voltages belong to phase pairs, not phases, so their three cells take AB, BC and CA
        // instead of A, B and C.
        const bool line = kind == QuantityKind::LineVoltage;
        // Frequency has a single value, so its three phase cells stay blank and the value, read
        // under Phase::None, goes in the last column.
        if (kind == QuantityKind::Frequency) {
            table.addRow({translateText(kindLabel(kind)), QString(), QString(), QString(),
                          cell(values, kind, Phase::None)});
            continue;
        }
        table.addRow({translateText(kindLabel(kind)),
                      cell(values, kind, line ? Phase::AB : Phase::A),
                      cell(values, kind, line ? Phase::BC : Phase::B),
                      cell(values, kind, line ? Phase::CA : Phase::C),
                      cell(values, kind, Phase::Aggregate)});
    }
    return translateText("常规参数数据") + QLatin1Char('\n') + table.text();
}

// The counters the map holds under their ids. One it lacks is left out, not
// written as 0, which a reader of counters takes for a reset.
JsonText countersJson(const MeasurementMap &values)
{
    JsonText object;
    // The map is searched by q.key, but the JSON member is named by q.id.
    for (const MeasuredQuantity &q : energyQuantities())
        if (values.contains(QLatin1String(q.key)))
            object.number(QLatin1String(q.id), formatQuantity(values, q));
    return object;
}

QString energyTable(const MeasurementMap &values)
{
    // Unlike countersJson, this writes a row for every energy quantity, including one the map
    // lacks, showing whatever formatQuantity gives for it.
    TextTable table;
    for (const MeasuredQuantity &q : energyQuantities())
        table.addRow({translateText(q.label), formatQuantity(values, q)});
    return translateText("电能数据 (kWh)") + QLatin1Char('\n') + table.text();
}

QString energyControlText(quint16 value)
{
    // A value outside the three known commands shows its raw number; for example, 7 fills %1 with
    // 7.
    switch (value) {
    case EnergyStop:
        return translateText("停止");
    case EnergyStart:
        return translateText("启动");
    case EnergyClear:
        return translateText("清零");
    default:
        return translateText("未知 (%1)").arg(value);
    }
}

// An empty identity field shows a placeholder, so its row in the table is visibly blank rather
// than ending after the colon.
QString orEmpty(const QString &text)
{
    return text.isEmpty() ? translateText("(空)") : text;
}

} // namespace

// For example, a local time at UTC+8 ends in +08:00 instead of carrying no zone at all.
QString isoTimestamp(const QDateTime &time)
{
    // Qt writes no offset for local time; a fixed offset makes it explicit.
    return time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

// A field with none of these characters comes back unchanged. Otherwise quotes are doubled and the
// whole field is wrapped, so a,b becomes "a,b" and say "x" becomes "say ""x""".
QString csvField(const QString &text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Fixed English for scripts, unlike energyControlText, which goes through translateText.
QString energyControlKeyword(quint16 value)
{
    switch (value) {
    case EnergyStop:
        return QStringLiteral("stop");
    case EnergyStart:
        return QStringLiteral("start");
    case EnergyClear:
        return QStringLiteral("clear");
    default:
        return QStringLiteral("unknown");
    }
}

// Each part ends in a newline, either from the table's rows or from the one appended below.
// Joining with a further newline therefore puts a blank line between sections. With no parts
// present, the result is empty.
QString readResultsTable(const ReadResults &r)
{
    QStringList parts;
    if (r.measurements)
        parts << measurementsTable(*r.measurements);
    if (r.energy)
        parts << energyTable(*r.energy);
    if (r.ratios) {
        TextTable table;
        table.addRow({translateText("电流倍率"), QString::number(r.ratios->current)});
        table.addRow({translateText("电压倍率"), QString::number(r.ratios->voltage)});
        parts << translateText("倍率") + QLatin1Char('\n') + table.text();
    }
    if (r.alarm) {
        const AlarmSettings &a = *r.alarm;
        TextTable table;
        table.addRow({translateText("报警参数"), alarmOptionText(a.parameter)});
        table.addRow(
            {translateText("报警上限值"), formatAlarmValueWithUnit(a.upperLimit, a.parameter)});
        table.addRow(
            {translateText("报警下限值"), formatAlarmValueWithUnit(a.lowerLimit, a.parameter)});
        table.addRow({translateText("延时"), QString::number(a.delay) + QStringLiteral(" s")});
        table.addRow({translateText("零值报警设置"), zeroAlarmText(a.zeroAlarm)});
        table.addRow({translateText("报警数码管闪烁控制"), displayFlashText(a.displayFlash)});
        parts << translateText("报警设置") + QLatin1Char('\n') + table.text();
    }
    if (r.deviceAddress)
        parts << translateText("设备地址读取完成：%1").arg(*r.deviceAddress) + QLatin1Char('\n');
    if (r.energyControl)
        parts << translateText("电能控制：%1").arg(energyControlText(*r.energyControl)) +
                     QLatin1Char('\n');
    if (r.identity)
        parts << translateText("型号：%1\n软件版本：%2\n硬件版本：%3\n规约版本：%4")
                         .arg(orEmpty(r.identity->model), orEmpty(r.identity->software),
                              orEmpty(r.identity->hardware), orEmpty(r.identity->protocol)) +
                     QLatin1Char('\n');
    return parts.join(QLatin1Char('\n'));
}

// Unlike countersJson, this writes every quantity given, whether or not the map holds it.
JsonText quantitiesJson(const QVector<MeasuredQuantity> &quantities, const MeasurementMap &values)
{
    JsonText object;
    for (const MeasuredQuantity &q : quantities)
        object.number(QLatin1String(q.id), formatQuantity(values, q));
    return object;
}

QString readResultsJson(const ReadResults &r)
{
    // The trailing newline ends the output as a complete line.
    return readResultsObject(r).text() + QLatin1Char('\n');
}

JsonText readResultsObject(const ReadResults &r)
{
    JsonText json;
    // address and time come first and are always written; the sections after them appear only when
    // read.
    json.number(QStringLiteral("address"), r.address);
    json.string(QStringLiteral("time"), isoTimestamp(r.time));
    if (r.measurements)
        json.object(QStringLiteral("measurements"),
                    quantitiesJson(cycleQuantities(), *r.measurements));
    if (r.energy)
        json.object(QStringLiteral("energy"), countersJson(*r.energy));
    if (r.ratios)
        json.object(QStringLiteral("ratio"),
                    JsonText()
                        .number(QStringLiteral("current"), r.ratios->current)
                        .number(QStringLiteral("voltage"), r.ratios->voltage));
    // Both limits are formatted for the alarm's parameter and written as number literals with that
    // parameter's unit beside them. The two flags become true for any nonzero register value.
    if (r.alarm) {
        const AlarmSettings &a = *r.alarm;
        json.object(
            QStringLiteral("alarm"),
            JsonText()
                .number(QStringLiteral("parameter"), a.parameter)
                .string(QStringLiteral("unit"), alarmUnit(a.parameter))
                .number(QStringLiteral("upper_limit"), formatAlarmValue(a.upperLimit, a.parameter))
                .number(QStringLiteral("lower_limit"), formatAlarmValue(a.lowerLimit, a.parameter))
                .number(QStringLiteral("delay_s"), a.delay)
                .boolean(QStringLiteral("zero_alarm"), a.zeroAlarm != 0)
                .boolean(QStringLiteral("display_flash"), a.displayFlash != 0));
    }
    // The device address is a bare number, not an object like the other sections.
    if (r.deviceAddress)
        json.number(QStringLiteral("device_address"), *r.deviceAddress);
    if (r.energyControl)
        json.object(QStringLiteral("energy_control"),
                    JsonText()
                        .number(QStringLiteral("value"), *r.energyControl)
                        .string(QStringLiteral("name"), energyControlKeyword(*r.energyControl)));
    if (r.identity)
        json.object(QStringLiteral("info"),
                    JsonText()
                        .string(QStringLiteral("model"), r.identity->model)
                        .string(QStringLiteral("software"), r.identity->software)
                        .string(QStringLiteral("hardware"), r.identity->hardware)
                        .string(QStringLiteral("protocol"), r.identity->protocol));
    return json;
}

QString readResultsCsv(const ReadResults &r)
{
    // The header names the four columns every row has, so a script can read each section and key
    // pair without knowing the sections in advance.
    QStringList lines{QStringLiteral("section,key,value,unit")};
    // Only the value passes through csvField; section, key and unit are joined as they are.
    const auto add = [&lines](const char *section, const QString &key, const QString &value,
                              const QString &unit) {
        lines << QStringList{QLatin1String(section), key, csvField(value), unit}.join(
            QLatin1Char(','));
    };
    // Writes one row per quantity under the given section, with the unit of the quantity's kind.
    const auto values = [&add](const char *section, const QVector<MeasuredQuantity> &quantities,
                               const MeasurementMap &map) {
        for (const MeasuredQuantity &q : quantities)
            add(section, QLatin1String(q.id), formatQuantity(map, q), unitOf(q.kind));
    };
    if (r.measurements)
        values("measurements", cycleQuantities(), *r.measurements);
    // Unlike the JSON, the CSV writes every energy counter, including one the map lacks.
    if (r.energy)
        values("energy", energyQuantities(), *r.energy);
    if (r.ratios) {
        add("ratio", QStringLiteral("current"), QString::number(r.ratios->current), QString());
        add("ratio", QStringLiteral("voltage"), QString::number(r.ratios->voltage), QString());
    }
    if (r.alarm) {
        const AlarmSettings &a = *r.alarm;
        const QString unit = alarmUnit(a.parameter);
        add("alarm", QStringLiteral("parameter"), QString::number(a.parameter), QString());
        add("alarm", QStringLiteral("upper_limit"), formatAlarmValue(a.upperLimit, a.parameter),
            unit);
        add("alarm", QStringLiteral("lower_limit"), formatAlarmValue(a.lowerLimit, a.parameter),
            unit);
        add("alarm", QStringLiteral("delay_s"), QString::number(a.delay), QStringLiteral("s"));
        // QString::number on a bool writes 1 or 0.
        add("alarm", QStringLiteral("zero_alarm"), QString::number(a.zeroAlarm != 0), QString());
        add("alarm", QStringLiteral("display_flash"), QString::number(a.displayFlash != 0),
            QString());
    }
    if (r.deviceAddress)
        add("address", QStringLiteral("device_address"), QString::number(*r.deviceAddress),
            QString());
    // The CSV carries only the raw control value; the JSON also adds its keyword.
    if (r.energyControl)
        add("energy_control", QStringLiteral("value"), QString::number(*r.energyControl),
            QString());
    if (r.identity) {
        add("info", QStringLiteral("model"), r.identity->model, QString());
        add("info", QStringLiteral("software"), r.identity->software, QString());
        add("info", QStringLiteral("hardware"), r.identity->hardware, QString());
        add("info", QStringLiteral("protocol"), r.identity->protocol, QString());
    }
    // Rows are newline-separated, and the final newline ends the last row.
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}
