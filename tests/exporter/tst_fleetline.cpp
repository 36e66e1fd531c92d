// One line of the exporter against simulated meters: what it publishes of
// meters that answer, of one that never does and of one that falls silent,
// of counters no output can hold and of identification that fails, how it
// loses and finds its adapter again, and how it loses and makes again its
// connection to a gateway.
#include "childprocess.h"
#include "cpushare.h"
#include "fleetline.h"
#include "metersim.h"
#include "metersjson.h"
#include "metricsformat.h"
#include "metricsstore.h"
#include "modbus/modbusrtuclient.h"
#include "mqttmessages.h"
#include "staticprofile.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <memory>

namespace {

// Short enough to keep the test quick; the absent meter's back-off still
// reaches its cap within a few seconds.
PollTiming quickTiming()
{
    PollTiming timing;
    timing.intervalMs = 300;
    timing.timeoutMs = 300;
    timing.maxBackoffMs = 2000;
    timing.portCheckMs = 200;
    return timing;
}

// Simulated meters behind a fixed name, like an adapter's device node.
struct Adapter
{
    Adapter(const QString &path, const QString &addresses)
        : sim({QStringLiteral("--static"), QStringLiteral("--address"), addresses,
               QStringLiteral("--link"), path}),
          path(path)
    {
    }
    bool plugIn() { return sim.start(); }
    void pull()
    {
        sim.kill();
        // The node goes with the adapter.
        QFile::remove(path);
    }
    MeterSim sim;
    QString path;
};

MeterState stateOf(const MetricsStore &store, int address)
{
    for (const MeterState &state : store.snapshot())
        if (state.address == address)
            return state;
    return MeterState();
}

bool noneUp(const MetricsStore &store)
{
    const QList<MeterState> states = store.snapshot();
    return !states.isEmpty() &&
           std::none_of(states.cbegin(), states.cend(), [](const MeterState &s) { return s.up; });
}

// The energy counters: 64-bit registers in steps of 0.0001 kWh.
bool isEnergy(const StaticQuantity &q)
{
    return q.words == 4 && q.divisor == 10000;
}

// Empty when an up meter's values are exactly its own address's profile,
// else what is wrong; a cycle mixed with another meter's or with an older
// cycle of its own shows here. Without energy, the counters must be absent.
QString profileMismatch(const MeterState &state, bool energy = true)
{
    auto profile = staticQuantities(state.address);
    if (!energy) {
        for (const StaticQuantity &q : profile)
            if (isEnergy(q) && state.values.contains(QLatin1String(q.key)))
                return QStringLiteral("address %1: %2 without an energy block")
                    .arg(state.address)
                    .arg(QLatin1String(q.key));
        profile.erase(std::remove_if(profile.begin(), profile.end(), isEnergy), profile.end());
    }
    if (state.values.size() < int(profile.size()))
        return QStringLiteral("address %1: %2 values, the profile has %3")
            .arg(state.address)
            .arg(state.values.size())
            .arg(profile.size());
    for (const StaticQuantity &q : profile) {
        const QString key = QLatin1String(q.key);
        if (!state.values.contains(key))
            return QStringLiteral("address %1: no %2").arg(state.address).arg(key);
        const double value = state.values.value(key);
        if (qAbs(value - q.value()) > 1e-9 * qMax(1.0, qAbs(q.value())))
            return QStringLiteral("address %1: %2 is %3, not %4")
                .arg(state.address)
                .arg(key)
                .arg(value, 0, 'g', 17)
                .arg(q.value(), 0, 'g', 17);
    }
    return QString();
}

// Empty when the meter is up with its profile, its ratios and its
// identification.
QString completeMismatch(const MeterState &state)
{
    if (!state.up)
        return QStringLiteral("address %1 is down").arg(state.address);
    const QString values = profileMismatch(state);
    if (!values.isEmpty())
        return values;
    if (!state.ratios || state.ratios->current != staticCurrentRatio ||
        state.ratios->voltage != staticVoltageRatio)
        return QStringLiteral("address %1: ratios missing or wrong").arg(state.address);
    if (!state.identity || state.identity->model != QLatin1String(staticModelText) ||
        state.identity->software != QLatin1String(staticSoftwareText) ||
        state.identity->hardware != QLatin1String(staticHardwareText) ||
        state.identity->protocol != QLatin1String(staticProtocolText))
        return QStringLiteral("address %1: identification missing or wrong").arg(state.address);
    // The wiring check judged this very cycle: the static profile's S is not
    // U x I, which the meter-consistency check notices.
    const auto verdicts = [](const QList<CheckFinding> &findings) {
        QStringList list;
        for (const CheckFinding &f : findings)
            list << f.id + QLatin1Char('=') + severityKeyword(f.severity);
        return list;
    };
    if (state.checks.size() != wiringCheckIds().size() ||
        verdicts(state.checks) != verdicts(checkWiring(state.values, *state.ratios)))
        return QStringLiteral("address %1: wiring check not of this cycle").arg(state.address);
    return QString();
}

QString mismatchOfAll(const MetricsStore &store, const QVector<int> &addresses)
{
    for (int address : addresses) {
        const QString mismatch = completeMismatch(stateOf(store, address));
        if (!mismatch.isEmpty())
            return mismatch;
    }
    return QString();
}

QMap<int, int> requestsByAddress(const MeterSim &sim)
{
    QMap<int, int> count;
    for (const QByteArray &frame : sim.receivedFrames())
        if (!frame.isEmpty())
            ++count[quint8(frame.at(0))];
    return count;
}

// Waits until every meter of the list is up with its whole profile; what
// was still wrong when time ran out otherwise.
QString awaitComplete(const MetricsStore &store, const QVector<int> &addresses, int timeoutMs)
{
    if (QTest::qWaitFor([&] { return mismatchOfAll(store, addresses).isEmpty(); }, timeoutMs))
        return QString();
    return mismatchOfAll(store, addresses);
}

const QVector<int> Present{1, 2, 3};

// The samples /metrics has of a meter in the families whose names hold the
// text, as "family value".
QStringList metricsSamples(const MetricsStore &store, int address, const QString &text)
{
    QStringList samples;
    const QString labels = QStringLiteral(",address=\"%1\"").arg(address);
    for (const QString &line : QString::fromUtf8(renderMetrics(store.snapshot())).split('\n'))
        if (!line.startsWith(QLatin1Char('#')) && line.contains(labels) &&
            line.section(QLatin1Char('{'), 0, 0).contains(text))
            samples << line.section(QLatin1Char('{'), 0, 0) + QLatin1Char(' ') +
                           line.section(QLatin1Char(' '), -1);
    return samples;
}

// The model tm8215c_meter_info gives the meter; empty without its sample.
QString infoModel(const MetricsStore &store, int address)
{
    static const QRegularExpression model(QStringLiteral("model=\"([^\"]*)\""));
    const QStringList lines = QString::fromUtf8(renderMetrics(store.snapshot())).split('\n');
    for (const QString &line : lines)
        if (line.startsWith(QStringLiteral("tm8215c_meter_info{")) &&
            line.contains(QStringLiteral(",address=\"%1\"").arg(address)))
            return model.match(line).captured(1);
    return QString();
}

// How many identification reads (its first register, 0x0900) went to the meter.
int identificationReads(const MeterSim &sim, int address)
{
    int reads = 0;
    for (const QByteArray &frame : sim.receivedFrames())
        if (frame.size() >= 4 && quint8(frame.at(0)) == address && frame.at(1) == 0x03 &&
            frame.mid(2, 2) == QByteArray::fromHex("0900"))
            ++reads;
    return reads;
}

} // namespace

