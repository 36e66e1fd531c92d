#include "mqttclient.h"

#include <QSysInfo>

#include <mosquitto.h>

#include <chrono>
#include <cstring>

#include <unistd.h>

namespace {

// How long a round of the network loop may wait for the socket: also how
// soon the thread sees that it is to stop.
constexpr int LoopWaitMs = 250;
constexpr int FarewellWaitMs = 2000;

std::once_flag libraryReady;

QByteArray clientId()
{
    // Unique per process, so that two exporters never push each other off.
    return QStringLiteral("tm8215c-exporter-%1-%2")
        .arg(QSysInfo::machineHostName())
        .arg(::getpid())
        .left(100)
        .toUtf8();
}

} // namespace

MqttClient::MqttClient(const MqttSettings &mqttSettings, QObject *parent)
    : QObject(parent), settings(mqttSettings)
{
    std::call_once(libraryReady, [] { mosquitto_lib_init(); });
    handle = mosquitto_new(clientId().constData(), true, this);
    // Publishing from the polling thread only queues; this thread writes.
    mosquitto_threaded_set(handle, true);
    mosquitto_connect_callback_set(handle, &MqttClient::onConnect);
    mosquitto_disconnect_callback_set(handle, &MqttClient::onDisconnect);
    mosquitto_publish_callback_set(handle, &MqttClient::onPublish);
    mosquitto_message_callback_set(handle, &MqttClient::onMessage);
    if (!settings.user.isEmpty())
        mosquitto_username_pw_set(
            handle, settings.user.toUtf8().constData(),
            settings.password.isEmpty() ? nullptr : settings.password.toUtf8().constData());
    if (settings.tls)
        mosquitto_tls_set(
            handle, settings.caFile.isEmpty() ? nullptr : settings.caFile.toUtf8().constData(),
            settings.caFile.isEmpty() ? "/etc/ssl/certs" : nullptr, nullptr, nullptr, nullptr);
}

MqttClient::~MqttClient()
{
    stop({}, {});
    mosquitto_destroy(handle);
}

void MqttClient::start(const QByteArray &willTopic, const QByteArray &willPayload,
                       const QByteArray &subscribeTo)
{
    subscription = subscribeTo;
    mosquitto_will_set(handle, willTopic.constData(), willPayload.size(), willPayload.constData(),
                       1, true);
    thread = std::thread([this] { run(); });
}

void MqttClient::stop(const QByteArray &topic, const QByteArray &payload)
{
    if (!thread.joinable())
        return;
    if (!topic.isEmpty() && publish(topic, payload)) {
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(FarewellWaitMs);
        while (online && unsent > 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    stopping = true;
    mosquitto_disconnect(handle);
    {
        std::lock_guard<std::mutex> lock(pauseMutex);
        pause.notify_all();
    }
    thread.join();
}

bool MqttClient::publish(const QByteArray &topic, const QByteArray &payload, Priority priority)
{
    if (!online || (priority == Priority::Shed && unsent >= backlogLimit))
        return false;
    ++unsent; // before: the write may be done before publish returns
    if (mosquitto_publish(handle, nullptr, topic.constData(), payload.size(), payload.constData(),
                          0, true) != MOSQ_ERR_SUCCESS) {
        --unsent;
        return false;
    }
    return true;
}

void MqttClient::run()
{
    int retrySeconds = FirstRetrySeconds;
    const QByteArray host = settings.host.toUtf8();
    while (!stopping) {
        // Not mosquitto_loop_forever: it gives up for good on a failed name
        // lookup or TLS handshake, and its pause cannot be cut short.
        refused = false;
        int rc = mosquitto_connect_async(handle, host.constData(), settings.port,
                                         settings.keepaliveSeconds);
        bool wasOnline = false;
        if (rc == MOSQ_ERR_SUCCESS) {
            while (!stopping && (rc = mosquitto_loop(handle, LoopWaitMs, 1)) == MOSQ_ERR_SUCCESS)
                wasOnline = wasOnline || online;
        }
        const int lostErrno = errno;
        online = false;
        unsent = 0; // what was queued went with the connection
        if (stopping)
            break;
        if (wasOnline)
            retrySeconds = FirstRetrySeconds;
        if (!refused)
            report((wasOnline ? QStringLiteral("lost the broker: ")
                              : QStringLiteral("cannot connect: ")) +
                   (rc == MOSQ_ERR_ERRNO ? QString::fromLocal8Bit(std::strerror(lostErrno))
                                         : QString::fromUtf8(mosquitto_strerror(rc))));
        std::unique_lock<std::mutex> lock(pauseMutex);
        pause.wait_for(lock, std::chrono::seconds(retrySeconds), [this] { return bool(stopping); });
        retrySeconds = qMin(retrySeconds * 2, LongestRetrySeconds);
    }
    mosquitto_disconnect(handle);
}

void MqttClient::report(const QString &reason)
{
    if (reason == lastReason)
        return;
    lastReason = reason;
    emit trouble(reason);
}

void MqttClient::onConnect(mosquitto *, void *self, int rc)
{
    auto *client = static_cast<MqttClient *>(self);
    if (rc != 0) {
        client->refused = true;
        client->report(QStringLiteral("the broker refused the connection: %1")
                           .arg(QString::fromUtf8(mosquitto_connack_string(rc))));
        return;
    }
    client->lastReason.clear();
    if (!client->subscription.isEmpty())
        mosquitto_subscribe(client->handle, nullptr, client->subscription.constData(), 0);
    client->online = true;
    emit client->connected();
}

void MqttClient::onDisconnect(mosquitto *, void *self, int)
{
    static_cast<MqttClient *>(self)->online = false;
}

void MqttClient::onPublish(mosquitto *, void *self, int)
{
    auto *client = static_cast<MqttClient *>(self);
    int unsent = client->unsent;
    while (unsent > 0 && !client->unsent.compare_exchange_weak(unsent, unsent - 1)) {
    }
}

void MqttClient::onMessage(mosquitto *, void *self, const mosquitto_message *message)
{
    emit static_cast<MqttClient *>(self)->messageArrived(
        QByteArray(message->topic),
        QByteArray(static_cast<const char *>(message->payload), message->payloadlen));
}
