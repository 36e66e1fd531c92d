#include "mqttdiscovery.h"

#include "registermap/measuredquantity.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QJsonObject deviceBlock(const MqttMeterTopics &topics, const MeterState &state)
{
    QJsonObject device{
        {QStringLiteral("identifiers"), QJsonArray{topics.id}},
        {QStringLiteral("name"),
         QStringLiteral("TM8215C %1 #%2").arg(mqttLineId(state.line)).arg(state.address)},
    };
    if (state.identity) {
        const DeviceIdentity &id = *state.identity;
        const auto add = [&device](const char *key, const QString &value) {
            if (!value.isEmpty())
                device.insert(QLatin1String(key), value);
        };
        add("model", id.model);
        add("sw_version", id.software);
        add("hw_version", id.hardware);
    }
    return device;
}

// What every config of the meter shares: where its state is, when it is
// available (the exporter and the meter both online), which device it is.
QJsonObject commonConfig(const MqttSettings &settings, const MqttMeterTopics &topics,
                         const MeterState &state, const QString &version)
{
    return {
        {QStringLiteral("state_topic"), QString::fromUtf8(topics.state)},
        {QStringLiteral("availability"),
         QJsonArray{
             QJsonObject{{QStringLiteral("topic"),
                          QString::fromUtf8(mqttExporterAvailabilityTopic(settings.prefix))}},
             QJsonObject{{QStringLiteral("topic"), QString::fromUtf8(topics.availability)}}}},
        {QStringLiteral("availability_mode"), QStringLiteral("all")},
        {QStringLiteral("device"), deviceBlock(topics, state)},
        {QStringLiteral("origin"),
         QJsonObject{{QStringLiteral("name"), QStringLiteral("tm8215c-exporter")},
                     {QStringLiteral("sw_version"), version}}},
    };
}

QByteArray configTopic(const MqttSettings &settings, const MqttMeterTopics &topics,
                       const QString &objectId)
{
    return QStringLiteral("%1/sensor/%2/%3/config")
        .arg(settings.discoveryPrefix, topics.id, objectId)
        .toUtf8();
}

// The entity's name beside the device's: the energies by their English
// label ("Import Active Energy"), the rest by their key ("Phase A Voltage").
QString entityName(const MeasuredQuantity &q)
{
    return QLatin1String(q.kind == QuantityKind::Energy ? q.englishLabel : q.key);
}

// Where the sensor finds its number in the state. A state of a meter that
// refused its energy block has no "energy" key, and one whose counter could
// not be exported lacks that counter: the template then renders nothing,
// which Home Assistant ignores for a numeric sensor, keeping the counter it
// had. Unguarded, the missing key would be a template error logged at every
// state, and the missing counter a warning.
QString valueTemplate(const MeasuredQuantity &q)
{
    if (q.kind != QuantityKind::Energy)
        return QStringLiteral("{{ value_json.measurements.%1 }}").arg(QLatin1String(q.id));
    return QStringLiteral("{% if value_json.energy is defined and value_json.energy.%1 is defined "
                          "%}{{ value_json.energy.%1 }}{% endif %}")
        .arg(QLatin1String(q.id));
}

} // namespace

HomeAssistantClass homeAssistantClass(const MeasuredQuantity &q)
{
    switch (q.kind) {
    case QuantityKind::Current:
        return {"current", "A", "measurement"};
    case QuantityKind::PhaseVoltage:
    case QuantityKind::LineVoltage:
        return {"voltage", "V", "measurement"};
    case QuantityKind::ActivePower:
        return {"power", "W", "measurement"};
    case QuantityKind::ReactivePower:
        return {"reactive_power", "var", "measurement"};
    case QuantityKind::ApparentPower:
        return {"apparent_power", "VA", "measurement"};
    case QuantityKind::PowerFactor:
        return {"power_factor", "", "measurement"};
    case QuantityKind::Frequency:
        return {"frequency", "Hz", "measurement"};
    case QuantityKind::Energy:
        break;
    }
    const QLatin1String id(q.id);
    // The net values fall while more is exported than imported: a total,
    // not one that only grows, so that Home Assistant takes no fall for a
    // meter reset.
    const char *stateClass = id.startsWith(QLatin1String("net_")) ? "total" : "total_increasing";
    if (id.endsWith(QLatin1String("reactive_energy")))
        return {"reactive_energy", "kvarh", stateClass};
    // Home Assistant has no class for apparent energy.
    if (id == QLatin1String("apparent_energy"))
        return {"", "kVAh", stateClass};
    return {"energy", "kWh", stateClass};
}

QList<MqttMessage> discoveryConfigs(const MqttSettings &settings, const MeterState &state,
                                    const QString &version)
{
    const MqttMeterTopics topics = mqttMeterTopics(settings.prefix, state.line, state.address);
    const QJsonObject common = commonConfig(settings, topics, state, version);
    QList<MqttMessage> configs;
    for (const MeasuredQuantity &q : measuredQuantities()) {
        const QString id = QLatin1String(q.id);
        QJsonObject config = common;
        config.insert(QStringLiteral("name"), entityName(q));
        config.insert(QStringLiteral("unique_id"), topics.id + QLatin1Char('_') + id);
        config.insert(QStringLiteral("value_template"), valueTemplate(q));
        const HomeAssistantClass ha = homeAssistantClass(q);
        if (*ha.deviceClass)
            config.insert(QStringLiteral("device_class"), QLatin1String(ha.deviceClass));
        if (*ha.unit)
            config.insert(QStringLiteral("unit_of_measurement"), QLatin1String(ha.unit));
        config.insert(QStringLiteral("state_class"), QLatin1String(ha.stateClass));
        config.insert(QStringLiteral("suggested_display_precision"), decimalsOf(q));
        configs.append({configTopic(settings, topics, id),
                        QJsonDocument(config).toJson(QJsonDocument::Compact)});
    }
    QJsonObject check = common;
    check.insert(QStringLiteral("name"), QStringLiteral("Wiring check"));
    check.insert(QStringLiteral("unique_id"), topics.id + QStringLiteral("_wiring_check"));
    check.insert(QStringLiteral("entity_category"), QStringLiteral("diagnostic"));
    check.insert(QStringLiteral("icon"), QStringLiteral("mdi:sine-wave"));
    check.insert(QStringLiteral("value_template"), QStringLiteral("{{ value_json.check.worst }}"));
    check.insert(QStringLiteral("json_attributes_topic"), QString::fromUtf8(topics.state));
    check.insert(QStringLiteral("json_attributes_template"),
                 QStringLiteral("{{ {'findings': value_json.check.findings} | tojson }}"));
    configs.append({configTopic(settings, topics, QStringLiteral("wiring_check")),
                    QJsonDocument(check).toJson(QJsonDocument::Compact)});
    return configs;
}