class TestFleetLine : public QObject
{
    Q_OBJECT

private slots:
    void publishesWholeCyclesAndBacksOffAnAbsentMeter();
    void silencedMeterGoesDownAndComesBack();
    void partOfACycleRefused_data();
    void partOfACycleRefused();
    void absentMeterNoMoreOftenThanAPresentOne();
    void journalTellsChangesOnce();
    void relativePortIsOpenedFromTheWorkingDirectory();
    void pulledAdapterIsReportedAndFoundAgain();
    void adapterFoundUnderANewName();
    void adapterThatComesAfterTheStart();
    void energyNoCounterHoldsIsLeftOut_data();
    void energyNoCounterHoldsIsLeftOut();
    void identificationAskedAgainWhileMissing();
    void wiringJudgedByTheLinesLoadRange_data();
    void wiringJudgedByTheLinesLoadRange();
    void gatewayConnectionIsMadeAgainLaterAndLater();

private:
    QTemporaryDir dir;
};

void TestFleetLine::publishesWholeCyclesAndBacksOffAnAbsentMeter()
{
    Adapter adapter(dir.filePath(QStringLiteral("ttyWhole")), QStringLiteral("1,2,3"));
    QVERIFY2(adapter.plugIn(), qPrintable(adapter.sim.lastError()));
    MetricsStore store;
    FleetLine line({adapter.path, 115200, {1, 2, 3, 4}}, quickTiming(), &store);
    line.start();
    const QString upMismatch = awaitComplete(store, Present, 10000);
    QVERIFY2(upMismatch.isEmpty(), qPrintable(upMismatch));

    // Watch every published state for a while: each is one whole cycle of its
    // own meter, and the absent one never has values.
    QElapsedTimer watch;
    watch.start();
    adapter.sim.clearFrameLog();
    int looks = 0;
    while (watch.elapsed() < 4000) {
        for (const MeterState &state : store.snapshot()) {
            QCOMPARE(state.line, adapter.path);
            if (state.address == 4) {
                QVERIFY(!state.up);
                QVERIFY(state.values.isEmpty());
                QVERIFY(!state.ratios && !state.identity);
                continue;
            }
            const QString mismatch = completeMismatch(state);
            QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
        }
        ++looks;
        QTest::qWait(5);
    }
    QVERIFY(looks > 100);

    // The absent meter is still tried, but at its back-off, not at the pace
    // of the others, which keep theirs (four requests a cycle).
    const QMap<int, int> requests = requestsByAddress(adapter.sim);
    qInfo("requests in 4 s: %d, %d, %d to the meters, %d to the absent one", requests.value(1),
          requests.value(2), requests.value(3), requests.value(4));
    QVERIFY(requests.value(4) >= 1);
    for (int address : Present) {
        QVERIFY2(requests.value(address) >= 4000 / 300 * 4 / 2,
                 qPrintable(QString("address %1: %2").arg(address).arg(requests.value(address))));
        QVERIFY(requests.value(4) * 5 < requests.value(address));
    }
    const MeterState absent = stateOf(store, 4);
    QVERIFY(absent.requests.requests > 0);
    QCOMPARE(absent.requests.timeouts, absent.requests.requests);
    QCOMPARE(absent.requests.answers, quint64(0));
    QCOMPARE(absent.lastGoodTime, 0.0);
}

