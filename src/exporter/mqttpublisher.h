// The meters on MQTT: each complete cycle as one retained JSON state, each
// meter's availability, Home Assistant's discovery configs, all sent again
// when the broker or Home Assistant comes back, and the exporter's "online"
// said again over a stale last will. While the broker is away a meter keeps
// only its newest state (the older ones are dropped and counted), so memory
// stays bounded and polling never waits.
#pragma once

#include "meterstate.h"
#include "mqttmessages.h"
#include "mqttsettings.h"

#include <QMap>
#include <QObject>
#include <QPair>

#include <atomic>
#include <optional>

class MqttClient;

class MqttPublisher : public QObject
{
    Q_OBJECT

public:
    // meters: how many the exporter polls, which bounds what may wait unsent.
    MqttPublisher(const MqttSettings &settings, int meters, QObject *parent = nullptr);
    ~MqttPublisher() override;

    // Why the MQTT library would not take the settings, or empty; the
    // exporter then does not start.
    QString problem() const;
    void start();
    // Says "offline" for the exporter and disconnects.
    void stop();

    // A meter's state after a cycle (complete, or failed: then it is offline).
    void publishMeter(const MeterState &state);

    quint64 droppedStates() const { return dropped; }
    bool isConnected() const;
    // The exporter-wide MQTT figures in the Prometheus text format.
    QByteArray metricsText() const;

private:
    struct Meter
    {
        MqttMeterTopics topics;
        QByteArray availability;
        QList<MqttMessage> configs;
        // The identification the configs were built with: they are built
        // again only when it changes, not at every cycle.
        std::optional<DeviceIdentity> configIdentity;
        QByteArray state;
        bool statePending = false; // newer than what the broker has
    };

    void publishAll();
    void publishConfigs(const Meter &meter);
    void sendState(Meter &meter);
    void brokerMessage(const QByteArray &topic, const QByteArray &payload, bool retained);

    MqttSettings settings;
    const QByteArray availabilityTopic; // the exporter's own, its last will's
    MqttClient *client = nullptr;
    bool stopped = false;
    QMap<QPair<QString, int>, Meter> meters;
    std::atomic<quint64> dropped{0};
};
