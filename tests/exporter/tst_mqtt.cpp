// The exporter as a real process publishing to Debian's real mosquitto
// broker, watched by Debian's paho-mqtt as Home Assistant would watch it:
// retained discovery configs and states that equal the simulated meters,
// the counters left out of the states of a meter that refuses its energy
// block, availability that follows the meters, the exporter's last will and its
// goodbye, a broker restart, the broker's password file and a TLS broker
// checked against its CA.
#include "exporterprocess.h"
#include "metersim.h"
#include "mosquittobroker.h"
#include "mqttwatcher.h"
#include "registermap/measuredquantity.h"
#include "staticprofile.h"

#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QtTest>

#include <memory>

namespace {

// Used both for the broker account and for the password file the exporter reads.
const char *const User = "meter";
const char *const Password = "s3cret";
// Matches the simulator's addresses 1,2,3 and the 1-3 range in the exporter's --line option.
constexpr int Meters = 3;
constexpr int ConfigsPerMeter = 39; // 38 quantities and the wiring check

// Looks up the measured quantity by id, then the static value for that address with the same key,
// and formats it with the quantity's decimals. Tests can then compare numbers as text, the way the
// exporter writes them. Returns an empty string when either lookup fails.
QString staticText(int address, const char *id)
{
    const MeasuredQuantity *q = nullptr;
    for (const MeasuredQuantity &candidate : measuredQuantities())
        if (qstrcmp(candidate.id, id) == 0)
            q = &candidate;
    for (const StaticQuantity &s : staticQuantities(address))
        if (q && qstrcmp(s.key, q->key) == 0)
            return formatMeasurement(s.value(), decimalsOf(*q));
    return QString();
}

// Messages on topics that end so, newest of each topic, in a count.
int countTopics(const QList<MqttReceived> &messages, const QString &ending,
                const std::function<bool(const MqttReceived &)> &pass)
{
    // Keyed by topic, so a later message replaces an earlier verdict and only the newest message
    // of each topic counts. For example, "online" then "offline" on one topic fails a test for
    // "online".
    QMap<QString, bool> passed;
    for (const MqttReceived &m : messages)
        if (m.topic.endsWith(ending))
            passed.insert(m.topic, pass(m));
    return int(std::count(passed.cbegin(), passed.cend(), true));
}

// Done once `count` topics ending so have had a message.
std::function<bool(const QList<MqttReceived> &)> topicsSeen(const QString &ending, int count)
{
    // The count must match exactly; more topics than `count` also fails.
    return [=](const QList<MqttReceived> &m) {
        return countTopics(m, ending, [](const MqttReceived &) { return true; }) == count;
    };
}

// The samples of a family in /metrics, by their labels as written.
QMap<QString, double> samplesOf(const QByteArray &metrics, const char *family)
{
    QMap<QString, double> samples;
    // Matches whole lines of the form family{labels} value and captures the labels and the value.
    // Samples without braces are not matched. The family names passed here have no regex
    // metacharacters, so inserting them unescaped is enough.
    const QRegularExpression sample(QStringLiteral("^%1\\{([^}]*)\\} (\\S+)$").arg(family),
                                    QRegularExpression::MultilineOption);
    for (auto it = sample.globalMatch(QString::fromUtf8(metrics)); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        samples.insert(match.captured(1), match.captured(2).toDouble());
    }
    return samples;
}

// How far polling has come: each meter's requests and last complete cycle.
struct PollingProgress
{
    // Both maps are keyed by the label text exactly as written, so the same meter has the same key
    // in both.
    QMap<QString, double> requests;
    QMap<QString, double> lastSample;
};

// Why `after` is not further than `before` for every meter; empty when it is.
QString notFurther(const PollingProgress &before, const PollingProgress &after)
{
    // All three maps must hold one entry per meter. Otherwise the message gives the sizes found
    // rather than a per-meter comparison.
    if (before.requests.size() != Meters || after.requests.size() != Meters ||
        after.lastSample.size() != Meters)
        return QStringLiteral("/metrics lacks meters (%1 before, %2 after)")
            .arg(before.requests.size())
            .arg(after.requests.size());
    for (auto it = before.requests.cbegin(); it != before.requests.cend(); ++it) {
        const QString &meter = it.key();
        // Both numbers must grow strictly. A meter whose request count rose but whose last
        // complete cycle did not move still fails.
        if (after.requests.value(meter) <= it.value() ||
            after.lastSample.value(meter) <= before.lastSample.value(meter))
            return QStringLiteral("%1: requests %2 then %3, last sample %4 then %5")
                .arg(meter)
                .arg(it.value())
                .arg(after.requests.value(meter))
                .arg(before.lastSample.value(meter), 0, 'f', 3)
                .arg(after.lastSample.value(meter), 0, 'f', 3);
    }
    return QString();
}

} // namespace