void TestFleetLine::silencedMeterGoesDownAndComesBack()
{
    Adapter adapter(dir.filePath(QStringLiteral("ttySilence")), QStringLiteral("1,2,3"));
    QVERIFY2(adapter.plugIn(), qPrintable(adapter.sim.lastError()));
    MetricsStore store;
    FleetLine line({adapter.path, 115200, Present}, quickTiming(), &store);
    line.start();
    const QString upMismatch = awaitComplete(store, Present, 10000);
    QVERIFY2(upMismatch.isEmpty(), qPrintable(upMismatch));
    const double answeredAt = stateOf(store, 2).lastGoodTime;
    QVERIFY(answeredAt > 0);

    QVERIFY2(adapter.sim.command(QStringLiteral("silent 2 on")),
             qPrintable(adapter.sim.lastError()));
    QTRY_VERIFY_WITH_TIMEOUT(!stateOf(store, 2).up, 5000);
    const MeterState silent = stateOf(store, 2);
    QVERIFY(silent.values.isEmpty());
    QVERIFY(!silent.ratios && !silent.identity);
    QVERIFY(silent.requests.timeouts > 0);
    // When it was last heard stays known.
    QVERIFY(silent.lastGoodTime >= answeredAt);
    QTest::qWait(1000);
    QVERIFY2(mismatchOfAll(store, {1, 3}).isEmpty(), qPrintable(mismatchOfAll(store, {1, 3})));
    QVERIFY(!stateOf(store, 2).up);

    QVERIFY2(adapter.sim.command(QStringLiteral("silent 2 off")),
             qPrintable(adapter.sim.lastError()));
    // Within its longest back-off and a cycle; its ratios and identification
    // are read again in the cycle that brings it back.
    QTRY_VERIFY_WITH_TIMEOUT(stateOf(store, 2).up, 2000 + 3000);
    const QString back = completeMismatch(stateOf(store, 2));
    QVERIFY2(back.isEmpty(), qPrintable(back));
    QVERIFY(stateOf(store, 2).lastGoodTime > silent.lastGoodTime);
}

void TestFleetLine::partOfACycleRefused_data()
{
    QTest::addColumn<QString>("fault"); // for meter 2 from the start
    QTest::addColumn<bool>("up");       // without measurements or energy it is not
    QTest::addColumn<bool>("ratios");
    QTest::addColumn<bool>("identity");
    QTest::addColumn<bool>("energy");
    QTest::newRow("frequency silent")
        << "silent-register 0x01B0@2" << false << false << false << false;
    QTest::newRow("energy silent")
        << "silent-register 0x0600@2" << false << false << false << false;
    // A meter that keeps its counters to itself still measures.
    QTest::newRow("energy refused") << "exception 0x0600:2@2" << true << true << true << false;
    QTest::newRow("ratios refused") << "exception 0x0923:2@2" << true << false << true << true;
    QTest::newRow("identification silent")
        << "silent-register 0x0900@2" << true << true << false << true;
}

void TestFleetLine::partOfACycleRefused()
{
    QFETCH(QString, fault);
    QFETCH(bool, up);
    QFETCH(bool, ratios);
    QFETCH(bool, identity);
    QFETCH(bool, energy);
    Adapter adapter(dir.filePath(QStringLiteral("ttyPartial")), QStringLiteral("1,2,3"));
    QVERIFY2(adapter.plugIn(), qPrintable(adapter.sim.lastError()));
    QVERIFY2(adapter.sim.command(fault), qPrintable(adapter.sim.lastError()));
    MetricsStore store;
    FleetLine line({adapter.path, 115200, Present}, quickTiming(), &store);
    line.start();
    const QString others = awaitComplete(store, {1, 3}, 10000);
    QVERIFY2(others.isEmpty(), qPrintable(others));
    if (up)
        QTRY_VERIFY_WITH_TIMEOUT(stateOf(store, 2).up, 5000);

    // Never half a cycle: a meter is up with all its values or down with none.
    QElapsedTimer watch;
    watch.start();
    while (watch.elapsed() < 2000) {
        const MeterState state = stateOf(store, 2);
        QCOMPARE(state.up, up);
        if (up) {
            const QString mismatch = profileMismatch(state, energy);
            QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
        } else {
            QVERIFY(state.values.isEmpty());
        }
        QCOMPARE(bool(state.ratios), ratios);
        QCOMPARE(bool(state.identity), identity);
        // Without the ratios there is nothing to judge the wiring with.
        QCOMPARE(state.checks.isEmpty(), !up || !ratios);
        QTest::qWait(5);
    }
    QVERIFY(stateOf(store, 2).requests.requests > 0);
    const QString stillOthers = mismatchOfAll(store, {1, 3});
    QVERIFY2(stillOthers.isEmpty(), qPrintable(stillOthers));
    if (up && !energy) {
        // Asked again every cycle, every refusal counted.
        const quint64 refused = stateOf(store, 2).requests.exceptions.value(2);
        QVERIFY(refused > 0);
        QTRY_VERIFY_WITH_TIMEOUT(stateOf(store, 2).requests.exceptions.value(2) > refused, 3000);
    }
    if (up)
        return;
    QVERIFY(adapter.sim.command(QStringLiteral("clear-faults")));
    const QString back = awaitComplete(store, {2}, 2000 + 3000);
    QVERIFY2(back.isEmpty(), qPrintable(back));
}

