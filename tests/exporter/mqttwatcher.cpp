/*
 * Runs the peer script under the system python3 and reads its stdout, one JSON object per line,
 * into a subscribed flag, an error text or a list of received messages. start() launches the watch
 * command with whatever setWill() stored, then polls readLines() until the peer reports back;
 * waitFor(), messages(), latest() and first() each call readLines() again, so messages are
 * gathered only while one of them runs. publish() needs no watcher: it runs a short-lived peer of
 * its own.
 */
#include "mqttwatcher.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QMap>
#include <QtTest>

namespace {

const char *const Python = "/usr/bin/python3";

} // namespace

QJsonObject MqttReceived::json() const
{
    return QJsonDocument::fromJson(payload).object();
}

QString MqttWatcher::missing()
{
    // Checks the exact interpreter path first, then that it can import paho.mqtt within ten
    // seconds; an empty string means both are there.
    if (!QFileInfo(QLatin1String(Python)).isExecutable())
        return QStringLiteral("Debian's /usr/bin/python3 is not installed");
    QProcess probe;
    probe.start(QLatin1String(Python), {QStringLiteral("-c"), QStringLiteral("import paho.mqtt")});
    if (!probe.waitForFinished(10000) || probe.exitCode() != 0)
        return QStringLiteral("Debian's python3-paho-mqtt is not installed (scripts/deps.sh "
                              "installs it)");
    return QString();
}

QStringList MqttWatcher::peerArguments(int port, const QString &user, const QString &passwordFile)
{
    QStringList arguments{QStringLiteral(TM8215C_MQTT_PEER), QStringLiteral("--port"),
                          QString::number(port)};
    if (!user.isEmpty())
        arguments << QStringLiteral("--user") << user << QStringLiteral("--password-file")
                  << passwordFile;
    return arguments;
}

MqttWatcher::~MqttWatcher()
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.closeWriteChannel(); // it ends when its stdin closes
    // Three seconds for the peer to end by itself, then a kill and another wait, so no running
    // child is left when the QProcess member goes.
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

void MqttWatcher::setWill(const QString &topic, const QString &payload, int keepaliveSeconds)
{
    // Only stored here; start() puts these arguments before the watch command, so a call after
    // start() does not reach the running peer.
    willArguments =
        QStringList{QStringLiteral("--will-topic"),   topic,
                    QStringLiteral("--will-payload"), payload,
                    QStringLiteral("--keepalive"),    QString::number(keepaliveSeconds)};
}

bool MqttWatcher::start(int port, const QStringList &filters, const QString &user,
                        const QString &passwordFile)
{
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QLatin1String(Python), peerArguments(port, user, passwordFile) + willArguments +
                                             QStringList{QStringLiteral("watch")} + filters);
    if (!process.waitForStarted(10000)) {
        error = process.errorString();
        return false;
    }
    // Polls for up to ten seconds, processing events, until the peer reports it subscribed,
    // reports an error or exits; the second test keeps an errored or exited peer from counting as
    // started, and an exit without an error line gets a generic message.
    if (!QTest::qWaitFor(
            [this] {
                readLines();
                return subscribed || !error.isEmpty() || process.state() == QProcess::NotRunning;
            },
            10000) ||
        !subscribed) {
        if (error.isEmpty())
            error = QStringLiteral("the subscriber did not subscribe");
        return false;
    }
    return true;
}

void MqttWatcher::readLines()
{
    // Output builds up across calls, so a line split between two reads is parsed only once its
    // newline has come; what follows the last newline waits in pending.
    pending += process.readAllStandardOutput();
    int end;
    while ((end = pending.indexOf('\n')) >= 0) {
        const QJsonObject line = QJsonDocument::fromJson(pending.left(end)).object();
        pending.remove(0, end + 1);
        // Each line is told apart by its keys: the subscribe acknowledgement, an error text, or a
        // message whose payload comes as a JSON string and is kept as its UTF-8 bytes.
        if (line.contains(QLatin1String("subscribed")))
            subscribed = true;
        else if (line.contains(QLatin1String("error")))
            error = line.value(QLatin1String("error")).toString();
        else
            received.append({line.value(QLatin1String("topic")).toString(),
                             line.value(QLatin1String("payload")).toString().toUtf8(),
                             line.value(QLatin1String("retain")).toBool()});
    }
}

bool MqttWatcher::waitFor(const std::function<bool(const QList<MqttReceived> &)> &done,
                          int timeoutMs)
{
    return QTest::qWaitFor(
        [&] {
            readLines();
            return done(received);
        },
        timeoutMs);
}

QList<MqttReceived> MqttWatcher::messages()
{
    readLines();
    return received;
}

QMap<QString, MqttReceived> MqttWatcher::latest()
{
    QMap<QString, MqttReceived> newest;
    // insert() replaces an earlier entry of the same topic, so the last message in arrival order
    // wins.
    for (const MqttReceived &m : messages())
        newest.insert(m.topic, m);
    return newest;
}

QMap<QString, MqttReceived> MqttWatcher::first()
{
    QMap<QString, MqttReceived> earliest;
    for (const MqttReceived &m : messages())
        if (!earliest.contains(m.topic))
            earliest.insert(m.topic, m);
    return earliest;
}

bool MqttWatcher::publish(int port, const QString &topic, const QString &payload,
                          const QString &user, const QString &passwordFile)
{
    // A separate peer with its own connection; true only if it exits normally with code 0 within
    // ten seconds.
    QProcess peer;
    peer.setProcessChannelMode(QProcess::ForwardedChannels);
    peer.start(QLatin1String(Python), peerArguments(port, user, passwordFile) +
                                          QStringList{QStringLiteral("publish"), topic, payload});
    return peer.waitForFinished(10000) && peer.exitStatus() == QProcess::NormalExit &&
           peer.exitCode() == 0;
}
