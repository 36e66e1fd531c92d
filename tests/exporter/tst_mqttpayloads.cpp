// What the exporter publishes to MQTT, built without a broker: the options,
// the client id, the topics, the JSON state of a cycle and Home Assistant's discovery
// configs that read it.
#include "mqttdiscovery.h"
#include "mqttmessages.h"
#include "mqttsettings.h"
#include "registermap/measuredquantity.h"
#include "terminal/checkreport.h"
#include "terminal/readresults.h"

#include <QCommandLineParser>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

namespace {

// A cycle whose every quantity has a value of its own, as the meter gives it.
MeterState sampleState()
{
    MeterState state;
    state.line = QStringLiteral("/dev/ttyUSB0");
    state.address = 7;
    state.up = true;
    state.lastGoodTime = 1765800000.25;
    int n = 0;
    for (const MeasuredQuantity &q : measuredQuantities())
        state.values.insert(QLatin1String(q.key), double(1000 + 37 * ++n) / q.divisor);
    state.ratios = TransformerRatios{40, 1};
    state.identity = DeviceIdentity{QStringLiteral("TM8215C"), QStringLiteral("V1.02"),
                                    QStringLiteral("H2.0"), QStringLiteral("P1")};
    state.checks = checkWiring(state.values, *state.ratios);
    return state;
}

QJsonObject parse(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        qWarning("not JSON (%s): %s", qPrintable(error.errorString()), json.constData());
    return document.object();
}

// The same cycle from a meter that refused its energy block: measurements
// alone, as the line leaves them.
MeterState stateWithoutEnergy()
{
    MeterState state = sampleState();
    for (const MeasuredQuantity &q : energyQuantities())
        state.values.remove(QLatin1String(q.key));
    return state;
}

// What Home Assistant's template engine renders from the value templates the
// exporter writes, "{{ value_json.a.b }}" alone or inside "{% if value_json.a
// is defined [and value_json.a.b is defined ...] %}...{% endif %}", for a JSON
// state. A test of a missing member is false and the guarded output renders
// as nothing; "and" stops at the first false test. A member of an undefined
// value is an error (nullopt), which Home Assistant logs at every message,
// and so is the output of a missing member: it renders as nothing, with a
// warning logged at every message.
std::optional<QString> renderTemplate(const QString &valueTemplate, const QJsonObject &state)
{
    static const QRegularExpression guarded(
        QStringLiteral("^\\{% if (.+?) %\\}(.*)\\{% endif %\\}$"));
    static const QRegularExpression test(QStringLiteral("^value_json((?:\\.\\w+)+) is defined$"));
    static const QRegularExpression output(
        QStringLiteral("^\\{\\{ value_json((?:\\.\\w+)+) \\}\\}$"));
    const auto lookup = [&state](const QString &path) -> std::optional<QJsonValue> {
        QJsonValue value = state;
        for (const QString &member : path.split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
            if (value.isUndefined())
                return std::nullopt;
            value = value.toObject().value(member);
        }
        return value;
    };
    QString body = valueTemplate;
    const QRegularExpressionMatch guard = guarded.match(valueTemplate);
    if (guard.hasMatch()) {
        for (const QString &condition : guard.captured(1).split(QStringLiteral(" and "))) {
            const QRegularExpressionMatch tested = test.match(condition);
            if (!tested.hasMatch()) {
                qWarning("a test of another form: %s", qPrintable(condition));
                return std::nullopt;
            }
            const std::optional<QJsonValue> value = lookup(tested.captured(1));
            if (!value)
                return std::nullopt;
            if (value->isUndefined())
                return QString();
        }
        body = guard.captured(2);
    }
    const QRegularExpressionMatch match = output.match(body);
    if (!match.hasMatch()) {
        qWarning("a template of another form: %s", qPrintable(valueTemplate));
        return std::nullopt;
    }
    const std::optional<QJsonValue> value = lookup(match.captured(1));
    if (!value || value->isUndefined())
        return std::nullopt;
    if (value->isDouble())
        return QString::number(value->toDouble(), 'g', QLocale::FloatingPointShortest);
    return value->toString();
}

// A rendering as text for a comparison, an error included.
QString rendered(const QString &valueTemplate, const QJsonObject &state)
{
    return renderTemplate(valueTemplate, state).value_or(QStringLiteral("(template error)"));
}

} // namespace

