/*
 * Turns the exporter's MQTT command-line options into MqttSettings and renders them back as a URL
 * for messages. mqttCommandLineOptions declares the options and their defaults. readMqttOptions
 * runs once the parser has seen the arguments: it checks the options in a fixed order and stops at
 * the first wrong one with a one-line reason built by invalid. It uses parseMqttUrl for the URL
 * and validPrefix for each topic.
 */
#include "mqttsettings.h"

#include "terminal/argumentparsing.h"

#include <QCommandLineParser>
#include <QFile>
#include <QUrl>

namespace {

// A topic prefix may have levels of its own but no wildcard and no empty level.
bool validPrefix(const QString &prefix)
{
    if (prefix.contains(QLatin1Char('+')) || prefix.contains(QLatin1Char('#')))
        return false;
    // split keeps empty parts, so an empty text or a leading, trailing or doubled '/' gives an
    // empty level: "tm8215c/site" passes, "tm8215c/" and "" do not.
    const QStringList levels = prefix.split(QLatin1Char('/'));
    for (const QString &level : levels)
        if (level.isEmpty())
            return false;
    return true;
}

// The shared shape of readMqttOptions' reasons, for example "invalid value 'a//b' for
// --mqtt-prefix: expected ...".
QString invalid(const QString &option, const QString &value, const QString &expected)
{
    return QStringLiteral("invalid value '%1' for %2: %3").arg(value, option, expected);
}

} // namespace

QString MqttSettings::url() const
{
    const QString shownHost =
        host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(host) : host;
    return QStringLiteral("%1://%2:%3")
        .arg(tls ? QStringLiteral("mqtts") : QStringLiteral("mqtt"), shownHost)
        .arg(port);
}

QList<QCommandLineOption> mqttCommandLineOptions()
{
    // Options given a fourth entry have a default that parser.value returns when they are absent;
    // the others read as empty then.
    return {
        {QStringLiteral("mqtt"),
         QStringLiteral("also publish every meter to this MQTT broker: mqtt://HOST:PORT, or "
                        "mqtts://HOST:PORT for TLS"),
         QStringLiteral("URL")},
        {QStringLiteral("mqtt-ca"),
         QStringLiteral("CA certificate (PEM) to check an mqtts:// broker with (default: the "
                        "system's CAs)"),
         QStringLiteral("FILE")},
        {QStringLiteral("mqtt-user"), QStringLiteral("user name for the broker"),
         QStringLiteral("NAME")},
        {QStringLiteral("mqtt-password-file"),
         QStringLiteral("file whose first line is the broker password (never on the command "
                        "line, where ps shows it)"),
         QStringLiteral("FILE")},
        {QStringLiteral("mqtt-prefix"),
         QStringLiteral("topic prefix of the meters' states (default tm8215c)"),
         QStringLiteral("PREFIX"), QStringLiteral("tm8215c")},
        {QStringLiteral("mqtt-discovery-prefix"),
         QStringLiteral("Home Assistant discovery prefix (default homeassistant; empty: no "
                        "discovery)"),
         QStringLiteral("PREFIX"), QStringLiteral("homeassistant")},
        {QStringLiteral("mqtt-status-topic"),
         QStringLiteral("the topic Home Assistant says online on when it starts, to send the "
                        "discovery configs again (default homeassistant/status; empty: not "
                        "listened to)"),
         QStringLiteral("TOPIC"), QStringLiteral("homeassistant/status")},
        {QStringLiteral("mqtt-keepalive"),
         QStringLiteral("seconds between pings to the broker, 5-3600 (default 30): the broker "
                        "sends the last will after one and a half of them without a word"),
         QStringLiteral("S"), QStringLiteral("30")},
    };
}

bool parseMqttUrl(const QString &text, MqttSettings &settings)
{
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme();
    if (!url.isValid() || (scheme != QLatin1String("mqtt") && scheme != QLatin1String("mqtts")) ||
        url.host().isEmpty() || !url.userInfo().isEmpty() ||
        !(url.path().isEmpty() || url.path() == QLatin1String("/")) || url.hasQuery() ||
        url.hasFragment())
        return false;
    settings.tls = scheme == QLatin1String("mqtts");
    settings.host = url.host();
    // Without an explicit port the scheme decides it: 8883 for mqtts, 1883 for mqtt.
    settings.port = url.port(settings.tls ? 8883 : 1883);
    // settings may already be partly written when this is false, so readMqttOptions passes a
    // scratch copy; an explicit ":0" fails here.
    return settings.port > 0;
}