class TestMqtt : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void discoveryConfigsAreRetained();
    void statesEqualTheSimulator();
    void refusedEnergyBlockLeavesTheCountersOut();
    void configsAgainWhenHomeAssistantStarts();
    void availabilityFollowsTheSimulator();
    void brokerRestartIsSurvived();
    void stalledBrokerNeverHoldsUpPolling();
    void wrongPasswordIsReported();
    void stoppedExporterSaysOffline();
    void tlsBrokerCheckedWithItsCa();
    void lastWillWhenTheExporterIsKilled();

private:
    // Recreates the simulator on the same link with static values, so after a kill it gives the
    // same readings again.
    bool startSimulator();
    // The options that publish to the test's broker.
    QStringList brokerOptions(const QString &passwordFile, const QString &prefix) const;
    // Returns the exporter's /metrics text, or an empty array if no reply comes within 5 s.
    QByteArray metrics();
    bool watch(MqttWatcher &watcher, const QStringList &filters);

    // Holds the password files, the meter link, the exporter logs and the TLS certificates, all
    // deleted with the test object.
    QTemporaryDir dir;
    QString link;
    QString passwordFile;
    QString lineId; // the link as a topic level
    // Started once in initTestCase with this user and password. brokerRestartIsSurvived and
    // stalledBrokerNeverHoldsUpPolling stop or pause it and start or resume it again.
    MosquittoBroker broker{QLatin1String(User), QLatin1String(Password)};
    std::unique_ptr<MeterSim> sim;
    // The main exporter, shared by the tests in their declared order;
    // lastWillWhenTheExporterIsKilled kills it, so it runs last.
    std::unique_ptr<ChildProcess> exporter;
    int exporterPort = 0;
    QNetworkAccessManager network;
};

bool TestMqtt::startSimulator()
{
    sim = std::make_unique<MeterSim>(
        QStringList{QStringLiteral("--static"), QStringLiteral("--address"),
                    QStringLiteral("1,2,3"), QStringLiteral("--link"), link});
    return sim->start();
}

QStringList TestMqtt::brokerOptions(const QString &password, const QString &prefix) const
{
    return {QStringLiteral("--mqtt"),
            broker.url(),
            QStringLiteral("--mqtt-user"),
            QLatin1String(User),
            QStringLiteral("--mqtt-password-file"),
            password,
            QStringLiteral("--mqtt-prefix"),
            prefix};
}