void TestFleetLine::absentMeterNoMoreOftenThanAPresentOne()
{
    // A cap on the back-off below the interval must not make the absent
    // meter the one polled most.
    Adapter adapter(dir.filePath(QStringLiteral("ttyCap")), QStringLiteral("1"));
    QVERIFY2(adapter.plugIn(), qPrintable(adapter.sim.lastError()));
    PollTiming timing = quickTiming();
    timing.intervalMs = 1500;
    timing.maxBackoffMs = 300;
    MetricsStore store;
    FleetLine line({adapter.path, 115200, {1, 4}}, timing, &store);
    line.start();
    const QString up = awaitComplete(store, {1}, 10000);
    QVERIFY2(up.isEmpty(), qPrintable(up));
    adapter.sim.clearFrameLog();
    QTest::qWait(4500);
    const QMap<int, int> requests = requestsByAddress(adapter.sim);
    qInfo("requests in 4.5 s at a 1.5 s interval: %d to the meter, %d to the absent one",
          requests.value(1), requests.value(4));
    QVERIFY(requests.value(4) >= 1);
    QVERIFY2(requests.value(4) <= 4500 / 1500 + 1, qPrintable(QString::number(requests.value(4))));
}

// A port named with a '/' is a path from the working directory, as for the
// command line; Qt alone would look for it under /dev.
void TestFleetLine::relativePortIsOpenedFromTheWorkingDirectory()
{
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("sims")));
    Adapter adapter(dir.filePath(QStringLiteral("sims/s1")), QStringLiteral("1"));
    QVERIFY2(adapter.plugIn(), qPrintable(adapter.sim.lastError()));
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    const auto back = qScopeGuard([&before] { QDir::setCurrent(before); });
    MetricsStore store;
    FleetLine line({QStringLiteral("sims/s1"), 115200, {1}}, quickTiming(), &store);
    line.start();
    const QString mismatch = awaitComplete(store, {1}, 10000);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
}

void TestFleetLine::journalTellsChangesOnce()
{
    const QString path = dir.filePath(QStringLiteral("ttyJournal"));
    MetricsStore store;
    FleetLine line({path, 115200, {1, 2}}, quickTiming(), &store,
                   [] { return QList<PortIdentity>(); });
    QStringList told;
    connect(&line, &FleetLine::reported, this, [&told](const QString &text) { told << text; });
    const auto since = [&told](int from) { return told.mid(from).join(QLatin1Char('\n')); };
    const auto expect = [&](int from, const QStringList &patterns) {
        const QString lines = since(from);
        if (told.size() - from != patterns.size())
            return QStringLiteral("%1 lines, not %2:\n%3")
                .arg(told.size() - from)
                .arg(patterns.size())
                .arg(lines);
        for (int i = 0; i < patterns.size(); ++i)
            if (!QRegularExpression(patterns.at(i)).match(told.at(from + i)).hasMatch())
                return QStringLiteral("line %1 is not %2:\n%3").arg(i).arg(patterns.at(i), lines);
        return QString();
    };
    const QString port = QRegularExpression::escape(path);

    // Not there: said once, although tried every 200 ms.
    line.start();
    QTest::qWait(1000);
    QString wrong = expect(0, {"^" + port + ": .+$"});
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));

    Adapter adapter(path, QStringLiteral("1,2"));
    QVERIFY2(adapter.plugIn(), qPrintable(adapter.sim.lastError()));
    QString mismatch = awaitComplete(store, {1, 2}, 10000);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    wrong = expect(1, {"^" + port + ": port open at 115200 baud$",
                       "^" + port + " address [12]: up$", "^" + port + " address [12]: up$"});
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));

    // Down and why, once for many failed cycles; up again once.
    const int silentFrom = told.size();
    QVERIFY(adapter.sim.command(QStringLiteral("silent 2 on")));
    QTRY_VERIFY_WITH_TIMEOUT(!stateOf(store, 2).up, 5000);
    QTest::qWait(2500);
    QVERIFY(adapter.sim.command(QStringLiteral("silent 2 off")));
    QTRY_VERIFY_WITH_TIMEOUT(stateOf(store, 2).up, 5000);
    QVERIFY(adapter.sim.command(QStringLiteral("exception 0x0100:4@1")));
    QTRY_VERIFY_WITH_TIMEOUT(!stateOf(store, 1).up, 5000);
    QTest::qWait(1000);
    wrong = expect(silentFrom, {"^" + port + " address 2: down \\(no answer in time\\)$",
                                "^" + port + " address 2: up$",
                                "^" + port + " address 1: down \\(exception 0x04\\)$"});
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    QVERIFY(adapter.sim.command(QStringLiteral("clear-faults")));
    QTRY_VERIFY_WITH_TIMEOUT(stateOf(store, 1).up, 5000);

    // The port goes away and comes back: a line each, then the meters.
    const int pulledFrom = told.size();
    adapter.pull();
    QTRY_VERIFY_WITH_TIMEOUT(noneUp(store), 5000);
    QTest::qWait(1000);
    Adapter again(path, QStringLiteral("1,2"));
    QVERIFY2(again.plugIn(), qPrintable(again.sim.lastError()));
    mismatch = awaitComplete(store, {1, 2}, 10000);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    // A cycle on the line when the adapter went may fail before the port
    // check notices; that meter's own line comes first then.
    const QRegularExpression pulled(QStringLiteral("^(%1 address \\d: down \\([^)]+\\)\\n)?"
                                                   "%1: the port went away; its meters are down\\n"
                                                   "%1: the port is back\\n"
                                                   "%1 address [12]: up\\n%1 address [12]: up$")
                                        .arg(port));
    QVERIFY2(pulled.match(since(pulledFrom)).hasMatch(), qPrintable(since(pulledFrom)));
}