class TestMqttPayloads : public QObject
{
    Q_OBJECT

private slots:
    void options_data();
    void options();
    void lineId_data();
    void lineId();
    void lineIdsThatClash();
    void clientIdStaysWithTheInstance();
    void stateCarriesReadsKeysAndTheCheck();
    void stateLeavesOutWhatTheCycleLacks_data();
    void stateLeavesOutWhatTheCycleLacks();
    void discoveryReadsTheState();
    void discoveryKeepsCountersOfAStateWithoutEnergy();
    void counterLeftOutKeepsItsSensor();
    void discoveryDeviceAndAvailability();
    void homeAssistantClasses_data();
    void homeAssistantClasses();
};

void TestMqttPayloads::options_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error"); // a part of the error; empty when accepted
    QTest::addColumn<QString>("url");
    QTest::newRow("plain") << QStringList{"--mqtt", "mqtt://broker.lan:1884"} << ""
                           << "mqtt://broker.lan:1884";
    QTest::newRow("default port") << QStringList{"--mqtt", "mqtt://10.0.0.2"} << ""
                                  << "mqtt://10.0.0.2:1883";
    QTest::newRow("tls default port") << QStringList{"--mqtt", "mqtts://broker"} << ""
                                      << "mqtts://broker:8883";
    QTest::newRow("ipv6") << QStringList{"--mqtt", "mqtt://[::1]:1883"} << ""
                          << "mqtt://[::1]:1883";
    QTest::newRow("no mqtt") << QStringList{} << ""
                             << "";
    QTest::newRow("other scheme") << QStringList{"--mqtt", "http://broker:1883"} << "--mqtt"
                                  << "";
    QTest::newRow("no scheme") << QStringList{"--mqtt", "broker:1883"} << "--mqtt"
                               << "";
    QTest::newRow("password in the url")
        << QStringList{"--mqtt", "mqtt://u:secret@broker"} << "--mqtt-password-file"
        << "";
    QTest::newRow("a path") << QStringList{"--mqtt", "mqtt://broker/x"} << "--mqtt"
                            << "";
    QTest::newRow("ca without tls")
        << QStringList{"--mqtt", "mqtt://b", "--mqtt-ca", "/etc/hostname"} << "mqtts"
        << "";
    QTest::newRow("user without mqtt") << QStringList{"--mqtt-user", "u"} << "needs --mqtt"
                                       << "";
    QTest::newRow("password file without user")
        << QStringList{"--mqtt", "mqtt://b", "--mqtt-password-file", "PASSWORD"} << "--mqtt-user"
        << "";
    QTest::newRow("unreadable password file")
        << QStringList{"--mqtt",           "mqtt://b", "--mqtt-user", "u", "--mqtt-password-file",
                       "/nonexistent/file"}
        << "cannot read"
        << "";
    QTest::newRow("wildcard prefix")
        << QStringList{"--mqtt", "mqtt://b", "--mqtt-prefix", "a/#"} << "--mqtt-prefix"
        << "";
    QTest::newRow("empty level") << QStringList{"--mqtt", "mqtt://b", "--mqtt-prefix", "a//b"}
                                 << "--mqtt-prefix"
                                 << "";
    QTest::newRow("wildcard status topic")
        << QStringList{"--mqtt", "mqtt://b", "--mqtt-status-topic", "ha/+"} << "--mqtt-status-topic"
        << "";
    QTest::newRow("keepalive below the library's 5 s")
        << QStringList{"--mqtt", "mqtt://b", "--mqtt-keepalive", "4"} << "--mqtt-keepalive"
        << "";
    QTest::newRow("keepalive not a number")
        << QStringList{"--mqtt", "mqtt://b", "--mqtt-keepalive", "30s"} << "--mqtt-keepalive"
        << "";
    QTest::newRow("keepalive without mqtt")
        << QStringList{"--mqtt-keepalive", "60"} << "needs --mqtt"
        << "";
}

