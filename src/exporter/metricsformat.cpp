// The Prometheus text of a scrape, written as bytes straight into the answer.
#include "metricsformat.h"

#include "exportedenergy.h"
#include "registermap/measuredquantity.h"

#include <QByteArrayList>
#include <QMap>
#include <QString>

#include <algorithm>
#include <functional>
#include <optional>

namespace {

struct Family
{
    QByteArray name;
    const char *type; // "gauge" or "counter"
    QByteArray help;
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

const char *phaseName(Phase phase)
{
    switch (phase) {
    case Phase::A:
        return "A";
    case Phase::B:
        return "B";
    case Phase::C:
        return "C";
    case Phase::AB:
        return "AB";
    case Phase::BC:
        return "BC";
    case Phase::CA:
        return "CA";
    case Phase::None:
    case Phase::Aggregate:
        break;
    }
    return "";
}

// Escaped in UTF-8: the three characters that need it are ASCII and never part
// of a longer sequence.
QByteArray escapeLabel(const QString &value)
{
    const QByteArray utf8 = value.toUtf8();
    QByteArray escaped;
    escaped.reserve(utf8.size());
    for (const char c : utf8) {
        if (c == '\\')
            escaped += "\\\\";
        else if (c == '"')
            escaped += "\\\"";
        else if (c == '\n')
            escaped += "\\n";
        else
            escaped += c;
    }
    return escaped;
}

// A label beyond the meter's own, as it follows them: ,name="value".
QByteArray label(const char *name, const QString &value)
{
    return QByteArray(",") + name + "=\"" + escapeLabel(value) + '"';
}

// A quantity of a value family, with what its samples need worked out once.
struct ValueMember
{
    QString key;
    int decimals;
    const MeasuredQuantity *energy; // null for a value of the cycle
    QByteArray phaseLabel;          // empty for a value without a phase
};

// A family of measured values with the quantities that fill it, worked out
// once from the quantity table.
struct ValueFamily
{
    Family family;
    QVector<ValueMember> members;
};

const QVector<ValueFamily> &valueFamilies()
{
    static const QVector<ValueFamily> families = [] {
        QVector<ValueFamily> list;
        for (const MeasuredQuantity &q : measuredQuantities()) {
            const bool energy = q.kind == QuantityKind::Energy;
            const Family f = energy ? energyFamily(q) : cycleFamily(q);
            auto it = std::find_if(list.begin(), list.end(), [&f](const ValueFamily &vf) {
                return vf.family.name == f.name;
            });
            if (it == list.end())
                it = list.insert(list.end(), ValueFamily{f, {}});
            const char *phase = phaseName(q.phase);
            it->members.append({QLatin1String(q.key), decimalsOf(q), energy ? &q : nullptr,
                                *phase ? label("phase", QLatin1String(phase)) : QByteArray()});
        }
        return list;
    }();
    return families;
}

// A value as exported: to the register's resolution, energies in joules;
// none for an energy that cannot be a sample (the line has left such a value
// out already, and counted it).
std::optional<QByteArray> exportedValue(double value, const ValueMember &member)
{
    if (!member.energy)
        return formatMeasurement(value, member.decimals).toLatin1();
    const std::optional<qint64> joules = exportedJoules(*member.energy, value);
    if (!joules)
        return std::nullopt;
    return QByteArray::number(*joules);
}

// The samples of one family for one meter, written straight into the answer.
class SampleWriter
{
public:
    SampleWriter(QByteArray &text, const QByteArray &family, const QByteArray &meterLabels)
        : out(text), name(family), labels(meterLabels)
    {
    }
    void add(const QByteArray &value, const QByteArray &extraLabels = QByteArray())
    {
        out += name;
        out += '{';
        out += labels;
        out += extraLabels;
        out += "} ";
        out += value;
        out += '\n';
    }

private:
    QByteArray &out;
    const QByteArray &name;
    const QByteArray &labels;
};

// The answer, family by family. Every sample of a meter starts with the same
// labels, so they are escaped once per scrape, not once for each of the some
// 60 samples a meter has.
class Exposition
{
public:
    explicit Exposition(const QList<MeterState> &all) : meters(all)
    {
        for (const MeterState &m : meters)
            meterLabels << "line=\"" + escapeLabel(m.line) + "\",address=\"" +
                               QByteArray::number(m.address) + '"';
        // Kept between families: a family's samples wait here for its header.
        samples.reserve(64 * 1024);
    }