void TestFleetLine::pulledAdapterIsReportedAndFoundAgain()
{
    const QString path = dir.filePath(QStringLiteral("ttyPulled"));
    auto first = std::make_unique<Adapter>(path, QStringLiteral("1,2,3"));
    QVERIFY2(first->plugIn(), qPrintable(first->sim.lastError()));
    MetricsStore store;
    PollTiming timing = quickTiming();
    timing.intervalMs = 500;
    // The system's list of ports holds no pseudo-terminals; asking for it
    // costs milliseconds a time, which at this test's port check would cloud
    // what the line itself costs while its adapter is away.
    FleetLine line({path, 115200, Present}, timing, &store, [] { return QList<PortIdentity>(); });
    line.start();
    const QString upMismatch = awaitComplete(store, Present, 10000);
    QVERIFY2(upMismatch.isEmpty(), qPrintable(upMismatch));

    // Every meter is down at the next look for the port, not one by one as
    // each meter's turn comes and its request times out.
    QElapsedTimer sincePull;
    sincePull.start();
    first->pull();
    QTRY_VERIFY_WITH_TIMEOUT(noneUp(store), 10000);
    const qint64 downMs = sincePull.elapsed();
    qInfo("all meters down %lld ms after the adapter was pulled", downMs);
    QVERIFY2(downMs < timing.portCheckMs + 500, qPrintable(QString("%1 ms").arg(downMs)));
    for (const MeterState &state : store.snapshot())
        QVERIFY(state.values.isEmpty());
    const auto requestsSoFar = [&store] {
        quint64 requests = 0;
        for (const MeterState &state : store.snapshot())
            requests += state.requests.requests;
        return requests;
    };
    // The request on the line when the adapter went ends by its timeout.
    QTest::qWait(2 * timing.timeoutMs);
    const quint64 requestsWhenGone = requestsSoFar();

    const double share = cpushare::ofEventLoop(3000);
    qInfo("CPU over 3 s without the adapter: %.2f %% of a core", share * 100);
    QVERIFY2(share < 0.05, qPrintable(QString("%1 % of a core").arg(share * 100)));
    QVERIFY(noneUp(store));
    // Nothing is sent to a port that is not there: the port check looks for
    // it, requests that could only time out are not made.
    QCOMPARE(requestsSoFar(), requestsWhenGone);

    // Back under the same name: found without anyone restarting the line.
    first.reset();
    Adapter second(path, QStringLiteral("1,2,3"));
    QVERIFY2(second.plugIn(), qPrintable(second.sim.lastError()));
    QElapsedTimer sincePlug;
    sincePlug.start();
    const QString backMismatch = awaitComplete(store, Present, 10000);
    QVERIFY2(backMismatch.isEmpty(), qPrintable(backMismatch));
    qInfo("all meters up again %lld ms after the adapter came back", sincePlug.elapsed());
}