void TestMqttPayloads::options()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    QFETCH(QString, url);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString passwordFile = dir.filePath(QStringLiteral("password"));
    QFile file(passwordFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("s3cret \xc3\xa4\r\nsecond line\n");
    file.close();
    arguments.replaceInStrings(QStringLiteral("PASSWORD"), passwordFile);

    QCommandLineParser parser;
    parser.addOptions(mqttCommandLineOptions());
    QVERIFY(parser.parse(QStringList{QStringLiteral("tm8215c-exporter")} + arguments));
    MqttSettings settings;
    QString reason;
    const bool ok = readMqttOptions(parser, settings, reason);
    QVERIFY2(ok == error.isEmpty(), qPrintable(reason));
    if (!ok) {
        QVERIFY2(reason.contains(error), qPrintable(reason));
        return;
    }
    QCOMPARE(settings.enabled(), !url.isEmpty());
    if (settings.enabled())
        QCOMPARE(settings.url(), url);
    QCOMPARE(settings.prefix, QString("tm8215c"));
    QCOMPARE(settings.discoveryPrefix, QString("homeassistant"));
    // Home Assistant's own default, whatever the discovery prefix.
    QCOMPARE(settings.statusTopic, QString("homeassistant/status"));
    QCOMPARE(settings.keepaliveSeconds, 30);

    // The password: the file's first line without its line break, spaces kept.
    QCommandLineParser withPassword;
    withPassword.addOptions(mqttCommandLineOptions());
    QVERIFY(
        withPassword.parse({"x", "--mqtt", "mqtt://b", "--mqtt-user", "meter",
                            "--mqtt-password-file", passwordFile, "--mqtt-discovery-prefix", "",
                            "--mqtt-status-topic", "site/ha/status", "--mqtt-keepalive", "3600"}));
    QVERIFY(readMqttOptions(withPassword, settings, reason));
    QCOMPARE(settings.password, QString::fromUtf8("s3cret \xc3\xa4"));
    QCOMPARE(settings.user, QString("meter"));
    QVERIFY(settings.discoveryPrefix.isEmpty());
    QCOMPARE(settings.statusTopic, QString("site/ha/status"));
    QCOMPARE(settings.keepaliveSeconds, 3600);
}

void TestMqttPayloads::lineId_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("id");
    QTest::newRow("usb adapter") << "/dev/ttyUSB0"
                                 << "ttyUSB0";
    QTest::newRow("by id") << "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0"
                           << "serial_by-id_usb-FTDI_FT232R-if00-port0";
    QTest::newRow("windows") << "COM3"
                             << "COM3";
    QTest::newRow("windows device path") << "\\\\.\\COM12"
                                         << "COM12";
    QTest::newRow("outside /dev") << "/tmp/x/tty+Meters#1"
                                  << "tmp_x_tty_Meters_1";
}

void TestMqttPayloads::lineId()
{
    QFETCH(QString, port);
    QFETCH(QString, id);
    QCOMPARE(mqttLineId(port), id);
    const MqttMeterTopics topics = mqttMeterTopics(QStringLiteral("site/tm8215c"), port, 12);
    QCOMPARE(topics.state, QString("site/tm8215c/%1/12/state").arg(id).toUtf8());
    QCOMPARE(topics.availability, QString("site/tm8215c/%1/12/availability").arg(id).toUtf8());
    QCOMPARE(topics.id, QString("site_tm8215c_%1_12").arg(id));
}

