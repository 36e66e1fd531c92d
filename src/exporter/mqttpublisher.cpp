#include "mqttpublisher.h"

#include "mqttclient.h"
#include "mqttdiscovery.h"
#include "terminal/terminaloutput.h"

#include <QCoreApplication>

namespace {

// A discovery config per quantity and the wiring check, the state and the
// availability: what one meter may have in the library's queue at once.
constexpr int MessagesPerMeter = 42;

bool sameIdentity(const std::optional<DeviceIdentity> &a, const std::optional<DeviceIdentity> &b)
{
    if (!a || !b)
        return !a && !b;
    return a->model == b->model && a->software == b->software && a->hardware == b->hardware &&
           a->protocol == b->protocol;
}

} // namespace

MqttPublisher::MqttPublisher(const MqttSettings &mqttSettings, int meterCount, QObject *parent)
    : QObject(parent), settings(mqttSettings),
      availabilityTopic(mqttExporterAvailabilityTopic(mqttSettings.prefix))
{
    MqttClient::Session session{availabilityTopic, MqttOffline, {availabilityTopic}};
    if (!settings.discoveryPrefix.isEmpty() && !settings.statusTopic.isEmpty())
        session.subscriptions << settings.statusTopic.toUtf8();
    client = new MqttClient(settings, session, this);
    // Room for everything sent again at a reconnection, twice over; beyond
    // it the socket is stuck and states wait in their slot instead.
    client->setBacklogLimit(2 * MessagesPerMeter * qMax(1, meterCount) + 64);
    connect(
        client, &MqttClient::journal, this,
        [this](const QString &text) {
            printError(QStringLiteral("MQTT %1: %2").arg(settings.url(), text));
        },
        Qt::QueuedConnection);
    connect(client, &MqttClient::connected, this, &MqttPublisher::publishAll, Qt::QueuedConnection);
    connect(client, &MqttClient::messageArrived, this, &MqttPublisher::brokerMessage,
            Qt::QueuedConnection);
}

MqttPublisher::~MqttPublisher()
{
    stop();
}

QString MqttPublisher::problem() const
{
    return client->problem();
}

void MqttPublisher::start()
{
    client->start();
}

void MqttPublisher::stop()
{
    stopped = true;
    client->stop(availabilityTopic, MqttOffline);
}

bool MqttPublisher::isConnected() const
{
    return client->isConnected();
}

void MqttPublisher::publishMeter(const MeterState &state)
{
    const auto key = qMakePair(state.line, state.address);
    auto it = meters.find(key);
    if (it == meters.end()) {
        Meter meter;
        meter.topics = mqttMeterTopics(settings.prefix, state.line, state.address);
        it = meters.insert(key, meter);
    }
    Meter &meter = *it;
    if (state.up) {
        if (!settings.discoveryPrefix.isEmpty() &&
            (meter.configs.isEmpty() || !sameIdentity(meter.configIdentity, state.identity))) {
            meter.configs =
                discoveryConfigs(settings, state, QCoreApplication::applicationVersion());
            meter.configIdentity = state.identity;
            publishConfigs(meter);
        }
        if (meter.statePending)
            ++dropped; // a newer one takes its place
        meter.state = mqttStatePayload(state);
        meter.statePending = true;
        sendState(meter);
    }
    const QByteArray availability = state.up ? MqttOnline : MqttOffline;
    if (availability != meter.availability) {
        meter.availability = availability;
        client->publish(meter.topics.availability, availability);
    }
}

void MqttPublisher::sendState(Meter &meter)
{
    if (client->publish(meter.topics.state, meter.state, MqttClient::Priority::Shed))
        meter.statePending = false;
}

void MqttPublisher::publishConfigs(const Meter &meter)
{
    for (const MqttMessage &config : meter.configs)
        client->publish(config.topic, config.payload);
}

void MqttPublisher::publishAll()
{
    // A restarted broker without persistence has forgotten every retained
    // message: all of them again. The exporter's availability first and
    // each meter's before its state, so that neither waits behind a state
    // the broker may not take.
    client->publish(availabilityTopic, MqttOnline);
    for (Meter &meter : meters) {
        publishConfigs(meter);
        if (!meter.availability.isEmpty())
            client->publish(meter.topics.availability, meter.availability);
        if (!meter.state.isEmpty()) {
            meter.statePending = true;
            sendState(meter);
        }
    }
}

void MqttPublisher::brokerMessage(const QByteArray &topic, const QByteArray &payload, bool retained)
{
    // "offline" said over this exporter while it is connected: the last will
    // of a session of an earlier run that the broker has only now given up
    // on. A retained one comes at the subscription, before the "online" of
    // this connection; the farewell at stop() is its own.
    if (topic == availabilityTopic) {
        if (payload == MqttOffline && !retained && !stopped)
            client->publish(availabilityTopic, MqttOnline);
        return;
    }
    // Home Assistant forgets configs it was given before it (re)started.
    if (topic == settings.statusTopic.toUtf8() && payload == MqttOnline)
        for (const Meter &meter : qAsConst(meters))
            publishConfigs(meter);
}

QByteArray MqttPublisher::metricsText() const
{
    return "# HELP tm8215c_mqtt_connected 1 while the exporter is connected to the MQTT broker.\n"
           "# TYPE tm8215c_mqtt_connected gauge\n"
           "tm8215c_mqtt_connected " +
           QByteArray(isConnected() ? "1" : "0") +
           "\n# HELP tm8215c_mqtt_dropped_total Meter states not sent to the MQTT broker because "
           "it was away or behind; a newer state of the same meter took their place.\n"
           "# TYPE tm8215c_mqtt_dropped_total counter\n"
           "tm8215c_mqtt_dropped_total " +
           QByteArray::number(dropped.load()) + '\n';
}
