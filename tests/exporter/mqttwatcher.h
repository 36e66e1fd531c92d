// A subscriber to the exporter's broker for a test: Debian's paho-mqtt (the
// client Home Assistant's side is written against) run by /usr/bin/python3
// through tests/exporter/mqttpeer.py, its messages gathered as they come.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QStringList>

#include <functional>

struct MqttReceived
{
    QString topic;
    QByteArray payload;
    bool retained = false;
    QJsonObject json() const; // the payload as a JSON object, empty when it is not one
};

class MqttWatcher
{
public:
    // Debian's python3 with paho-mqtt, or why it cannot be had.
    static QString missing();

    ~MqttWatcher();
    // A retained last will on the topic and the keepalive the broker judges
    // the connection by; before start().
    void setWill(const QString &topic, const QString &payload, int keepaliveSeconds);
    // Subscribes to the topic filters; true once subscribed.
    bool start(int port, const QStringList &filters, const QString &user = QString(),
               const QString &passwordFile = QString());
    // Waits, processing events, until the messages so far satisfy done.
    bool waitFor(const std::function<bool(const QList<MqttReceived> &)> &done, int timeoutMs);
    QList<MqttReceived> messages();
    // The newest message of each topic.
    QMap<QString, MqttReceived> latest();
    // The first message of each topic: the retained one, if there was one
    // when it subscribed.
    QMap<QString, MqttReceived> first();
    QString lastError() const { return error; }

    // Publishes one message (QoS 1) through a client of its own.
    static bool publish(int port, const QString &topic, const QString &payload,
                        const QString &user = QString(), const QString &passwordFile = QString());

private:
    void readLines();
    static QStringList peerArguments(int port, const QString &user, const QString &passwordFile);

    QStringList willArguments;
    QProcess process;
    QByteArray pending;
    QList<MqttReceived> received;
    bool subscribed = false;
    QString error;
};
