// The exporter's connection to an MQTT broker on libmosquitto, driven by a
// network thread of its own: publishing only hands a message to the library
// and never waits on the broker. It speaks MQTT 5, whose broker says how large
// a packet it takes, and MQTT 3.1.1 to a broker that knows no other. A lost or
// refused connection is tried again with a pause that grows until a
// connection has stayed up; the last will says the exporter is gone.
#pragma once

#include "mqttsettings.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSet>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

struct mosquitto;
struct mosquitto_message;
typedef struct mqtt5__property mosquitto_property;

class MqttClient : public QObject
{
    Q_OBJECT

public:
    struct Session
    {
        // Published (retained) by the broker when the connection ends
        // without a goodbye.
        QByteArray willTopic;
        QByteArray willPayload;
        // Subscribed to at every connection.
        QList<QByteArray> subscriptions;
    };

    MqttClient(const MqttSettings &settings, const Session &session, QObject *parent = nullptr);
    ~MqttClient() override; // stops
    MqttClient(const MqttClient &) = delete;
    MqttClient &operator=(const MqttClient &) = delete;

    // Why the library would not take the settings (TLS, the credentials, the
    // will), or empty. A client with a problem never connects: not in plain
    // text where TLS was asked for, not anonymously where a user was given.
    QString problem() const { return setupProblem; }

    // Starts the network thread, unless there is a problem.
    void start();
    // Publishes the farewell (retained) when connected and waits briefly for
    // it to leave, then disconnects and ends the thread.
    void stop(const QByteArray &topic, const QByteArray &payload);

    enum class Priority {
        Always, // bounded by the caller: sent whenever connected
        Shed    // refused while too much is still unsent
    };
    // Hands a retained message to the library; false when it cannot go now
    // (no connection, or a Shed message while the socket is backed up) or
    // at all (larger than the broker takes, said once per connection).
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
    void messageArrived(const QByteArray &topic, const QByteArray &payload, bool retained);
    // A line for the journal: connected, why not, a message the broker will
    // not take. Each is said once until a connection has stayed up a
    // keepalive period, so that a broker that keeps dropping the connection
    // fills no journal.
    void journal(const QString &text);

private:
    using Clock = std::chrono::steady_clock;

    void setUp(const Session &session);
    void run();
    // One connection from its attempt to its end, said in the journal; false
    // when the next attempt is to come at once.
    bool connectOnce(int &retrySeconds);
    void settled(int &retrySeconds);
    bool fallBackToMqtt311(int rc, bool wasOnline);
    void sayOnce(const QString &text);
    void sayOversize(const QByteArray &topic, int payloadBytes);
    static void onConnect(mosquitto *, void *self, int rc, int flags,
                          const mosquitto_property *properties);
    static void onDisconnect(mosquitto *, void *self, int rc, const mosquitto_property *);
    static void onPublish(mosquitto *, void *self, int mid);
    static void onMessage(mosquitto *, void *self, const mosquitto_message *message);

    MqttSettings settings;
    QList<QByteArray> subscriptions;
    QString setupProblem;
    mosquitto *handle = nullptr;
    std::thread thread;
    std::atomic<bool> stopping{false};
    std::atomic<bool> online{false};
    std::atomic<int> unsent{0};
    std::atomic<int> backlogLimit{1000};
    // The broker's largest packet (MQTT 5 tells it), 0 when not known.
    std::atomic<quint32> packetLimit{0};
    std::atomic<bool> oversizeSaid{false};
    std::mutex pauseMutex;
    std::condition_variable pause;
    // Touched by the network thread only.
    bool mqtt5 = true;
    bool refused = false;
    bool mqtt5Refused = false;
    QString brokerReason; // the reason an MQTT 5 broker gave for ending the connection
    Clock::time_point connectedAt;
    QSet<QString> said;
    bool connectedSaidLast = false;
};