QByteArray TestMqtt::metrics()
{
    std::unique_ptr<QNetworkReply> reply(network.get(
        QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/metrics").arg(exporterPort)))));
    return QTest::qWaitFor([&] { return reply->isFinished(); }, 5000) ? reply->readAll()
                                                                      : QByteArray();
}

bool TestMqtt::watch(MqttWatcher &watcher, const QStringList &filters)
{
    const bool ok = watcher.start(broker.port(), filters, QLatin1String(User), passwordFile);
    if (!ok)
        qWarning("subscriber: %s", qPrintable(watcher.lastError()));
    return ok;
}

void TestMqtt::initTestCase()
{
    const QString brokerMissing = MosquittoBroker::missing();
    if (!brokerMissing.isEmpty())
        QSKIP(qPrintable(brokerMissing));
    const QString peerMissing = MqttWatcher::missing();
    if (!peerMissing.isEmpty())
        QSKIP(qPrintable(peerMissing));
    // Without this, a proxy set in the environment could take the loopback /metrics request.
    network.setProxy(QNetworkProxy::NoProxy);
    QVERIFY(dir.isValid());
    passwordFile = dir.filePath(QStringLiteral("password"));
    QFile file(passwordFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(Password) + '\n');
    file.close();
    QVERIFY2(broker.start(), qPrintable(broker.lastError()));

    link = dir.filePath(QStringLiteral("ttyMeters"));
    // Drops the leading slash and turns the other slashes into underscores; for example
    // /tmp/abc/ttyMeters becomes tmp_abc_ttyMeters.
    lineId = link.mid(1).replace(QLatin1Char('/'), QLatin1Char('_'));
    QVERIFY2(startSimulator(), qPrintable(sim->lastError()));
    exporterPort = freeLoopbackPort();
    // A 0.5 s interval and a 2 s maximum backoff keep cycles and reconnects fast enough for the
    // tests' waits of a few seconds.
    exporter = startExporter(
        QStringList{QStringLiteral("--line"), link + QStringLiteral(":115200:1-3"),
                    QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(exporterPort),
                    QStringLiteral("--interval"), QStringLiteral("0.5"),
                    QStringLiteral("--max-backoff"), QStringLiteral("2")} +
            brokerOptions(passwordFile, QStringLiteral("tm8215c")),
        dir.filePath(QStringLiteral("exporter.log")));
    QVERIFY(exporter);
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     return exporterLog(dir.filePath(QStringLiteral("exporter.log")))
                         .contains(QStringLiteral(": connected"));
                 },
                 10000),
             qPrintable(exporterLog(dir.filePath(QStringLiteral("exporter.log")))));
    // Every meter published: from now on a new subscriber gets retained
    // messages first.
    MqttWatcher states;
    // Waits until every meter's state topic has had a message. Later watchers can then count on
    // retained states being on the broker.
    QVERIFY(watch(states, {QStringLiteral("tm8215c/+/+/state")}));
    QVERIFY(states.waitFor(topicsSeen(QStringLiteral("/state"), Meters), 20000));
}

void TestMqtt::discoveryConfigsAreRetained()
{
    // Subscribed after they were sent: only retained ones arrive.
    MqttWatcher ha;
    QVERIFY(watch(ha, {QStringLiteral("homeassistant/#")}));
    // 3 meters × 39 configs gives 117 config topics.
    QVERIFY2(ha.waitFor(topicsSeen(QStringLiteral("/config"), Meters * ConfigsPerMeter), 20000),
             qPrintable(QString::number(ha.messages().size())));
    QSet<QString> uniqueIds;
    for (const MqttReceived &m : ha.latest()) {
        QVERIFY2(m.retained, qPrintable(m.topic));
        const QJsonObject config = m.json();
        QVERIFY2(!config.isEmpty(), m.payload.constData());
        uniqueIds << config.value("unique_id").toString();
        const QString state = config.value("state_topic").toString();
        QVERIFY2(QRegularExpression(QStringLiteral("^tm8215c/%1/[123]/state$").arg(lineId))
                     .match(state)
                     .hasMatch(),
                 qPrintable(state));
        QVERIFY(config.value("value_template").toString().contains("{{ value_json."));
        QCOMPARE(config.value("device").toObject().value("model").toString(),
                 QString(staticModelText));
    }
    // Each config has its own unique_id, so 117 different ids.
    QCOMPARE(uniqueIds.size(), Meters * ConfigsPerMeter);
}

void TestMqtt::statesEqualTheSimulator()
{
    MqttWatcher ha;
    QVERIFY(watch(ha, {QStringLiteral("tm8215c/#")}));
    QVERIFY(ha.waitFor(topicsSeen(QStringLiteral("/state"), Meters), 10000));
    const QMap<QString, MqttReceived> latest = ha.latest();
    QCOMPARE(latest.value("tm8215c/availability").payload, QByteArray("online"));
    QVERIFY(latest.value("tm8215c/availability").retained);
    for (int address = 1; address <= Meters; ++address) {
        const QString base = QStringLiteral("tm8215c/%1/%2/").arg(lineId).arg(address);
        QCOMPARE(latest.value(base + "availability").payload, QByteArray("online"));
        // first() gives the first message of each topic; on a new subscription that is the
        // retained copy, which the next line checks.
        const MqttReceived state = ha.first().value(base + "state");
        QVERIFY(state.retained);
        const QJsonObject json = state.json();
        QCOMPARE(json.value("address").toInt(), address);
        QCOMPARE(json.value("line").toString(), link);
        const QDateTime time =
            QDateTime::fromString(json.value("time").toString(), Qt::ISODateWithMs);
        QVERIFY(qAbs(time.secsTo(QDateTime::currentDateTime())) < 60);
        // Each section must have exactly one key per quantity. Each value is then found as raw
        // text, which checks the written digits and not just the number.
        for (const auto &[section, quantities] : {std::make_pair("measurements", cycleQuantities()),
                                                  std::make_pair("energy", energyQuantities())}) {
            const QJsonObject values = json.value(section).toObject();
            QCOMPARE(values.size(), quantities.size());
            for (const MeasuredQuantity &q : quantities) {
                // Compared as written, with the register's resolution.
                const QByteArray written =
                    QStringLiteral("\"%1\":%2").arg(q.id, staticText(address, q.id)).toUtf8();
                QVERIFY2(state.payload.contains(written), written.constData());
            }
        }
        QCOMPARE(json.value("info").toObject().value("model").toString(), QString(staticModelText));
        QCOMPARE(json.value("ratio").toObject().value("current").toInt(), int(staticCurrentRatio));
        QVERIFY(QStringList({"ok", "warning", "fault"})
                    .contains(json.value("check").toObject().value("worst").toString()));
    }
}