void TestMqttPayloads::lineIdsThatClash()
{
    QVERIFY(mqttLineIdClash({"/dev/ttyUSB0", "/dev/ttyUSB1", "COM3"}).isEmpty());
    QCOMPARE(mqttLineIdClash({"/dev/ttyUSB0", "/dev/serial/a_b", "/dev/serial/a/b"}),
             QString("/dev/serial/a_b and /dev/serial/a/b"));
    QCOMPARE(mqttLineIdClash({"ttyUSB0", "/dev/ttyUSB0"}), QString("ttyUSB0 and /dev/ttyUSB0"));
}

void TestMqttPayloads::clientIdStaysWithTheInstance()
{
    // The same at every start, so that a restarted exporter takes over its
    // own session; readable in the broker's log.
    const QByteArray id = mqttClientId(QStringLiteral("tm8215c"), QStringLiteral("meterhost"));
    QCOMPARE(mqttClientId(QStringLiteral("tm8215c"), QStringLiteral("meterhost")), id);
    QVERIFY2(id.startsWith("tm8215c-meterhost-tm8215c-"), id.constData());
    // Another instance: another prefix or another host, also when they read alike.
    QVERIFY(mqttClientId(QStringLiteral("site/b"), QStringLiteral("meterhost")) != id);
    QVERIFY(mqttClientId(QStringLiteral("tm8215c"), QStringLiteral("otherhost")) != id);
    QVERIFY(mqttClientId(QStringLiteral("a/b"), QStringLiteral("h")) !=
            mqttClientId(QStringLiteral("a_b"), QStringLiteral("h")));
    QVERIFY(mqttClientId(QStringLiteral("a"), QStringLiteral("b-c")) !=
            mqttClientId(QStringLiteral("a-b"), QStringLiteral("c")));
    // Long ones are cut, not made alike.
    const QByteArray longId = mqttClientId(QString(300, QLatin1Char('p')), QStringLiteral("h"));
    QVERIFY(longId.size() <= 64);
    QVERIFY(longId != mqttClientId(QString(301, QLatin1Char('p')), QStringLiteral("h")));
    for (const QByteArray &each :
         {id, longId, mqttClientId(QStringLiteral("site/\u00e4+"), QStringLiteral("h\u00f6st"))})
        QVERIFY2(QRegularExpression(QStringLiteral("^[A-Za-z0-9_-]+$"))
                     .match(QString::fromLatin1(each))
                     .hasMatch(),
                 each.constData());
}

void TestMqttPayloads::stateCarriesReadsKeysAndTheCheck()
{
    const MeterState state = sampleState();
    const QByteArray payload = mqttStatePayload(state);
    QVERIFY(!payload.contains('\n'));
    const QJsonObject json = parse(payload);

    // Everything `read --format json` says of the same cycle, alike.
    ReadResults results;
    results.address = state.address;
    results.time = QDateTime::fromMSecsSinceEpoch(qint64(state.lastGoodTime * 1000));
    results.measurements = state.values;
    results.energy = state.values;
    results.ratios = state.ratios;
    results.identity = state.identity;
    const QJsonObject read = parse(readResultsJson(results).toUtf8());
    QCOMPARE(read.keys().size(), 6);
    for (const QString &key : read.keys())
        QCOMPARE(json.value(key), read.value(key));
    QCOMPARE(json.value("measurements").toObject().size(), cycleQuantities().size());
    QCOMPARE(json.value("energy").toObject().size(), energyQuantities().size());
    // Numbers with the register's resolution, as written.
    const MeasuredQuantity &energy = energyQuantities().first();
    QVERIFY(payload.contains(
        QStringLiteral("\"%1\":%2").arg(energy.id, formatQuantity(state.values, energy)).toUtf8()));
    QCOMPARE(json.value("line").toString(), state.line);

    CheckSeverity worst = CheckSeverity::Ok;
    for (const CheckFinding &f : state.checks)
        worst = qMax(worst, f.severity);
    const QJsonObject check = json.value("check").toObject();
    QCOMPARE(check.value("worst").toString(), severityKeyword(worst));
    const QJsonArray findings = check.value("findings").toArray();
    QCOMPARE(findings.size(), wiringCheckIds().size());
    QCOMPARE(findings.first().toObject().value("id").toString(), wiringCheckIds().first());
}