void TestFleetLine::adapterFoundUnderANewName()
{
    // A USB adapter that re-enumerates: the system lists it under another
    // name with the same serial number. Pseudo-terminals have no USB identity,
    // so the list of ports is this test's.
    Adapter first(dir.filePath(QStringLiteral("ttyUSB0")), QStringLiteral("1,2,3"));
    Adapter second(dir.filePath(QStringLiteral("ttyUSB1")), QStringLiteral("1,2,3"));
    QVERIFY2(first.plugIn(), qPrintable(first.sim.lastError()));
    QList<PortIdentity> listed{{"ttyUSB0", first.path, 0x0403, 0x6001, "A50285BI"}};
    MetricsStore store;
    FleetLine line({first.path, 115200, Present}, quickTiming(), &store,
                   [&listed] { return listed; });
    line.start();
    const QString upMismatch = awaitComplete(store, Present, 10000);
    QVERIFY2(upMismatch.isEmpty(), qPrintable(upMismatch));

    listed.clear();
    first.pull();
    QTRY_VERIFY_WITH_TIMEOUT(noneUp(store), 10000);
    QVERIFY2(second.plugIn(), qPrintable(second.sim.lastError()));
    listed = {{"ttyUSB1", second.path, 0x0403, 0x6001, "A50285BI"}};
    const QString backMismatch = awaitComplete(store, Present, 10000);
    QVERIFY2(backMismatch.isEmpty(), qPrintable(backMismatch));
    QCOMPARE(line.client()->portName(), second.path);
    // The series keep their line label: the one given on the command line.
    for (const MeterState &state : store.snapshot())
        QCOMPARE(state.line, first.path);
    QVERIFY(second.sim.waitForReceivedFrames(1));
}

void TestFleetLine::adapterThatComesAfterTheStart()
{
    const QString path = dir.filePath(QStringLiteral("ttyLate"));
    MetricsStore store;
    FleetLine line({path, 115200, Present}, quickTiming(), &store);
    line.start();
    QCOMPARE(store.snapshot().size(), Present.size());
    QVERIFY(noneUp(store));
    QTest::qWait(500);
    QVERIFY(noneUp(store));

    Adapter adapter(path, QStringLiteral("1,2,3"));
    QVERIFY2(adapter.plugIn(), qPrintable(adapter.sim.lastError()));
    const QString upMismatch = awaitComplete(store, Present, 10000);
    QVERIFY2(upMismatch.isEmpty(), qPrintable(upMismatch));
}

void TestFleetLine::energyNoCounterHoldsIsLeftOut_data()
{
    QTest::addColumn<QString>("set");    // the meter's four registers, as the simulator takes them
    QTest::addColumn<QString>("id");     // of the quantity they hold
    QTest::addColumn<QString>("sample"); // its /metrics value; empty: left out
    QTest::addColumn<QString>("told");   // what the journal says of it; empty: nothing
    QTest::newRow("import 2^63-1")
        << "0x0600 0x7FFF 0xFFFF 0xFFFF 0xFFFF"
        << "import_active_energy" << QString()
        << "import_active_energy of about 9.22337e\\+14 kWh left out: beyond 2\\^53 J";
    QTest::newRow("import 2^53")
        << "0x0600 0x0020 0x0000 0x0000 0x0000"
        << "import_active_energy" << QString()
        << "import_active_energy of about 9.0072e\\+11 kWh left out: beyond 2\\^53 J";
    QTest::newRow("import -1") << "0x0600 0xFFFF 0xFFFF 0xFFFF 0xFFFF"
                               << "import_active_energy" << QString()
                               << "import_active_energy -0.0001 kWh left out: a counter is "
                                  "never negative";
    // A net value may fall below zero.
    QTest::newRow("net -1") << "0x061C 0xFFFF 0xFFFF 0xFFFF 0xFFFF"
                            << "net_active_energy"
                            << "-360" << QString();
}