void TestMqtt::refusedEnergyBlockLeavesTheCountersOut()
{
    // Meter 2 refuses its energy block from now on, the others not.
    QVERIFY2(sim->command(QStringLiteral("exception 0x0600:2@2")), qPrintable(sim->lastError()));
    const QString state2 = QStringLiteral("tm8215c/%1/2/state").arg(lineId);
    // Counts only a live, non-retained state of meter 2 that lacks energy but has every
    // measurement, so the refusal must drop just the counters.
    const auto withoutEnergy = [&](const MqttReceived &m) {
        const QJsonObject json = m.json();
        return m.topic == state2 && !m.retained && !json.contains("energy") &&
               json.value("measurements").toObject().size() == cycleQuantities().size();
    };
    MqttWatcher ha;
    QVERIFY(watch(ha, {QStringLiteral("tm8215c/+/+/state")}));
    const bool refused = ha.waitFor(
        [&](const QList<MqttReceived> &m) {
            return std::any_of(m.cbegin(), m.cend(), withoutEnergy);
        },
        10000);
    // Cleared before the result is checked, so later tests see all meters answering even if this
    // one fails. clearedAt marks where the messages after the clear begin.
    QVERIFY2(sim->command(QStringLiteral("exception clear")), qPrintable(sim->lastError()));
    const int clearedAt = ha.messages().size();
    QVERIFY2(refused, "no state of meter 2 without its energy");
    // Every state so far is either whole or, of meter 2, without energy:
    // never one with counters of 0; the other meters keep theirs.
    for (const MqttReceived &m : ha.messages()) {
        const QJsonObject energy = m.json().value("energy").toObject();
        if (m.topic == state2 && energy.isEmpty())
            continue;
        QCOMPARE(energy.size(), energyQuantities().size());
        const QString written =
            staticText(m.json().value("address").toInt(), "import_active_energy");
        QVERIFY2(m.payload.contains("\"import_active_energy\":" + written.toUtf8()),
                 m.payload.constData());
    }
    // Answered again, the counters come back.
    QVERIFY(ha.waitFor(
        [&](const QList<MqttReceived> &m) {
            // Only messages after clearedAt count, so states with energy from before the refusal
            // do not pass.
            return std::any_of(m.cbegin() + clearedAt, m.cend(), [&](const MqttReceived &r) {
                return r.topic == state2 && r.json().contains("energy");
            });
        },
        10000));
}

void TestMqtt::configsAgainWhenHomeAssistantStarts()
{
    MqttWatcher ha;
    QVERIFY(watch(ha, {QStringLiteral("homeassistant/sensor/#")}));
    // Waits for exactly the 117 retained configs first. After that, every new config is one sent
    // again in answer to the status message.
    QVERIFY(ha.waitFor(
        [](const QList<MqttReceived> &m) { return m.size() == Meters * ConfigsPerMeter; }, 20000));
    QVERIFY(
        MqttWatcher::publish(broker.port(), "homeassistant/status", "online", User, passwordFile));
    // Sent while subscribed: they come without the retained flag.
    QVERIFY2(ha.waitFor(
                 [](const QList<MqttReceived> &m) {
                     // Counts only non-retained messages, and there must be exactly 117 of them:
                     // one full set sent in reply.
                     return std::count_if(m.cbegin(), m.cend(), [](const MqttReceived &r) {
                                return !r.retained;
                            }) == Meters * ConfigsPerMeter;
                 },
                 10000),
             qPrintable(QString::number(ha.messages().size())));
}