bool readMqttOptions(const QCommandLineParser &parser, MqttSettings &settings, QString &error)
{
    const auto value = [&parser](const char *name) { return parser.value(QLatin1String(name)); };
    const auto isSet = [&parser](const char *name) { return parser.isSet(QLatin1String(name)); };
    // isSet is true only for options given on the command line, so the defaults of
    // --mqtt-status-topic and --mqtt-keepalive do not trip this check.
    if (!isSet("mqtt")) {
        for (const char *other :
             {"mqtt-ca", "mqtt-user", "mqtt-password-file", "mqtt-status-topic", "mqtt-keepalive"})
            if (isSet(other)) {
                error = QStringLiteral("--%1 needs --mqtt").arg(QLatin1String(other));
                return false;
            }
        return true;
    }
    // Every check fills this copy, and settings is assigned only at the end, so any failure leaves
    // the caller's settings as they were.
    MqttSettings parsed;
    if (!parseMqttUrl(value("mqtt"), parsed)) {
        error = invalid(QStringLiteral("--mqtt"), value("mqtt"),
                        QStringLiteral("expected mqtt://HOST:PORT or mqtts://HOST:PORT (user "
                                       "and password go in --mqtt-user and "
                                       "--mqtt-password-file)"));
        return false;
    }
    if (isSet("mqtt-ca")) {
        if (!parsed.tls) {
            error = QStringLiteral("--mqtt-ca needs an mqtts:// broker");
            return false;
        }
        parsed.caFile = value("mqtt-ca");
        // Opened only to show the file is readable now; the temporary QFile closes at once and
        // only the path is kept.
        if (!QFile(parsed.caFile).open(QIODevice::ReadOnly)) {
            error = invalid(QStringLiteral("--mqtt-ca"), parsed.caFile,
                            QStringLiteral("cannot read the file"));
            return false;
        }
    }
    // Always read; empty means anonymous, which is why a password file without a user is refused
    // next.
    parsed.user = value("mqtt-user");
    if (isSet("mqtt-password-file")) {
        if (parsed.user.isEmpty()) {
            error = QStringLiteral("--mqtt-password-file needs --mqtt-user");
            return false;
        }
        QFile file(value("mqtt-password-file"));
        if (!file.open(QIODevice::ReadOnly)) {
            error = invalid(QStringLiteral("--mqtt-password-file"), file.fileName(),
                            QStringLiteral("cannot read the file"));
            return false;
        }
        // The first line, without its line break, so that `echo secret > file` works.
        parsed.password = QString::fromUtf8(file.readLine()).remove(QLatin1Char('\n'));
        // Removing every '\r' as well handles CRLF line ends; an empty file gives an empty
        // password.
        parsed.password.remove(QLatin1Char('\r'));
    }
    parsed.prefix = value("mqtt-prefix");
    if (!validPrefix(parsed.prefix)) {
        error = invalid(QStringLiteral("--mqtt-prefix"), parsed.prefix,
                        QStringLiteral("expected topic levels without + or # or empty levels"));
        return false;
    }
    parsed.discoveryPrefix = value("mqtt-discovery-prefix");
    // Unlike the prefix, the discovery prefix and the status topic may be empty, which turns their
    // feature off.
    if (!parsed.discoveryPrefix.isEmpty() && !validPrefix(parsed.discoveryPrefix)) {
        error = invalid(QStringLiteral("--mqtt-discovery-prefix"), parsed.discoveryPrefix,
                        QStringLiteral("expected topic levels without + or # or empty levels, "
                                       "or nothing to turn discovery off"));
        return false;
    }
    parsed.statusTopic = value("mqtt-status-topic");
    if (!parsed.statusTopic.isEmpty() && !validPrefix(parsed.statusTopic)) {
        error = invalid(QStringLiteral("--mqtt-status-topic"), parsed.statusTopic,
                        QStringLiteral("expected a topic without + or # or empty levels, or "
                                       "nothing to listen to none"));
        return false;
    }
    qint64 keepalive = 0;
    // The bounds 5 and 3600 are the range the help text states.
    if (!parseInteger(value("mqtt-keepalive"), 5, 3600, keepalive)) {
        error = invalid(QStringLiteral("--mqtt-keepalive"), value("mqtt-keepalive"),
                        QStringLiteral("expected seconds from 5 to 3600"));
        return false;
    }
    parsed.keepaliveSeconds = int(keepalive);
    settings = parsed;
    return true;
}