void TestFleetLine::energyNoCounterHoldsIsLeftOut()
{
    QFETCH(QString, set);
    QFETCH(QString, id);
    QFETCH(QString, sample);
    QFETCH(QString, told);
    Adapter adapter(dir.filePath(QStringLiteral("ttyEnergy")), QStringLiteral("1,2"));
    QVERIFY2(adapter.plugIn(), qPrintable(adapter.sim.lastError()));
    QVERIFY2(adapter.sim.command("set 1 " + set), qPrintable(adapter.sim.lastError()));
    MetricsStore store;
    FleetLine line({adapter.path, 115200, {1, 2}}, quickTiming(), &store);
    QStringList journal;
    connect(&line, &FleetLine::reported, this,
            [&journal](const QString &text) { journal << text; });
    line.start();
    const auto answersOf1 = [&store] { return stateOf(store, 1).requests.answers; };
    QTRY_VERIFY_WITH_TIMEOUT(stateOf(store, 1).up && answersOf1() > 0, 10000);
    // Several cycles, each counted when it leaves the value out.
    const quint64 answers = answersOf1();
    QTRY_VERIFY_WITH_TIMEOUT(answersOf1() >= answers + 3 * 5, 10000);
    const QString mismatch = awaitComplete(store, {2}, 5000);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));

    const MeterState state = stateOf(store, 1);
    QVERIFY(state.up);
    const MeasuredQuantity *quantity = nullptr;
    for (const MeasuredQuantity &q : energyQuantities())
        if (id == QLatin1String(q.id))
            quantity = &q;
    QVERIFY(quantity);
    QCOMPARE(state.values.contains(QLatin1String(quantity->key)), !sample.isEmpty());
    QVERIFY(sample.isEmpty() ? state.energyRejected >= 3 : state.energyRejected == 0);
    // The meter's other counters go on as they are.
    for (const StaticQuantity &q : staticQuantities(1))
        if (isEnergy(q) && QLatin1String(q.key) != QLatin1String(quantity->key))
            QCOMPARE(state.values.value(QLatin1String(q.key)), q.value());

    // /metrics, /api/meters and MQTT all leave it out, or all have it.
    const QStringList samples = metricsSamples(store, 1, id);
    QCOMPARE(samples.size(), sample.isEmpty() ? 0 : 1);
    if (!sample.isEmpty())
        QCOMPARE(samples.first().section(QLatin1Char(' '), -1), sample);
    QCOMPARE(metricsSamples(store, 1, QStringLiteral("energy_values_rejected")),
             QStringList("tm8215c_energy_values_rejected_total " +
                         QString::number(stateOf(store, 1).energyRejected)));
    QCOMPARE(metricsSamples(store, 2, QStringLiteral("energy_values_rejected")),
             QStringList("tm8215c_energy_values_rejected_total 0"));
    const QJsonObject json = QJsonDocument::fromJson(renderMetersJson({state}))
                                 .object()
                                 .value("meters")
                                 .toArray()
                                 .at(0)
                                 .toObject();
    QCOMPARE(json.value("energy").toObject().contains(id), !sample.isEmpty());
    QCOMPARE(json.value("energy").toObject().size(), energyQuantities().size() - samples.isEmpty());
    const QJsonObject mqtt = QJsonDocument::fromJson(mqttStatePayload(state)).object();
    QCOMPARE(mqtt.value("energy").toObject(), json.value("energy").toObject());

    // Told once, not at every cycle.
    const QStringList about = journal.filter(id);
    if (told.isEmpty()) {
        QVERIFY2(about.isEmpty(), qPrintable(about.join('\n')));
    } else {
        QCOMPARE(about.size(), 1);
        const QRegularExpression expected("^" + QRegularExpression::escape(adapter.path) +
                                          " address 1: " + told);
        QVERIFY2(expected.match(about.first()).hasMatch(), qPrintable(about.first()));
    }
}

void TestFleetLine::identificationAskedAgainWhileMissing()
{
    // Meter 2 lets one identification read go unanswered, then answers; meter
    // 1 refuses it for a while.
    Adapter adapter(dir.filePath(QStringLiteral("ttyIdentity")), QStringLiteral("1,2"));
    QVERIFY2(adapter.plugIn(), qPrintable(adapter.sim.lastError()));
    QVERIFY(adapter.sim.command(QStringLiteral("silent-register 0x0900@2")));
    QVERIFY(adapter.sim.command(QStringLiteral("exception 0x0900:4@1")));
    PollTiming timing = quickTiming();
    timing.ratioRefreshMs = 3000; // also the longest wait for the next identification read
    MetricsStore store;
    FleetLine line({adapter.path, 115200, {1, 2}}, timing, &store);
    QElapsedTimer refused;
    refused.start();
    line.start();
    QTRY_VERIFY_WITH_TIMEOUT(stateOf(store, 2).up, 10000);
    QVERIFY(!stateOf(store, 2).identity);
    QVERIFY(identificationReads(adapter.sim, 2) >= 1);
    QVERIFY(adapter.sim.command(QStringLiteral("silent-register clear")));
    QElapsedTimer answering;
    answering.start();
    QVERIFY2(QTest::qWaitFor([&] { return infoModel(store, 2) == staticModelText; },
                             timing.ratioRefreshMs + 3000),
             "meter 2 has no model in tm8215c_meter_info");
    qInfo("meter 2's model %lld ms after it answers", answering.elapsed());

    // Meanwhile meter 1 is asked again and again, but later and later, not at
    // every cycle: at 0, 0.3, 0.9, 2.1 and 4.5 s in its first 6 s.
    QVERIFY(QTest::qWaitFor([&] { return refused.elapsed() >= 6000; }, 10000));
    const int reads = identificationReads(adapter.sim, 1);
    const quint64 cycles = stateOf(store, 1).requests.answers / 5;
    qInfo("%d identification reads of meter 1 in %lld ms, %llu cycles", reads, refused.elapsed(),
          cycles);
    QVERIFY2(reads >= 3 && reads <= 6, qPrintable(QString::number(reads)));
    QVERIFY(stateOf(store, 1).up);
    QVERIFY(infoModel(store, 1).isEmpty());
    QVERIFY(adapter.sim.command(QStringLiteral("exception clear")));
    QVERIFY2(QTest::qWaitFor([&] { return infoModel(store, 1) == staticModelText; },
                             timing.ratioRefreshMs + 3000),
             "meter 1 has no model in tm8215c_meter_info");
}