void TestMqttPayloads::stateLeavesOutWhatTheCycleLacks_data()
{
    QTest::addColumn<bool>("known");  // identification and ratios read
    QTest::addColumn<bool>("energy"); // the energy block answered
    QTest::newRow("meter not yet known") << false << true;
    QTest::newRow("state without energy has no energy key") << true << false;
    QTest::newRow("neither") << false << false;
}

void TestMqttPayloads::stateLeavesOutWhatTheCycleLacks()
{
    QFETCH(bool, known);
    QFETCH(bool, energy);
    MeterState state = energy ? sampleState() : stateWithoutEnergy();
    if (!known) {
        state.identity.reset();
        state.ratios.reset();
        state.checks.clear();
    }
    const QJsonObject json = parse(mqttStatePayload(state));
    QCOMPARE(json.contains("info"), known);
    QCOMPARE(json.contains("ratio"), known);
    // No counter is made up: a 0 would read as a meter reset.
    QCOMPARE(json.contains("energy"), energy);
    QCOMPARE(json.value("measurements").toObject().size(), cycleQuantities().size());
    const QJsonObject check = json.value("check").toObject();
    QCOMPARE(check.value("worst").toString() == QLatin1String("unknown"), !known);
    QCOMPARE(check.value("findings").toArray().isEmpty(), !known);
}

void TestMqttPayloads::discoveryReadsTheState()
{
    MqttSettings settings;
    const MeterState state = sampleState();
    const QJsonObject json = parse(mqttStatePayload(state));
    const QList<MqttMessage> configs = discoveryConfigs(settings, state, QStringLiteral("1.2.3"));
    QCOMPARE(configs.size(), measuredQuantities().size() + 1);
    QSet<QString> uniqueIds;
    QSet<QByteArray> topics;
    for (int i = 0; i < measuredQuantities().size(); ++i) {
        const MeasuredQuantity &q = measuredQuantities().at(i);
        const QJsonObject config = parse(configs.at(i).payload);
        QCOMPARE(configs.at(i).topic,
                 QByteArray("homeassistant/sensor/tm8215c_ttyUSB0_7/") + q.id + "/config");
        QCOMPARE(config.value("state_topic").toString(), QString("tm8215c/ttyUSB0/7/state"));
        // The template finds the quantity's own number in the state.
        const QString value = rendered(config.value("value_template").toString(), json);
        bool number = false;
        QCOMPARE(value.toDouble(&number), formatQuantity(state.values, q).toDouble());
        QVERIFY2(number, qPrintable(QStringLiteral("%1: %2").arg(q.id, value)));
        QCOMPARE(config.value("suggested_display_precision").toInt(), decimalsOf(q));
        uniqueIds << config.value("unique_id").toString();
        topics << configs.at(i).topic;
    }
    const QJsonObject check = parse(configs.last().payload);
    QCOMPARE(configs.last().topic,
             QByteArray("homeassistant/sensor/tm8215c_ttyUSB0_7/wiring_check/config"));
    QCOMPARE(check.value("entity_category").toString(), QString("diagnostic"));
    QCOMPARE(rendered(check.value("value_template").toString(), json),
             json.value("check").toObject().value("worst").toString());
    QCOMPARE(check.value("json_attributes_topic").toString(), QString("tm8215c/ttyUSB0/7/state"));
    QVERIFY(
        check.value("json_attributes_template").toString().contains("value_json.check.findings"));
    uniqueIds << check.value("unique_id").toString();
    topics << configs.last().topic;
    QCOMPARE(uniqueIds.size(), configs.size());
    QCOMPARE(topics.size(), configs.size());

    settings.prefix = QStringLiteral("plant2/meters");
    settings.discoveryPrefix = QStringLiteral("ha");
    const QList<MqttMessage> other = discoveryConfigs(settings, state, QStringLiteral("1.2.3"));
    const QJsonObject first = parse(other.first().payload);
    QCOMPARE(other.first().topic,
             QByteArray("ha/sensor/plant2_meters_ttyUSB0_7/phase_a_current/config"));
    QCOMPARE(first.value("unique_id").toString(),
             QString("plant2_meters_ttyUSB0_7_phase_a_current"));
    QCOMPARE(first.value("state_topic").toString(), QString("plant2/meters/ttyUSB0/7/state"));
}