void TestMqtt::availabilityFollowsTheSimulator()
{
    MqttWatcher ha;
    QVERIFY(watch(ha, {QStringLiteral("tm8215c/+/+/availability")}));
    // Builds a predicate that holds once every meter's newest availability equals the given
    // payload.
    const auto all = [](const char *payload) {
        return [payload](const QList<MqttReceived> &m) {
            return countTopics(m, QStringLiteral("/availability"),
                               [payload](const MqttReceived &r) { return r.payload == payload; }) ==
                   Meters;
        };
    };
    QVERIFY(ha.waitFor(all("online"), 10000));
    sim->kill();
    // The link goes with the simulator, so nothing answers at that path until startSimulator
    // creates it again.
    QFile::remove(link);
    QVERIFY(ha.waitFor(all("offline"), 20000));
    QVERIFY(startSimulator());
    QVERIFY(ha.waitFor(all("online"), 20000));
}

void TestMqtt::brokerRestartIsSurvived()
{
    broker.kill();
    // Retries metrics() until the connection gauge reads 0.
    QTRY_VERIFY_WITH_TIMEOUT(metrics().contains("\ntm8215c_mqtt_connected 0\n"), 10000);
    // Cycles go on meanwhile; their states cannot go anywhere.
    QTest::qWait(3000);
    QVERIFY2(broker.start(), qPrintable(broker.lastError()));
    QTRY_VERIFY_WITH_TIMEOUT(metrics().contains("\ntm8215c_mqtt_connected 1\n"), 20000);
    const QRegularExpression dropped(QStringLiteral("\ntm8215c_mqtt_dropped_total (\\d+)\n"));
    const QRegularExpressionMatch match = dropped.match(QString::fromUtf8(metrics()));
    QVERIFY(match.hasMatch());
    QVERIFY2(match.captured(1).toInt() > 0, qPrintable(match.captured(0)));

    // The new broker knew nothing: all is retained again. Home Assistant comes once all of
    // it has been sent, so that it gets only what the broker kept.
    const auto everything = [](const QList<MqttReceived> &m) {
        return topicsSeen(QStringLiteral("/config"), Meters * ConfigsPerMeter)(m) &&
               topicsSeen(QStringLiteral("/state"), Meters)(m);
    };
    // The first watcher only waits until the exporter has sent everything again. The second
    // subscribes after that, so its first message per topic must be a retained copy.
    MqttWatcher sent;
    QVERIFY(watch(sent, {QStringLiteral("#")}));
    QVERIFY(sent.waitFor(everything, 10000));
    MqttWatcher ha;
    QVERIFY(watch(ha, {QStringLiteral("#")}));
    QVERIFY(ha.waitFor(everything, 10000));
    int retainedConfigs = 0;
    int retainedStates = 0;
    for (const MqttReceived &m : ha.first()) {
        retainedConfigs += m.retained && m.topic.endsWith(QLatin1String("/config"));
        retainedStates += m.retained && m.topic.endsWith(QLatin1String("/state"));
    }
    QCOMPARE(retainedConfigs, Meters * ConfigsPerMeter);
    QCOMPARE(retainedStates, Meters);
    QCOMPARE(ha.latest().value("tm8215c/availability").payload, QByteArray("online"));
}

