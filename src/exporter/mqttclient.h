// The exporter's connection to an MQTT broker on libmosquitto, driven by a
// network thread of its own: publishing only hands a message to the library
// and never waits on the broker. A lost or refused connection is tried again
// with a growing pause; the last will says the exporter is gone.
#pragma once

#include "mqttsettings.h"

#include <QByteArray>
#include <QObject>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

struct mosquitto;
struct mosquitto_message;

class MqttClient : public QObject
{
    Q_OBJECT

public:
    explicit MqttClient(const MqttSettings &settings, QObject *parent = nullptr);
    ~MqttClient() override; // stops
    MqttClient(const MqttClient &) = delete;
    MqttClient &operator=(const MqttClient &) = delete;

    // Starts the network thread. The will (retained) is published by the
    // broker when the connection ends without a goodbye; subscription, when
    // not empty, is subscribed to at every connection.
    void start(const QByteArray &willTopic, const QByteArray &willPayload,
               const QByteArray &subscription);
    // Publishes the farewell (retained) when connected and waits briefly for
    // it to leave, then disconnects and ends the thread.
    void stop(const QByteArray &topic, const QByteArray &payload);

    enum class Priority {
        Always, // bounded by the caller: sent whenever connected
        Shed    // refused while too much is still unsent
    };
    // Hands a retained message to the library; false when it cannot go now
    // (no connection, or a Shed message while the socket is backed up).
    bool publish(const QByteArray &topic, const QByteArray &payload,
                 Priority priority = Priority::Always);
    bool isConnected() const { return online; }
    // How many messages may wait unsent before Shed ones are refused.
    void setBacklogLimit(int messages) { backlogLimit = messages; }

    // The pause before the first retry and its upper bound.
    static constexpr int FirstRetrySeconds = 1;
    static constexpr int LongestRetrySeconds = 60;

signals:
    // Emitted from the network thread; connect with a queued connection.
    void connected();
    void messageArrived(const QByteArray &topic, const QByteArray &payload);
    // A lost or refused connection, once per change of reason.
    void trouble(const QString &reason);

private:
    void run();
    void report(const QString &reason);
    static void onConnect(mosquitto *, void *self, int rc);
    static void onDisconnect(mosquitto *, void *self, int rc);
    static void onPublish(mosquitto *, void *self, int mid);
    static void onMessage(mosquitto *, void *self, const mosquitto_message *message);

    MqttSettings settings;
    QByteArray subscription;
    mosquitto *handle = nullptr;
    std::thread thread;
    std::atomic<bool> stopping{false};
    std::atomic<bool> online{false};
    std::atomic<int> unsent{0};
    std::atomic<int> backlogLimit{1000};
    std::mutex pauseMutex;
    std::condition_variable pause;
    // Touched by the network thread only.
    QString lastReason;
    bool refused = false;
};
