// Where and how the exporter publishes to an MQTT broker, as its command line
// gives it: --mqtt URL and the options that go with it.
#pragma once

#include <QCommandLineOption>
#include <QList>
#include <QString>

class QCommandLineParser;

struct MqttSettings
{
    QString host; // empty: no MQTT
    int port = 1883;
    bool tls = false; // mqtts://
    QString caFile;   // the CA the broker's certificate is checked with; empty: the system's
    QString user;     // empty: anonymous
    QString password; // read from --mqtt-password-file, never taken from the command line
    QString prefix = QStringLiteral("tm8215c");
    QString discoveryPrefix = QStringLiteral("homeassistant"); // empty: no discovery
    // Where Home Assistant says "online" when it starts (its birth message),
    // set in Home Assistant apart from the discovery prefix; empty: not
    // listened to.
    QString statusTopic = QStringLiteral("homeassistant/status");
    // How often the connection is checked with a ping; the broker ends it
    // after one and a half periods of silence, and a connection counts as
    // made only once it has stayed up this long.
    int keepaliveSeconds = 30;

    bool enabled() const { return !host.isEmpty(); }
    // mqtt://HOST:PORT or mqtts://HOST:PORT, for messages.
    QString url() const;
};

// The MQTT options, for the exporter's parser.
QList<QCommandLineOption> mqttCommandLineOptions();

// Takes the MQTT options from a parser that has seen the arguments. False
// with a one-line reason when one is wrong or the password file unreadable.
bool readMqttOptions(const QCommandLineParser &parser, MqttSettings &settings, QString &error);

// "mqtt://HOST[:PORT]" or "mqtts://HOST[:PORT]"; false for anything else,
// including a user or password in the URL.
bool parseMqttUrl(const QString &text, MqttSettings &settings);