    // One family: its header, then the samples `write` gives for each meter.
    void family(const Family &f,
                const std::function<void(const MeterState &, SampleWriter &)> &write)
    {
        samples.resize(0);
        for (int i = 0; i < meters.size(); ++i) {
            SampleWriter writer(samples, f.name, meterLabels.at(i));
            write(meters.at(i), writer);
        }
        if (samples.isEmpty())
            return;
        text += "# HELP " + f.name + ' ' + f.help + "\n# TYPE " + f.name + ' ' + f.type + '\n';
        text += samples;
    }
    QByteArray text;

private:
    const QList<MeterState> &meters;
    QByteArrayList meterLabels;
    QByteArray samples;
};

} // namespace

QByteArray renderMetrics(const QList<MeterState> &meters)
{
    Exposition out(meters);
    out.family({"tm8215c_up", "gauge", "1 when the meter's last cycle was answered completely."},
               [](const MeterState &m, SampleWriter &w) { w.add(m.up ? "1" : "0"); });
    out.family({"tm8215c_last_sample_timestamp_seconds", "gauge",
                "Unix time of the meter's last complete cycle."},
               [](const MeterState &m, SampleWriter &w) {
                   if (m.lastGoodTime > 0)
                       w.add(QByteArray::number(m.lastGoodTime, 'f', 3));
               });
    out.family({"tm8215c_cycle_duration_seconds", "gauge",
                "How long the meter's last complete cycle took on the line."},
               [](const MeterState &m, SampleWriter &w) {
                   if (m.lastGoodTime > 0)
                       w.add(QByteArray::number(m.cycleSeconds, 'f', 6));
               });

    const auto counter = [&](const char *name, const char *help,
                             quint64 AddressStatistics::*field) {
        out.family({name, "counter", help}, [&](const MeterState &m, SampleWriter &w) {
            w.add(QByteArray::number(m.requests.*field));
        });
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
        [](const MeterState &m, SampleWriter &w) {
            for (auto it = m.requests.exceptions.cbegin(); it != m.requests.exceptions.cend(); ++it)
                w.add(QByteArray::number(it.value()),
                      ",code=\"" +
                          QByteArray::number(it.key(), 16).toUpper().rightJustified(2, '0') + '"');
        });

    out.family(
        {"tm8215c_energy_values_rejected_total", "counter",
         "Energy values left out of the meter's samples: a counter below zero, or beyond "
         "2^53 J, where a float64 stops holding every joule."},
        [](const MeterState &m, SampleWriter &w) { w.add(QByteArray::number(m.energyRejected)); });

    // The measured values, one family after the other in the table's order.
    for (const ValueFamily &vf : valueFamilies()) {
        out.family(vf.family, [&vf](const MeterState &m, SampleWriter &w) {
            if (!m.up)
                return;
            for (const ValueMember &member : vf.members) {
                const auto value = m.values.constFind(member.key);
                if (value == m.values.cend())
                    continue;
                if (const std::optional<QByteArray> text = exportedValue(*value, member))
                    w.add(*text, member.phaseLabel);
            }
        });
    }

    const auto ratio = [&](const char *name, const char *help, quint16 TransformerRatios::*field) {
        out.family({name, "gauge", help}, [&](const MeterState &m, SampleWriter &w) {
            if (m.up && m.ratios)
                w.add(QByteArray::number((*m.ratios).*field));
        });
    };
    ratio("tm8215c_current_transformer_ratio", "Current transformer ratio set in the meter.",
          &TransformerRatios::current);
    ratio("tm8215c_voltage_transformer_ratio", "Voltage transformer ratio set in the meter.",
          &TransformerRatios::voltage);
    out.family({"tm8215c_meter_info", "gauge", "The meter's identification; always 1."},
               [](const MeterState &m, SampleWriter &w) {
                   if (!m.up || !m.identity)
                       return;
                   const DeviceIdentity &id = *m.identity;
                   w.add("1", label("model", id.model) + label("software", id.software) +
                                  label("hardware", id.hardware) + label("protocol", id.protocol));
               });
    out.family({"tm8215c_check", "gauge",
                "Wiring check of the last complete cycle: 0 ok, 1 warning, 2 fault."},
               [](const MeterState &m, SampleWriter &w) {
                   if (!m.up)
                       return;
                   for (const CheckFinding &finding : m.checks)
                       w.add(QByteArray::number(int(finding.severity)), label("check", finding.id));
               });
    return out.text;
}
