#include "mqttclient.h"

#include "mqttmessages.h"

#include <QFile>
#include <QSysInfo>

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <cerrno>
#include <cstring>

namespace {

// How long a round of the network loop may wait for the socket: also how
// soon the thread sees that it is to stop.
constexpr int LoopWaitMs = 250;
constexpr int FarewellWaitMs = 2000;

std::once_flag libraryReady;

QString connectedText()
{
    return QStringLiteral("connected");
}

QString retrying(const QString &reason)
{
    return QStringLiteral("%1; trying again in up to %2 s")
        .arg(reason)
        .arg(MqttClient::LongestRetrySeconds);
}

QString libraryText(int rc, int savedErrno)
{
    return rc == MOSQ_ERR_ERRNO ? QString::fromLocal8Bit(std::strerror(savedErrno))
                                : QString::fromUtf8(mosquitto_strerror(rc));
}

// A refusal in MQTT 3.1.1's words where MQTT 5 has a reason that means the
// same, so that the journal reads alike whichever was spoken.
QString refusalText(int rc, bool mqtt5)
{
    if (mqtt5) {
        switch (rc) {
        case MQTT_RC_UNSUPPORTED_PROTOCOL_VERSION:
            rc = CONNACK_REFUSED_PROTOCOL_VERSION;
            break;
        case MQTT_RC_CLIENTID_NOT_VALID:
            rc = CONNACK_REFUSED_IDENTIFIER_REJECTED;
            break;
        case MQTT_RC_SERVER_UNAVAILABLE:
        case MQTT_RC_SERVER_BUSY:
            rc = CONNACK_REFUSED_SERVER_UNAVAILABLE;
            break;
        case MQTT_RC_BAD_USERNAME_OR_PASSWORD:
            rc = CONNACK_REFUSED_BAD_USERNAME_PASSWORD;
            break;
        case MQTT_RC_NOT_AUTHORIZED:
            rc = CONNACK_REFUSED_NOT_AUTHORIZED;
            break;
        default:
            return QString::fromUtf8(mosquitto_reason_string(rc));
        }
    }
    return QString::fromUtf8(mosquitto_connack_string(rc));
}

// The bytes a retained QoS 0 PUBLISH without properties takes in MQTT 5.
qint64 packetBytes(int topicBytes, int payloadBytes)
{
    const qint64 remaining = 2 + qint64(topicBytes) + payloadBytes + 1;
    int lengthBytes = 1;
    for (qint64 rest = remaining / 128; rest > 0; rest /= 128)
        ++lengthBytes;
    return 1 + lengthBytes + remaining;
}

} // namespace

