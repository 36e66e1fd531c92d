// The publisher while the broker is away and when it comes: each meter keeps
// only its newest state, the ones it replaced are counted as dropped, and at
// the connection the newest arrive, retained, with the rest of what Home
// Assistant needs. TLS that cannot be set up never turns into plain text, and
// Home Assistant's start is heard on its own status topic.
#include "mosquittobroker.h"
#include "mqttpublisher.h"
#include "mqttwatcher.h"
#include "terminal/readresults.h"

#include <QtTest>

namespace {

MeterState cycle(int address, double time)
{
    MeterState state;
    state.line = QStringLiteral("/dev/ttyUSB0");
    state.address = address;
    state.up = true;
    state.lastGoodTime = time;
    state.values.insert(QStringLiteral("Phase A Voltage"), 230.1 + address);
    return state;
}

quint64 droppedInMetrics(const MqttPublisher &publisher)
{
    for (const QByteArray &line : publisher.metricsText().split('\n'))
        if (line.startsWith("tm8215c_mqtt_dropped_total "))
            return line.mid(line.indexOf(' ') + 1).toULongLong();
    return quint64(-1);
}

} // namespace

class TestMqttPublisher : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void newestStateWinsWhileTheBrokerIsAway();
    void tlsThatCannotBeSetUpIsNeverPlainText();
    void homeAssistantStartSendsTheConfigsAgain_data();
    void homeAssistantStartSendsTheConfigsAgain();
};

void TestMqttPublisher::initTestCase()
{
    for (const QString &missing : {MosquittoBroker::missing(), MqttWatcher::missing()})
        if (!missing.isEmpty())
            QSKIP(qPrintable(missing));
}

void TestMqttPublisher::newestStateWinsWhileTheBrokerIsAway()
{
    MosquittoBroker broker;
    // Started and killed: a port of its own that nobody answers on yet.
    QVERIFY2(broker.start(), qPrintable(broker.lastError()));
    broker.kill();

    MqttSettings settings;
    QVERIFY(parseMqttUrl(broker.url(), settings));
    MqttPublisher publisher(settings, 2);
    publisher.start();
    const double t0 = 1765800000;
    for (int i = 0; i < 3; ++i)
        publisher.publishMeter(cycle(1, t0 + i));
    publisher.publishMeter(cycle(2, t0));
    publisher.publishMeter(cycle(2, t0 + 1));
    QVERIFY(!publisher.isConnected());
    QCOMPARE(publisher.droppedStates(), quint64(3)); // two of meter 1, one of meter 2
    QCOMPARE(droppedInMetrics(publisher), quint64(3));
    QVERIFY(publisher.metricsText().contains("\ntm8215c_mqtt_connected 0\n"));

    QVERIFY2(broker.start(), qPrintable(broker.lastError()));
    QTRY_VERIFY_WITH_TIMEOUT(publisher.isConnected(), 10000);
    // What the test reads, each topic of it. Home Assistant subscribes only once the
    // publisher has sent all of it: what it then gets is what the broker retained, not
    // messages that happened to pass while it subscribed.
    const QStringList topics{
        QStringLiteral("tm8215c/ttyUSB0/1/state"), QStringLiteral("tm8215c/ttyUSB0/2/state"),
        QStringLiteral("tm8215c/ttyUSB0/1/availability"), QStringLiteral("tm8215c/availability"),
        QStringLiteral("homeassistant/sensor/tm8215c_ttyUSB0_2/frequency/config")};
    const auto allOf = [&](bool retainedOnly) {
        return [&topics, retainedOnly](const QList<MqttReceived> &m) {
            return std::all_of(topics.cbegin(), topics.cend(), [&](const QString &topic) {
                return std::any_of(m.cbegin(), m.cend(), [&](const MqttReceived &r) {
                    return r.topic == topic && (r.retained || !retainedOnly);
                });
            });
        };
    };
    MqttWatcher sent;
    QVERIFY2(sent.start(broker.port(), {QStringLiteral("#")}), qPrintable(sent.lastError()));
    QVERIFY(sent.waitFor(allOf(false), 10000));
    MqttWatcher ha;
    QVERIFY2(ha.start(broker.port(), {QStringLiteral("#")}), qPrintable(ha.lastError()));
    QVERIFY(ha.waitFor(allOf(true), 10000));
    const QMap<QString, MqttReceived> retained = ha.first();
    const auto timeOf = [&](const char *topic) {
        const MqttReceived state = retained.value(QLatin1String(topic));
        return state.retained ? state.json().value(QLatin1String("time")).toString() : QString();
    };
    const auto iso = [](double time) {
        return isoTimestamp(QDateTime::fromMSecsSinceEpoch(qint64(time * 1000)));
    };
    QCOMPARE(timeOf("tm8215c/ttyUSB0/1/state"), iso(t0 + 2));
    QCOMPARE(timeOf("tm8215c/ttyUSB0/2/state"), iso(t0 + 1));
    QCOMPARE(retained.value("tm8215c/ttyUSB0/1/availability").payload, QByteArray("online"));
    QCOMPARE(retained.value("tm8215c/availability").payload, QByteArray("online"));
    // Sent, so nothing more is dropped.
    QCOMPARE(publisher.droppedStates(), quint64(3));
}

