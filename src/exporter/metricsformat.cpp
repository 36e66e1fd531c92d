#include "metricsformat.h"

#include "meter/measuredquantity.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <functional>

namespace {

struct Family
{
    QString name;
    const char *type; // "gauge" or "counter"
    QString help;
};

// The family of a cycle quantity: per-phase values share one family with a
// phase label; the average or three-phase value has a family of its own.
Family cycleFamily(const MeasuredQuantity &q)
{
    const bool aggregate = q.phase == Phase::Aggregate;
    switch (q.kind) {
    case QuantityKind::Current:
        return aggregate ? Family{"tm8215c_current_average_amperes", "gauge",
                                  "Average of the three phase currents."}
                         : Family{"tm8215c_current_amperes", "gauge", "Phase current."};
    case QuantityKind::PhaseVoltage:
        return aggregate
                   ? Family{"tm8215c_phase_voltage_average_volts", "gauge",
                            "Average of the three phase-to-neutral voltages."}
                   : Family{"tm8215c_phase_voltage_volts", "gauge", "Phase-to-neutral voltage."};
    case QuantityKind::LineVoltage:
        return aggregate ? Family{"tm8215c_line_voltage_average_volts", "gauge",
                                  "Average of the three line-to-line voltages."}
                         : Family{"tm8215c_line_voltage_volts", "gauge",
                                  "Line-to-line voltage; phase names the pair."};
    case QuantityKind::ActivePower:
        return aggregate ? Family{"tm8215c_active_power_three_phase_watts", "gauge",
                                  "Active power of the three phases together."}
                         : Family{"tm8215c_active_power_watts", "gauge",
                                  "Active power of a phase (negative when exporting)."};
    case QuantityKind::ReactivePower:
        return aggregate ? Family{"tm8215c_reactive_power_three_phase_volt_amperes_reactive",
                                  "gauge", "Reactive power of the three phases together (var)."}
                         : Family{"tm8215c_reactive_power_volt_amperes_reactive", "gauge",
                                  "Reactive power of a phase (var)."};
    case QuantityKind::ApparentPower:
        return aggregate ? Family{"tm8215c_apparent_power_three_phase_volt_amperes", "gauge",
                                  "Apparent power of the three phases together (VA)."}
                         : Family{"tm8215c_apparent_power_volt_amperes", "gauge",
                                  "Apparent power of a phase (VA)."};
    case QuantityKind::PowerFactor:
        return aggregate ? Family{"tm8215c_power_factor_three_phase_ratio", "gauge",
                                  "Power factor of the three phases together, -1 to 1."}
                         : Family{"tm8215c_power_factor_ratio", "gauge",
                                  "Power factor of a phase, -1 to 1."};
    case QuantityKind::Frequency:
        return {"tm8215c_frequency_hertz", "gauge", "Line frequency."};
    case QuantityKind::Energy:
        break;
    }
    return {};
}

// Energies in base units, as Prometheus has them: joules (W·s) for active
// energy, var·s and VA·s for reactive and apparent energy. The meter counts in
// steps of 0.0001 kWh, which is 360 J, so every value is a whole number of
// joules. Counters that only grow are counters; the net values can fall.
Family energyFamily(const MeasuredQuantity &q)
{
    static const QMap<QString, Family> families = {
        {"import_active_energy",
         {"tm8215c_import_active_energy_joules_total", "counter", "Imported active energy."}},
        {"import_reactive_energy",
         {"tm8215c_import_reactive_energy_volt_ampere_reactive_seconds_total", "counter",
          "Imported reactive energy (var s)."}},
        {"export_active_energy",
         {"tm8215c_export_active_energy_joules_total", "counter", "Exported active energy."}},
        {"export_reactive_energy",
         {"tm8215c_export_reactive_energy_volt_ampere_reactive_seconds_total", "counter",
          "Exported reactive energy (var s)."}},
        {"total_active_energy",
         {"tm8215c_active_energy_joules_total", "counter",
          "Imported plus exported active energy."}},
        {"total_reactive_energy",
         {"tm8215c_reactive_energy_volt_ampere_reactive_seconds_total", "counter",
          "Imported plus exported reactive energy (var s)."}},
        {"apparent_energy",
         {"tm8215c_apparent_energy_volt_ampere_seconds_total", "counter",
          "Apparent energy (VA s)."}},
        {"net_active_energy",
         {"tm8215c_net_active_energy_joules", "gauge", "Imported minus exported active energy."}},
        {"net_reactive_energy",
         {"tm8215c_net_reactive_energy_volt_ampere_reactive_seconds", "gauge",
          "Imported minus exported reactive energy (var s)."}},
    };
    return families.value(QLatin1String(q.id));
}

// A value as exported: to the register's resolution, energies in joules.
QString exportedValue(const MeasurementMap &values, const MeasuredQuantity &q)
{
    if (q.kind != QuantityKind::Energy)
        return formatQuantity(values, q);
    return QString::number(qRound64(values.value(QLatin1String(q.key)) * 3600000.0));
}

QString phaseName(Phase phase)
{
    switch (phase) {
    case Phase::A:
        return QStringLiteral("A");
    case Phase::B:
        return QStringLiteral("B");
    case Phase::C:
        return QStringLiteral("C");
    case Phase::AB:
        return QStringLiteral("AB");
    case Phase::BC:
        return QStringLiteral("BC");
    case Phase::CA:
        return QStringLiteral("CA");
    case Phase::None:
    case Phase::Aggregate:
        break;
    }
    return QString();
}

QString escapeLabel(const QString &value)
{
    QString escaped;
    escaped.reserve(value.size());
    for (const QChar c : value) {
        if (c == QLatin1Char('\\'))
            escaped += QLatin1String("\\\\");
        else if (c == QLatin1Char('"'))
            escaped += QLatin1String("\\\"");
        else if (c == QLatin1Char('\n'))
            escaped += QLatin1String("\\n");
        else
            escaped += c;
    }
    return escaped;
}

// A family of measured values with the quantities that fill it, worked out
// once from the quantity table.
struct ValueFamily
{
    Family family;
    QVector<const MeasuredQuantity *> members;
    QStringList phases;
};

const QVector<ValueFamily> &valueFamilies()
{
    static const QVector<ValueFamily> families = [] {
        QVector<ValueFamily> list;
        for (const MeasuredQuantity &q : measuredQuantities()) {
            const Family f = q.kind == QuantityKind::Energy ? energyFamily(q) : cycleFamily(q);
            auto it = std::find_if(list.begin(), list.end(), [&f](const ValueFamily &vf) {
                return vf.family.name == f.name;
            });
            if (it == list.end())
                it = list.insert(list.end(), ValueFamily{f, {}, {}});
            it->members.append(&q);
            it->phases.append(phaseName(q.phase));
        }
        return list;
    }();
    return families;
}

using Labels = QList<QPair<QString, QString>>;

QString labelText(const MeterState &meter, const Labels &extra = {})
{
    QString text = QStringLiteral("{line=\"%1\",address=\"%2\"")
                       .arg(escapeLabel(meter.line))
                       .arg(meter.address);
    for (const auto &label : extra)
        text += QStringLiteral(",%1=\"%2\"").arg(label.first, escapeLabel(label.second));
    return text + QLatin1Char('}');
}

class Exposition
{
public:
    // One family: its header, then a sample per meter and label set that `sample` gives.
    void family(const Family &f,
                const std::function<void(const MeterState &, QStringList &)> &samples,
                const QList<MeterState> &meters)
    {
        QStringList lines;
        for (const MeterState &meter : meters)
            samples(meter, lines);
        if (lines.isEmpty())
            return;
        text += QStringLiteral("# HELP %1 %2\n# TYPE %1 %3\n")
                    .arg(f.name, f.help, QLatin1String(f.type));
        for (const QString &line : qAsConst(lines))
            text += line + QLatin1Char('\n');
    }
    QString text;
};

QString sampleLine(const QString &name, const QString &labels, const QString &value)
{
    return name + labels + QLatin1Char(' ') + value;
}

} // namespace