MqttClient::MqttClient(const MqttSettings &mqttSettings, const Session &session, QObject *parent)
    : QObject(parent), settings(mqttSettings), subscriptions(session.subscriptions)
{
    std::call_once(libraryReady, [] { mosquitto_lib_init(); });
    handle = mosquitto_new(mqttClientId(settings.prefix, QSysInfo::machineHostName()).constData(),
                           true, this);
    if (!handle) {
        setupProblem = QStringLiteral("libmosquitto cannot make a client: %1")
                           .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    setUp(session);
}

void MqttClient::setUp(const Session &session)
{
    // Publishing from the polling thread only queues; this thread writes.
    mosquitto_threaded_set(handle, true);
    mosquitto_connect_v5_callback_set(handle, &MqttClient::onConnect);
    mosquitto_disconnect_v5_callback_set(handle, &MqttClient::onDisconnect);
    mosquitto_publish_callback_set(handle, &MqttClient::onPublish);
    mosquitto_message_callback_set(handle, &MqttClient::onMessage);
    // The first refusal is the one to say; the client then stays unstarted.
    const auto check = [this](int rc, const QString &what) {
        if (rc != MOSQ_ERR_SUCCESS && setupProblem.isEmpty())
            setupProblem = QStringLiteral("%1: %2").arg(what, libraryText(rc, errno));
    };
    check(mosquitto_int_option(handle, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5),
          QStringLiteral("cannot speak MQTT 5"));
    if (!settings.user.isEmpty()) {
        const QByteArray password = settings.password.toUtf8();
        check(mosquitto_username_pw_set(handle, settings.user.toUtf8().constData(),
                                        password.isEmpty() ? nullptr : password.constData()),
              QStringLiteral("cannot use the user name or password (--mqtt-user, "
                             "--mqtt-password-file)"));
    }
    if (settings.tls) {
        // The library opens the file itself: its name in the file system's encoding.
        const QByteArray caFile = QFile::encodeName(settings.caFile);
        check(mosquitto_tls_set(handle, caFile.isEmpty() ? nullptr : caFile.constData(),
                                caFile.isEmpty() ? "/etc/ssl/certs" : nullptr, nullptr, nullptr,
                                nullptr),
              QStringLiteral("cannot set up TLS (mqtts://, --mqtt-ca)"));
    }
    check(
        mosquitto_will_set(handle, session.willTopic.constData(), session.willPayload.size(),
                           session.willPayload.constData(), 1, true),
        QStringLiteral("cannot set the last will on %1").arg(QString::fromUtf8(session.willTopic)));
}

MqttClient::~MqttClient()
{
    stop({}, {});
    if (handle)
        mosquitto_destroy(handle);
}

void MqttClient::start()
{
    if (handle && setupProblem.isEmpty() && !thread.joinable())
        thread = std::thread([this] { run(); });
}

void MqttClient::stop(const QByteArray &topic, const QByteArray &payload)
{
    if (!thread.joinable())
        return;
    if (!topic.isEmpty() && publish(topic, payload)) {
        const auto until = Clock::now() + std::chrono::milliseconds(FarewellWaitMs);
        while (online && unsent > 0 && Clock::now() < until)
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
    const int rc = mosquitto_publish(handle, nullptr, topic.constData(), payload.size(),
                                     payload.constData(), 0, true);
    if (rc == MOSQ_ERR_SUCCESS)
        return true;
    --unsent;
    if (rc == MOSQ_ERR_OVERSIZE_PACKET)
        sayOversize(topic, payload.size());
    return false;
}

void MqttClient::sayOversize(const QByteArray &topic, int payloadBytes)
{
    // From the publishing thread, once per connection: the same messages
    // come again at every cycle.
    if (oversizeSaid.exchange(true))
        return;
    emit journal(QStringLiteral("the broker takes packets of up to %1 bytes: %2 (%3 bytes) is not "
                                "sent, nor any other as large (said once per connection)")
                     .arg(packetLimit.load())
                     .arg(QString::fromUtf8(topic))
                     .arg(packetBytes(topic.size(), payloadBytes)));
}

void MqttClient::run()
{
    int retrySeconds = FirstRetrySeconds;
    while (!stopping) {
        if (!connectOnce(retrySeconds) || stopping)
            continue;
        std::unique_lock<std::mutex> lock(pauseMutex);
        pause.wait_for(lock, std::chrono::seconds(retrySeconds), [this] { return bool(stopping); });
        retrySeconds = qMin(retrySeconds * 2, LongestRetrySeconds);
    }
    mosquitto_disconnect(handle);
}

bool MqttClient::connectOnce(int &retrySeconds)
{
    // Not mosquitto_loop_forever: it gives up for good on a failed name
    // lookup or TLS handshake, its pause cannot be cut short, and it would
    // start short again after any connection, however brief.
    refused = false;
    mqtt5Refused = false;
    brokerReason.clear();
    int rc = mosquitto_connect_async(handle, settings.host.toUtf8().constData(), settings.port,
                                     settings.keepaliveSeconds);
    bool wasOnline = false;
    bool stayedUp = false;
    if (rc == MOSQ_ERR_SUCCESS) {
        while (!stopping && (rc = mosquitto_loop(handle, LoopWaitMs, 1)) == MOSQ_ERR_SUCCESS) {
            wasOnline = wasOnline || online;
            if (online && !stayedUp &&
                Clock::now() - connectedAt >= std::chrono::seconds(settings.keepaliveSeconds)) {
                stayedUp = true;
                settled(retrySeconds);
            }
        }
    }
    const int lostErrno = errno;
    online = false;
    unsent = 0; // what was queued went with the connection
    if (stopping)
        return true;
    if (fallBackToMqtt311(rc, wasOnline))
        return false;
    if (refused) // said as it came
        return true;
    if (!brokerReason.isEmpty())
        sayOnce(retrying(QStringLiteral("the broker ended the connection: ") + brokerReason));
    else
        sayOnce(retrying(
            (wasOnline ? QStringLiteral("lost the broker: ") : QStringLiteral("cannot connect: ")) +
            libraryText(rc, lostErrno)));
    return true;
}

void MqttClient::settled(int &retrySeconds)
{
    // A connection that stayed up a keepalive period: the broker takes what
    // is sent. Only now does the pause start short again, and may what was
    // said before be said again.
    retrySeconds = FirstRetrySeconds;
    said.clear();
    if (!connectedSaidLast)
        sayOnce(connectedText());
}

bool MqttClient::fallBackToMqtt311(int rc, bool wasOnline)
{
    // A broker of MQTT 3.1.1 alone answers an MQTT 5 CONNECT with "unacceptable
    // protocol version", which the library reads as that or, in the older
    // form, as a malformed or wrong packet.
    const bool notMqtt5 =
        mqtt5Refused || (!refused && (rc == MOSQ_ERR_PROTOCOL || rc == MOSQ_ERR_MALFORMED_PACKET));
    if (!mqtt5 || wasOnline || !notMqtt5)
        return false;
    mqtt5 = false;
    mosquitto_int_option(handle, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    sayOnce(QStringLiteral("the broker does not speak MQTT 5; MQTT 3.1.1 from now on"));
    return true;
}

void MqttClient::sayOnce(const QString &text)
{
    if (said.contains(text))
        return;
    said.insert(text);
    connectedSaidLast = text == connectedText();
    emit journal(text);
}

void MqttClient::onConnect(mosquitto *, void *self, int rc, int,
                           const mosquitto_property *properties)
{
    auto *client = static_cast<MqttClient *>(self);
    if (rc != 0) {
        client->refused = true;
        if (client->mqtt5 && rc == MQTT_RC_UNSUPPORTED_PROTOCOL_VERSION)
            client->mqtt5Refused = true;
        else
            client->sayOnce(retrying(QStringLiteral("the broker refused the connection: %1")
                                         .arg(refusalText(rc, client->mqtt5))));
        return;
    }
    uint32_t limit = 0;
    mosquitto_property_read_int32(properties, MQTT_PROP_MAXIMUM_PACKET_SIZE, &limit, false);
    client->packetLimit = limit;
    client->oversizeSaid = false;
    client->connectedAt = Clock::now();
    for (const QByteArray &subscription : qAsConst(client->subscriptions))
        mosquitto_subscribe(client->handle, nullptr, subscription.constData(), 0);
    client->online = true;
    client->sayOnce(connectedText());
    emit client->connected();
}

void MqttClient::onDisconnect(mosquitto *, void *self, int rc, const mosquitto_property *)
{
    auto *client = static_cast<MqttClient *>(self);
    client->online = false;
    // MQTT 5: the broker's own reason, such as another client having taken
    // over the session, rather than a bare lost connection.
    if (rc >= 0x80)
        client->brokerReason = QString::fromUtf8(mosquitto_reason_string(rc));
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
        QByteArray(static_cast<const char *>(message->payload), message->payloadlen),
        message->retain);
}