void TestMqtt::stalledBrokerNeverHoldsUpPolling()
{
    // Reads one /metrics text for both families, so requests and last sample come from the same
    // moment.
    const auto progress = [this] {
        const QByteArray text = metrics();
        return PollingProgress{samplesOf(text, "tm8215c_requests_total"),
                               samplesOf(text, "tm8215c_last_sample_timestamp_seconds")};
    };
    MqttWatcher ha;
    QVERIFY(watch(ha, {QStringLiteral("tm8215c/+/+/state")}));
    QVERIFY(ha.waitFor(topicsSeen(QStringLiteral("/state"), Meters), 10000));

    // The broker hangs with the connection open and reads nothing: what the
    // exporter sends piles up in the sockets, and libmosquitto's thread
    // waits on them. Polling must not: at --interval 0.5 every meter
    // completes about four cycles in each 2 s step, all published.
    QVERIFY(broker.pause());
    struct Resume
    {
        MosquittoBroker &broker;
        ~Resume() { broker.resume(); } // for the later tests, whatever fails
    } resume{broker};
    PollingProgress last = progress();
    // Three 2 s steps; in each, every meter's request count and last sample time must grow
    // strictly.
    for (int step = 0; step < 3; ++step) {
        QTest::qWait(2000);
        const PollingProgress now = progress();
        const QString problem = notFurther(last, now);
        QVERIFY2(
            problem.isEmpty(),
            qPrintable(QStringLiteral("stalled broker, step %1: %2").arg(step + 1).arg(problem)));
        last = now;
    }

    // Going on, it gets every meter's states again: ones of cycles after it
    // woke up, not only those that waited in the sockets.
    QVERIFY(broker.resume());
    // Only messages after index seen with a time later than the resume count. States queued during
    // the pause carry earlier times, so they do not pass; one new state is needed per meter topic.
    const QDateTime resumed = QDateTime::currentDateTime();
    const int seen = ha.messages().size();
    QVERIFY2(
        ha.waitFor(
            [&](const QList<MqttReceived> &m) {
                QSet<QString> fresh;
                for (int i = seen; i < m.size(); ++i) {
                    const QDateTime time = QDateTime::fromString(
                        m.at(i).json().value("time").toString(), Qt::ISODateWithMs);
                    if (time > resumed)
                        fresh << m.at(i).topic;
                }
                return fresh.size() == Meters;
            },
            20000),
        qPrintable(
            QStringLiteral("%1 states since the broker went on").arg(ha.messages().size() - seen)));
    QTRY_VERIFY_WITH_TIMEOUT(metrics().contains("\ntm8215c_mqtt_connected 1\n"), 10000);
}

void TestMqtt::wrongPasswordIsReported()
{
    const QString wrong = dir.filePath(QStringLiteral("wrong"));
    QFile file(wrong);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not the password\n");
    file.close();
    const QString log = dir.filePath(QStringLiteral("refused.log"));
    std::unique_ptr<ChildProcess> refused =
        startExporter(withoutMeters(dir) + brokerOptions(wrong, QStringLiteral("refused")), log);
    QVERIFY(refused);
    QVERIFY2(
        QTest::qWaitFor([&] { return exporterLog(log).contains(QStringLiteral("not authorised")); },
                        10000),
        qPrintable(exporterLog(log)));
    QCOMPARE(exporterLog(log).count(QStringLiteral("not authorised")),
             1);                                   // said once, not at each retry
    QCOMPARE(refused->state(), QProcess::Running); // Prometheus goes on being served
    MqttWatcher ha;
    QVERIFY(watch(ha, {QStringLiteral("refused/#")}));
    // Half a second with nothing under refused/# shows the broker refused the client.
    QTest::qWait(500);
    QVERIFY(ha.messages().isEmpty());
}

void TestMqtt::stoppedExporterSaysOffline()
{
    MqttWatcher ha;
    QVERIFY(watch(ha, {QStringLiteral("stopping/availability")}));
    std::unique_ptr<ChildProcess> stopping =
        startExporter(withoutMeters(dir) + brokerOptions(passwordFile, QStringLiteral("stopping")),
                      dir.filePath(QStringLiteral("stopping.log")));
    QVERIFY(stopping);
    QVERIFY(ha.waitFor(
        [](const QList<MqttReceived> &m) { return !m.isEmpty() && m.last().payload == "online"; },
        10000));
    // As systemd stops it: a goodbye, so no last will; "offline" all the same.
    stopping->terminate();
    QVERIFY(stopping->waitForFinished(10000));
    QCOMPARE(stopping->exitCode(), 0);
    QVERIFY(ha.waitFor([](const QList<MqttReceived> &m) { return m.last().payload == "offline"; },
                       5000));
}