void TestFleetLine::wiringJudgedByTheLinesLoadRange_data()
{
    QTest::addColumn<QString>("site");      // the simulator's --electrical
    QTest::addColumn<QString>("loadRange"); // empty: the default
    QTest::addColumn<QString>("loadBand");  // empty: the default
    QTest::addColumn<QString>("severity");  // of ct_wrong_phase

    // At PF 0.64 lagging every phase shows 60 degrees past the default range,
    // where a reversed current of the previous phase would: the readings
    // cannot tell the two, so it is a warning and names no CT as wrong.
    const QString motors = QStringLiteral("u=230 i=50 phi=50");
    QTest::newRow("default range") << motors << QString() << QString() << "warning";
    QTest::newRow("the site's motor load") << motors << "0.5lag:0.7lag" << QString() << "ok";
    // A motor on A beside lighter loads: every CT as wired, with A's own load
    // inside the band, explains it; a band no wider than the range does not.
    const QString motorOnA = QStringLiteral("u=230 i=50 phi=45.57,25.84,25.84");
    QTest::newRow("motor on A, the default band")
        << motorOnA << QString() << QString() << "warning";
    QTest::newRow("motor on A, the band no wider than the range")
        << motorOnA << QString() << "0.8lag:0.95lead"
        << "fault";
}

void TestFleetLine::wiringJudgedByTheLinesLoadRange()
{
    QFETCH(QString, site);
    QFETCH(QString, loadRange);
    QFETCH(QString, loadBand);
    QFETCH(QString, severity);

    MeterSim sim({QStringLiteral("--static"), QStringLiteral("--electrical"), site});
    QVERIFY2(sim.start(), qPrintable(sim.lastError()));
    LineConfig config{sim.portPath(), 115200, {1}};
    QString error;
    if (!loadRange.isEmpty())
        QVERIFY2(setLoadPowerFactors(config.checks, loadRange, error), qPrintable(error));
    if (!loadBand.isEmpty())
        QVERIFY2(setLoadBand(config.checks, loadBand, error), qPrintable(error));
    MetricsStore store;
    FleetLine line(config, quickTiming(), &store);
    line.start();
    QVERIFY(QTest::qWaitFor([&] { return !stateOf(store, 1).checks.isEmpty(); }, 10000));
    const QList<CheckFinding> checks = stateOf(store, 1).checks;
    QCOMPARE(severityKeyword(checks.at(wiringCheckIds().indexOf("ct_wrong_phase")).severity),
             severity);
}

void TestFleetLine::gatewayConnectionIsMadeAgainLaterAndLater()
{
    const int port = freeLoopbackPort();
    QVERIFY(port > 0);
    const QString url = QStringLiteral("tcp://127.0.0.1:%1").arg(port);
    const auto startGateway = [port] {
        auto sim = std::make_unique<MeterSim>(
            QStringList{"--static", "--address", "1,2,3", "--tcp", QString::number(port)});
        return sim->start() ? std::move(sim) : nullptr;
    };
    auto gateway = startGateway();
    QVERIFY(gateway);
    MetricsStore store;
    FleetLine line({url, 0, Present}, quickTiming(), &store);
    QStringList told;
    connect(&line, &FleetLine::reported, this, [&told](const QString &text) { told << text; });
    line.start();
    QString mismatch = awaitComplete(store, Present, 10000);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    QCOMPARE(told.first(), url + ": connected");

    // The gateway goes: every meter is down at the next look, not as each
    // one's request times out.
    QElapsedTimer sinceGone;
    sinceGone.start();
    gateway.reset();
    QTRY_VERIFY_WITH_TIMEOUT(noneUp(store), 5000);
    QVERIFY2(sinceGone.elapsed() < quickTiming().portCheckMs + 1500,
             qPrintable(QString::number(sinceGone.elapsed())));
    QVERIFY2(told.contains(url + ": the connection went away; its meters are down"),
             qPrintable(told.join('\n')));

    // Something at the gateway's address that takes each connection and
    // drops it at once, as a gateway with a broken serial side may: tried
    // again later and later, up to the cap (2 s here), not at every look for
    // the port (every 200 ms here) or every request.
    QTcpServer dropper;
    QVERIFY(dropper.listen(QHostAddress::LocalHost, quint16(port)));
    int connections = 0;
    connect(&dropper, &QTcpServer::newConnection, this, [&] {
        while (QTcpSocket *socket = dropper.nextPendingConnection()) {
            ++connections;
            socket->abort();
            socket->deleteLater();
        }
    });
    QTest::qWait(6000);
    qInfo("%d connections in 6 s", connections);
    QVERIFY2(connections >= 1 && connections <= 8, qPrintable(QString::number(connections)));
    QVERIFY(noneUp(store));
    dropper.close();

    // Back: connected again by itself, the meters up with whole cycles.
    gateway = startGateway();
    QVERIFY(gateway);
    mismatch = awaitComplete(store, Present, 10000);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    QVERIFY2(told.contains(url + ": the connection is back"), qPrintable(told.join('\n')));
}

QTEST_GUILESS_MAIN(TestFleetLine)
#include "tst_fleetline.moc"