QByteArray renderMetrics(const QList<MeterState> &meters)
{
    Exposition out;
    out.family(
        {"tm8215c_up", "gauge", "1 when the meter's last cycle was answered completely."},
        [](const MeterState &m, QStringList &lines) {
            lines << sampleLine(QStringLiteral("tm8215c_up"), labelText(m),
                                m.up ? QStringLiteral("1") : QStringLiteral("0"));
        },
        meters);
    out.family(
        {"tm8215c_last_sample_timestamp_seconds", "gauge",
         "Unix time of the meter's last complete cycle."},
        [](const MeterState &m, QStringList &lines) {
            if (m.lastGoodTime > 0)
                lines << sampleLine(QStringLiteral("tm8215c_last_sample_timestamp_seconds"),
                                    labelText(m), QString::number(m.lastGoodTime, 'f', 3));
        },
        meters);
    out.family(
        {"tm8215c_cycle_duration_seconds", "gauge",
         "How long the meter's last complete cycle took on the line."},
        [](const MeterState &m, QStringList &lines) {
            if (m.lastGoodTime > 0)
                lines << sampleLine(QStringLiteral("tm8215c_cycle_duration_seconds"), labelText(m),
                                    QString::number(m.cycleSeconds, 'f', 6));
        },
        meters);

    const auto counter = [&](const char *name, const char *help,
                             quint64 AddressStatistics::*field) {
        out.family(
            {name, "counter", help},
            [&](const MeterState &m, QStringList &lines) {
                lines << sampleLine(QLatin1String(name), labelText(m),
                                    QString::number(m.requests.*field));
            },
            meters);
    };
    counter("tm8215c_requests_total", "Requests sent to the meter.", &AddressStatistics::requests);
    counter("tm8215c_answers_total", "Valid answers from the meter.", &AddressStatistics::answers);
    counter("tm8215c_timeouts_total", "Requests that got no answer in time.",
            &AddressStatistics::timeouts);
    counter("tm8215c_garbled_answers_total",
            "Requests whose answer was garbled (bytes came, no valid answer).",
            &AddressStatistics::garbled);
    out.family(
        {"tm8215c_exceptions_total", "counter", "Requests the meter refused, by exception code."},
        [](const MeterState &m, QStringList &lines) {
            for (auto it = m.requests.exceptions.cbegin(); it != m.requests.exceptions.cend(); ++it)
                lines << sampleLine(QStringLiteral("tm8215c_exceptions_total"),
                                    labelText(m, {{QStringLiteral("code"),
                                                   QString::number(it.key(), 16)
                                                       .toUpper()
                                                       .rightJustified(2, QLatin1Char('0'))}}),
                                    QString::number(it.value()));
        },
        meters);

    // The measured values, one family after the other in the table's order.
    for (const ValueFamily &vf : valueFamilies()) {
        out.family(
            vf.family,
            [&vf](const MeterState &m, QStringList &lines) {
                if (!m.up)
                    return;
                for (int i = 0; i < vf.members.size(); ++i) {
                    const MeasuredQuantity &q = *vf.members.at(i);
                    if (!m.values.contains(QLatin1String(q.key)))
                        continue;
                    const QString &phase = vf.phases.at(i);
                    lines << sampleLine(
                        vf.family.name,
                        labelText(m, phase.isEmpty() ? Labels{}
                                                     : Labels{{QStringLiteral("phase"), phase}}),
                        exportedValue(m.values, q));
                }
            },
            meters);
    }

    const auto ratio = [&](const char *name, const char *help, quint16 TransformerRatios::*field) {
        out.family(
            {name, "gauge", help},
            [&](const MeterState &m, QStringList &lines) {
                if (m.up && m.ratios)
                    lines << sampleLine(QLatin1String(name), labelText(m),
                                        QString::number((*m.ratios).*field));
            },
            meters);
    };
    ratio("tm8215c_current_transformer_ratio", "Current transformer ratio set in the meter.",
          &TransformerRatios::current);
    ratio("tm8215c_voltage_transformer_ratio", "Voltage transformer ratio set in the meter.",
          &TransformerRatios::voltage);
    out.family(
        {"tm8215c_meter_info", "gauge", "The meter's identification; always 1."},
        [](const MeterState &m, QStringList &lines) {
            if (!m.up || !m.identity)
                return;
            const DeviceIdentity &id = *m.identity;
            lines << sampleLine(QStringLiteral("tm8215c_meter_info"),
                                labelText(m, {{QStringLiteral("model"), id.model},
                                              {QStringLiteral("software"), id.software},
                                              {QStringLiteral("hardware"), id.hardware},
                                              {QStringLiteral("protocol"), id.protocol}}),
                                QStringLiteral("1"));
        },
        meters);
    out.family(
        {"tm8215c_check", "gauge",
         "Wiring check of the last complete cycle: 0 ok, 1 warning, 2 fault."},
        [](const MeterState &m, QStringList &lines) {
            if (!m.up)
                return;
            for (const CheckFinding &finding : m.checks)
                lines << sampleLine(QStringLiteral("tm8215c_check"),
                                    labelText(m, {{QStringLiteral("check"), finding.id}}),
                                    QString::number(int(finding.severity)));
        },
        meters);
    return out.text.toUtf8();
}