void TestMqtt::tlsBrokerCheckedWithItsCa()
{
    // Without openssl no certificates can be made, so the test is skipped rather than failed.
    if (!QFileInfo(QStringLiteral("/usr/bin/openssl")).isExecutable())
        QSKIP("openssl is not installed (scripts/deps.sh installs it)");
    // A CA of the test's own and a broker certificate it signed for 127.0.0.1.
    const auto openssl = [this](const QStringList &arguments) {
        QProcess run;
        run.setWorkingDirectory(dir.path());
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(QStringLiteral("/usr/bin/openssl"), arguments);
        const bool ok = run.waitForFinished(30000) && run.exitCode() == 0;
        if (!ok)
            qWarning("openssl: %s", run.readAll().constData());
        return ok;
    };
    QFile extensions(dir.filePath(QStringLiteral("san.cnf")));
    QVERIFY(extensions.open(QIODevice::WriteOnly));
    extensions.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n");
    extensions.close();
    const QString subject = QStringLiteral("-subj");
    QVERIFY(openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out",
                     "ca.pem", "-days", "2", subject, "/CN=tm8215c test CA"}));
    // A second self-signed CA that did not sign the broker certificate; the refused exporter is
    // given this one.
    QVERIFY(openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "other.key",
                     "-out", "other.pem", "-days", "2", subject, "/CN=another CA"}));
    QVERIFY(openssl({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", "broker.key", "-out",
                     "broker.csr", subject, "/CN=127.0.0.1"}));
    // Signs broker.csr with the test CA's key and adds the subjectAltName from san.cnf.
    QVERIFY(
        openssl({"x509", "-req", "-in", "broker.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                 "-CAcreateserial", "-out", "broker.pem", "-days", "2", "-extfile", "san.cnf"}));
    // Made without a user or password; the TLS exporters pass no MQTT user.
    MosquittoBroker tlsBroker;
    tlsBroker.setListenerOptions(QStringLiteral("certfile %1\nkeyfile %2\n")
                                     .arg(dir.filePath(QStringLiteral("broker.pem")),
                                          dir.filePath(QStringLiteral("broker.key"))));
    QVERIFY2(tlsBroker.start(), qPrintable(tlsBroker.lastError()));
    const QString url = QStringLiteral("mqtts://127.0.0.1:%1").arg(tlsBroker.port());

    const QString trusted = dir.filePath(QStringLiteral("tls.log"));
    std::unique_ptr<ChildProcess> checked = startExporter(
        withoutMeters(dir) + QStringList{QStringLiteral("--mqtt"), url, QStringLiteral("--mqtt-ca"),
                                         dir.filePath("ca.pem")},
        trusted);
    const QString untrusted = dir.filePath(QStringLiteral("tls-other.log"));
    std::unique_ptr<ChildProcess> refused = startExporter(
        withoutMeters(dir) + QStringList{QStringLiteral("--mqtt"), url, QStringLiteral("--mqtt-ca"),
                                         dir.filePath("other.pem")},
        untrusted);
    QVERIFY(checked && refused);
    QVERIFY2(QTest::qWaitFor([&] { return exporterLog(trusted).contains(": connected"); }, 10000),
             qPrintable(exporterLog(trusted)));
    // A broker whose certificate the CA did not sign is not talked to.
    QVERIFY2(
        QTest::qWaitFor([&] { return exporterLog(untrusted).contains("cannot connect"); }, 10000),
        qPrintable(exporterLog(untrusted)));
    // Also checks that the untrusted exporter never logged a connection.
    QVERIFY(!exporterLog(untrusted).contains(": connected"));
}

void TestMqtt::lastWillWhenTheExporterIsKilled()
{
    MqttWatcher ha;
    QVERIFY(watch(ha, {QStringLiteral("tm8215c/availability")}));
    QVERIFY(ha.waitFor(
        [](const QList<MqttReceived> &m) { return !m.isEmpty() && m.last().payload == "online"; },
        10000));
    // kill() gives the exporter no chance to send a goodbye, so the "offline" that follows must
    // come from the broker publishing its last will.
    exporter->kill();
    QVERIFY(ha.waitFor([](const QList<MqttReceived> &m) { return m.last().payload == "offline"; },
                       10000));
    // And it stays so for whoever comes later.
    MqttWatcher later;
    QVERIFY(watch(later, {QStringLiteral("tm8215c/availability")}));
    QVERIFY(later.waitFor([](const QList<MqttReceived> &m) { return !m.isEmpty(); }, 10000));
    // The newest message a later subscriber gets must be "offline", and it must be retained.
    QCOMPARE(later.messages().last().payload, QByteArray("offline"));
    QVERIFY(later.messages().last().retained);
}

QTEST_GUILESS_MAIN(TestMqtt)
#include "tst_mqtt.moc"