void TestMqttPublisher::tlsThatCannotBeSetUpIsNeverPlainText()
{
    // A plain listener where TLS is asked for, with a CA file the library
    // cannot open (gone since the options were read).
    MosquittoBroker broker;
    QVERIFY2(broker.start(), qPrintable(broker.lastError()));
    QTemporaryDir dir;
    MqttSettings settings;
    QVERIFY(parseMqttUrl(QStringLiteral("mqtts://127.0.0.1:%1").arg(broker.port()), settings));
    settings.caFile = dir.filePath(QStringLiteral("gone.pem"));
    MqttPublisher publisher(settings, 1);
    publisher.start();
    // A plain connection would be made at once.
    QVERIFY2(!QTest::qWaitFor([&] { return publisher.isConnected(); }, 3000),
             "connected in plain text");
    QVERIFY2(publisher.problem().startsWith(QLatin1String("cannot set up TLS (mqtts://, "
                                                          "--mqtt-ca): ")),
             qPrintable(publisher.problem()));
}

void TestMqttPublisher::homeAssistantStartSendsTheConfigsAgain_data()
{
    QTest::addColumn<QString>("discoveryPrefix");
    QTest::addColumn<QString>("statusTopic");
    QTest::newRow("a discovery prefix of its own, Home Assistant's default status topic")
        << "site"
        << "homeassistant/status";
    QTest::newRow("a status topic of its own") << "homeassistant"
                                               << "ha/birth";
}

void TestMqttPublisher::homeAssistantStartSendsTheConfigsAgain()
{
    QFETCH(QString, discoveryPrefix);
    QFETCH(QString, statusTopic);
    MosquittoBroker broker;
    QVERIFY2(broker.start(), qPrintable(broker.lastError()));
    MqttSettings settings;
    QVERIFY(parseMqttUrl(broker.url(), settings));
    settings.discoveryPrefix = discoveryPrefix;
    settings.statusTopic = statusTopic;
    MqttPublisher publisher(settings, 1);
    publisher.start();
    QTRY_VERIFY_WITH_TIMEOUT(publisher.isConnected(), 10000);
    publisher.publishMeter(cycle(1, 1765800000));
    const QString config =
        discoveryPrefix + QStringLiteral("/sensor/tm8215c_ttyUSB0_1/frequency/config");
    const auto configs = [&](bool retained) {
        return [=](const QList<MqttReceived> &m) {
            return std::any_of(m.cbegin(), m.cend(), [&](const MqttReceived &r) {
                return r.topic == config && r.retained == retained;
            });
        };
    };
    MqttWatcher ha;
    QVERIFY2(ha.start(broker.port(), {config}), qPrintable(ha.lastError()));
    QVERIFY(ha.waitFor(configs(true), 10000));
    // Home Assistant has started: it says so, and is sent the configs while
    // it listens (so without the retained flag).
    QVERIFY(MqttWatcher::publish(broker.port(), statusTopic, QStringLiteral("online")));
    QVERIFY(ha.waitFor(configs(false), 10000));
}

QTEST_GUILESS_MAIN(TestMqttPublisher)
#include "tst_mqttpublisher.moc"
