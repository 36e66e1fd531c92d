// The exporter's MQTT session with Debian's mosquitto when something between
// them goes wrong: a restarted exporter whose predecessor's session the broker
// still holds half-open behind a proxy that stopped forwarding, a stale last
// will said over a running exporter, a broker that takes no packet as large as
// a state (speaking MQTT 5, and MQTT 3.1.1 alone), and credentials that the
// MQTT library refuses.
#include "exporterprocess.h"
#include "metersim.h"
#include "mosquittobroker.h"
#include "mqttwatcher.h"
#include "stallingproxy.h"

#include <QRegularExpression>
#include <QtTest>

#include <memory>

namespace {

using Received = QList<MqttReceived>;

// Done once a message after the first `after` says this.
std::function<bool(const Received &)> saysAfter(int after, const char *payload)
{
    return [=](const Received &m) {
        return std::any_of(m.cbegin() + qMin(after, int(m.size())), m.cend(),
                           [&](const MqttReceived &r) { return r.payload == payload; });
    };
}

} // namespace

class TestMqttSession : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void restartedExporterTakesOverTheHalfOpenSession();
    void staleLastWillIsAnsweredWithOnline();
    void brokerLimitIsSaidOnceWithoutAStorm_data();
    void brokerLimitIsSaidOnceWithoutAStorm();
    void credentialsTheLibraryRefusesEndTheStart_data();
    void credentialsTheLibraryRefusesEndTheStart();

private:
    // The retained message of the topic, as a subscriber that comes now gets it.
    MqttReceived retainedOn(int port, const QString &topic);

    QTemporaryDir dir;
    MosquittoBroker broker;
};

MqttReceived TestMqttSession::retainedOn(int port, const QString &topic)
{
    MqttWatcher later;
    if (!later.start(port, {topic}) ||
        !later.waitFor([](const Received &m) { return !m.isEmpty(); }, 10000))
        return {};
    const MqttReceived first = later.messages().first();
    return first.retained ? first : MqttReceived{};
}

void TestMqttSession::initTestCase()
{
    for (const QString &missing : {MosquittoBroker::missing(), MqttWatcher::missing()})
        if (!missing.isEmpty())
            QSKIP(qPrintable(missing));
    QVERIFY(dir.isValid());
    QVERIFY2(broker.start(), qPrintable(broker.lastError()));
}

void TestMqttSession::restartedExporterTakesOverTheHalfOpenSession()
{
    StallingProxy proxy(broker.port());
    QVERIFY(proxy.listen());
    MqttWatcher ha;
    QVERIFY2(ha.start(broker.port(), {QStringLiteral("takeover/availability")}),
             qPrintable(ha.lastError()));
    // A long keepalive: the broker would hold the session for a minute and
    // more after the exporter last spoke.
    const QStringList options{QStringLiteral("--mqtt-prefix"), QStringLiteral("takeover"),
                              QStringLiteral("--mqtt-keepalive"), QStringLiteral("120")};
    const QString firstLog = dir.filePath(QStringLiteral("takeover-first.log"));
    std::unique_ptr<ChildProcess> first = startExporter(
        withoutMeters(dir) + QStringList{QStringLiteral("--mqtt"), proxy.url()} + options,
        firstLog);
    QVERIFY(first);
    QVERIFY2(ha.waitFor(saysAfter(0, "online"), 20000), qPrintable(exporterLog(firstLog)));

    // Its host loses power: not another byte from it, and no end to its
    // connection. Then it runs again, reaching the broker another way.
    proxy.stall();
    first->kill();
    QVERIFY(first->waitForFinished(10000));
    const int seen = ha.messages().size();
    const QString secondLog = dir.filePath(QStringLiteral("takeover-second.log"));
    std::unique_ptr<ChildProcess> second = startExporter(
        withoutMeters(dir) + QStringList{QStringLiteral("--mqtt"), broker.url()} + options,
        secondLog);
    QVERIFY(second);
    // The same client id: the broker ends the old session as the new one
    // comes, not when the old one's keepalive runs out.
    QVERIFY2(QTest::qWaitFor([&] { return proxy.closedByBroker() == 1; }, 30000),
             qPrintable(exporterLog(secondLog)));
    QVERIFY2(ha.waitFor(saysAfter(seen, "online"), 10000), qPrintable(exporterLog(secondLog)));
    QCOMPARE(retainedOn(broker.port(), QStringLiteral("takeover/availability")).payload,
             QByteArray("online"));
    QCOMPARE(second->state(), QProcess::Running);
}