void TestMqttPayloads::discoveryKeepsCountersOfAStateWithoutEnergy()
{
    // Home Assistant ignores an empty rendering of a numeric sensor and
    // keeps its last state: the energy sensors hold their counters through
    // a cycle without them, the others take the cycle's values.
    const MeterState state = stateWithoutEnergy();
    const QJsonObject json = parse(mqttStatePayload(state));
    const QList<MqttMessage> configs = discoveryConfigs(MqttSettings(), state, "1");
    for (int i = 0; i < measuredQuantities().size(); ++i) {
        const MeasuredQuantity &q = measuredQuantities().at(i);
        const QString value =
            rendered(parse(configs.at(i).payload).value("value_template").toString(), json);
        if (q.kind == QuantityKind::Energy)
            QVERIFY2(value.isEmpty(), qPrintable(QStringLiteral("%1: %2").arg(q.id, value)));
        else
            QCOMPARE(value.toDouble(), formatQuantity(state.values, q).toDouble());
    }
}

void TestMqttPayloads::counterLeftOutKeepsItsSensor()
{
    // A counter the line could not export as it was is missing from the
    // state, not written as 0; its sensor renders nothing and keeps its last
    // counter, the other counters go on.
    MeterState state = sampleState();
    const MeasuredQuantity &left = energyQuantities().first();
    state.values.remove(QLatin1String(left.key));
    const QByteArray payload = mqttStatePayload(state);
    const QJsonObject energy = parse(payload).value("energy").toObject();
    QVERIFY2(!energy.contains(QLatin1String(left.id)), payload.constData());
    QCOMPARE(energy.size(), energyQuantities().size() - 1);
    const QJsonObject json = parse(payload);
    const QList<MqttMessage> configs = discoveryConfigs(MqttSettings(), state, "1");
    for (int i = 0; i < measuredQuantities().size(); ++i) {
        const MeasuredQuantity &q = measuredQuantities().at(i);
        const QString value =
            rendered(parse(configs.at(i).payload).value("value_template").toString(), json);
        if (qstrcmp(q.id, left.id) == 0)
            QVERIFY2(value.isEmpty(), qPrintable(QStringLiteral("%1: %2").arg(q.id, value)));
        else
            QCOMPARE(value.toDouble(), formatQuantity(state.values, q).toDouble());
    }
}

void TestMqttPayloads::discoveryDeviceAndAvailability()
{
    MeterState state = sampleState();
    const QJsonObject config =
        parse(discoveryConfigs(MqttSettings(), state, "1.2.3").first().payload);
    const QJsonArray availability = config.value("availability").toArray();
    QCOMPARE(availability.size(), 2);
    QCOMPARE(availability.at(0).toObject().value("topic").toString(),
             QString("tm8215c/availability"));
    QCOMPARE(availability.at(1).toObject().value("topic").toString(),
             QString("tm8215c/ttyUSB0/7/availability"));
    QCOMPARE(config.value("availability_mode").toString(), QString("all"));
    const QJsonObject device = config.value("device").toObject();
    QCOMPARE(device.value("identifiers").toArray(), QJsonArray{"tm8215c_ttyUSB0_7"});
    QCOMPARE(device.value("model").toString(), QString("TM8215C"));
    QCOMPARE(device.value("sw_version").toString(), QString("V1.02"));
    QCOMPARE(device.value("hw_version").toString(), QString("H2.0"));
    QCOMPARE(config.value("origin").toObject().value("sw_version").toString(), QString("1.2.3"));

    // Without the identification the device is still the same one.
    state.identity.reset();
    const QJsonObject bare =
        parse(discoveryConfigs(MqttSettings(), state, "1.2.3").first().payload);
    QCOMPARE(bare.value("device").toObject().value("identifiers"), device.value("identifiers"));
    QVERIFY(!bare.value("device").toObject().contains("model"));
    QCOMPARE(bare.value("unique_id"), config.value("unique_id"));
}

void TestMqttPayloads::homeAssistantClasses_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("deviceClass");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("stateClass");
    QTest::newRow("voltage") << "ab_line_voltage"
                             << "voltage"
                             << "V"
                             << "measurement";
    QTest::newRow("current") << "average_current"
                             << "current"
                             << "A"
                             << "measurement";
    QTest::newRow("power") << "total_active_power"
                           << "power"
                           << "W"
                           << "measurement";
    QTest::newRow("reactive power") << "phase_c_reactive_power"
                                    << "reactive_power"
                                    << "var"
                                    << "measurement";
    QTest::newRow("apparent power") << "total_apparent_power"
                                    << "apparent_power"
                                    << "VA"
                                    << "measurement";
    QTest::newRow("power factor") << "phase_a_power_factor"
                                  << "power_factor"
                                  << ""
                                  << "measurement";
    QTest::newRow("frequency") << "frequency"
                               << "frequency"
                               << "Hz"
                               << "measurement";
    QTest::newRow("import") << "import_active_energy"
                            << "energy"
                            << "kWh"
                            << "total_increasing";
    QTest::newRow("export") << "export_active_energy"
                            << "energy"
                            << "kWh"
                            << "total_increasing";
    QTest::newRow("net") << "net_active_energy"
                         << "energy"
                         << "kWh"
                         << "total";
    QTest::newRow("reactive import") << "import_reactive_energy"
                                     << "reactive_energy"
                                     << "kvarh"
                                     << "total_increasing";
    QTest::newRow("net reactive") << "net_reactive_energy"
                                  << "reactive_energy"
                                  << "kvarh"
                                  << "total";
    QTest::newRow("apparent energy") << "apparent_energy"
                                     << ""
                                     << "kVAh"
                                     << "total_increasing";
}

void TestMqttPayloads::homeAssistantClasses()
{
    QFETCH(QString, id);
    QFETCH(QString, deviceClass);
    QFETCH(QString, unit);
    QFETCH(QString, stateClass);
    const MeasuredQuantity *q = nullptr;
    for (const MeasuredQuantity &candidate : measuredQuantities())
        if (id == QLatin1String(candidate.id))
            q = &candidate;
    QVERIFY(q);
    const QJsonObject config = [&] {
        for (const MqttMessage &m : discoveryConfigs(MqttSettings(), sampleState(), "1"))
            if (m.topic.endsWith("/" + id.toUtf8() + "/config"))
                return parse(m.payload);
        return QJsonObject();
    }();
    QCOMPARE(config.value("device_class").toString(), deviceClass);
    QCOMPARE(config.contains("device_class"), !deviceClass.isEmpty());
    QCOMPARE(config.value("unit_of_measurement").toString(), unit);
    QCOMPARE(config.contains("unit_of_measurement"), !unit.isEmpty());
    QCOMPARE(config.value("state_class").toString(), stateClass);
}

QTEST_GUILESS_MAIN(TestMqttPayloads)
#include "tst_mqttpayloads.moc"