void TestMqttSession::staleLastWillIsAnsweredWithOnline()
{
    // A session of an earlier run under another client id (as an exporter
    // of an earlier version had), with the exporter's last will and a short
    // keepalive, behind the proxy.
    StallingProxy proxy(broker.port());
    QVERIFY(proxy.listen());
    auto earlier = std::make_unique<MqttWatcher>();
    earlier->setWill(QStringLiteral("stale/availability"), QStringLiteral("offline"), 5);
    QVERIFY2(earlier->start(proxy.port(), {QStringLiteral("stale/earlier")}),
             qPrintable(earlier->lastError()));

    MqttWatcher ha;
    QVERIFY2(ha.start(broker.port(), {QStringLiteral("stale/availability")}),
             qPrintable(ha.lastError()));
    const QString log = dir.filePath(QStringLiteral("stale.log"));
    std::unique_ptr<ChildProcess> exporter = startExporter(
        withoutMeters(dir) + QStringList{QStringLiteral("--mqtt"), broker.url(),
                                         QStringLiteral("--mqtt-prefix"), QStringLiteral("stale")},
        log);
    QVERIFY(exporter);
    QVERIFY2(ha.waitFor(saysAfter(0, "online"), 20000), qPrintable(exporterLog(log)));

    // The earlier one's host goes silent; the broker gives up on it some
    // 7.5 s later and says its will over the running exporter.
    const int seen = ha.messages().size();
    proxy.stall();
    earlier.reset();
    QVERIFY(ha.waitFor(saysAfter(seen, "offline"), 30000));
    QTRY_COMPARE_WITH_TIMEOUT(proxy.closedByBroker(), 1, 10000);
    int willAt = seen;
    while (ha.messages().at(willAt).payload != "offline")
        ++willAt;
    QVERIFY2(ha.waitFor(saysAfter(willAt + 1, "online"), 10000), qPrintable(exporterLog(log)));
    QCOMPARE(retainedOn(broker.port(), QStringLiteral("stale/availability")).payload,
             QByteArray("online"));
}

void TestMqttSession::brokerLimitIsSaidOnceWithoutAStorm_data()
{
    QTest::addColumn<bool>("mqtt311Only");
    QTest::addColumn<int>("maxConnections");
    QTest::addColumn<int>("maxLines"); // of the journal, about MQTT
    // The broker tells its limit: nothing larger is sent, the connection stays.
    QTest::newRow("MQTT 5") << false << 2 << 3;
    // The broker drops the connection at the first state. The MQTT 5 CONNECT
    // turned away, then connections at about 0, 1, 3, 7 and 15 s.
    QTest::newRow("MQTT 3.1.1") << true << 7 << 4;
}

void TestMqttSession::brokerLimitIsSaidOnceWithoutAStorm()
{
    QFETCH(bool, mqtt311Only);
    QFETCH(int, maxConnections);
    QFETCH(int, maxLines);
    MosquittoBroker small;
    small.setListenerOptions(QStringLiteral("max_packet_size 2048\n"));
    QVERIFY2(small.start(), qPrintable(small.lastError()));
    StallingProxy proxy(small.port());
    proxy.setMqtt311Only(mqtt311Only);
    QVERIFY(proxy.listen());
    const QString tag = mqtt311Only ? QStringLiteral("mqtt311") : QStringLiteral("mqtt5");
    const QString link = dir.filePath(QStringLiteral("tty-") + tag);
    MeterSim sim({QStringLiteral("--static"), QStringLiteral("--address"), QStringLiteral("1"),
                  QStringLiteral("--link"), link});
    QVERIFY2(sim.start(), qPrintable(sim.lastError()));
    const QString log = dir.filePath(QStringLiteral("storm-%1.log").arg(tag));
    std::unique_ptr<ChildProcess> exporter = startExporter(
        {QStringLiteral("--line"), link + QStringLiteral(":115200:1"), QStringLiteral("--listen"),
         QStringLiteral("127.0.0.1:%1").arg(freeLoopbackPort()), QStringLiteral("--interval"),
         QStringLiteral("0.5"), QStringLiteral("--mqtt"), proxy.url(),
         QStringLiteral("--mqtt-prefix"), QStringLiteral("storm")},
        log);
    QVERIFY(exporter);
    QVERIFY(QTest::qWaitFor([&] { return proxy.connections() > 0; }, 10000));
    // The window, measured with the real broker from the first connection on.
    QTest::qWait(20000);

    const QStringList lines =
        exporterLog(log).split(QLatin1Char('\n')).filter(QStringLiteral("tm8215c-exporter: MQTT "));
    const QString said = lines.join(QLatin1Char('\n'));
    QVERIFY2(proxy.connections() <= maxConnections,
             qPrintable(
                 QStringLiteral("%1 connections in 20 s\n%2").arg(proxy.connections()).arg(said)));
    QVERIFY2(lines.size() <= maxLines, qPrintable(said));
    QCOMPARE(exporter->state(), QProcess::Running);
    if (mqtt311Only)
        return;

    // Said once, with the sizes; and the meter is available all the same.
    const QRegularExpressionMatch refused =
        QRegularExpression(
            QStringLiteral("up to 2048 bytes: storm/\\S+/1/state \\((\\d+) bytes\\)"))
            .match(said);
    QVERIFY2(refused.hasMatch(), qPrintable(said));
    QVERIFY2(refused.captured(1).toInt() > 2048, qPrintable(refused.captured(0)));
    QCOMPARE(said.count(QStringLiteral("2048")), 1);
    QCOMPARE(retainedOn(small.port(), QStringLiteral("storm/availability")).payload,
             QByteArray("online"));
    const QString lineId = link.mid(1).replace(QLatin1Char('/'), QLatin1Char('_'));
    QCOMPARE(
        retainedOn(small.port(), QStringLiteral("storm/%1/1/availability").arg(lineId)).payload,
        QByteArray("online"));
}

void TestMqttSession::credentialsTheLibraryRefusesEndTheStart_data()
{
    QTest::addColumn<QString>("user");
    QTest::newRow("a control character") << QStringLiteral("met\x01"
                                                           "er");
    QTest::newRow("beyond 65535 bytes") << QString(70000, QLatin1Char('u'));
}

void TestMqttSession::credentialsTheLibraryRefusesEndTheStart()
{
    QFETCH(QString, user);
    const QString passwordFile = dir.filePath(QStringLiteral("password"));
    QFile file(passwordFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("s3cret\n");
    file.close();
    // The broker lets anyone in: a client that dropped the credentials
    // would go on anonymously.
    const QString log = dir.filePath(QStringLiteral("credentials.log"));
    std::unique_ptr<ChildProcess> exporter = startExporter(
        withoutMeters(dir) + QStringList{QStringLiteral("--mqtt"), broker.url(),
                                         QStringLiteral("--mqtt-user"), user,
                                         QStringLiteral("--mqtt-password-file"), passwordFile},
        log);
    QVERIFY(exporter);
    QVERIFY2(exporter->waitForFinished(10000), "it runs on");
    QCOMPARE(exporter->exitCode(), 1);
    QVERIFY2(
        QRegularExpression(QStringLiteral("^tm8215c-exporter: MQTT mqtt://127\\.0\\.0\\.1:\\d+: "
                                          "cannot use the user name or password "
                                          "\\(--mqtt-user, --mqtt-password-file\\): .+\n$"))
            .match(exporterLog(log))
            .hasMatch(),
        qPrintable(exporterLog(log)));
}

QTEST_GUILESS_MAIN(TestMqttSession)
#include "tst_mqttsession.moc"
