// The meter session against three simulated meters on one line: the read chains, the
// polling cycle, its error handling and its timing on a busy line.
#include "modbus/modbusframe.h"
#include "sessionfixture.h"

#include <QtTest>

// Drives a meter session over a line shared by three simulated meters, checking one-shot read
// chains, polling cycles, error handling, timing and configuration reads.
class TestMeterSession : public QObject
{
    Q_OBJECT

private slots:
    void readChains_data();
    void readChains();
    void addressesOutsideTheRangeAreRefused_data();
    void addressesOutsideTheRangeAreRefused();
    void pollingWalksThePlan_data();
    void pollingWalksThePlan();
    void errorsSkipOrStop_data();
    void errorsSkipOrStop();
    void firstStepGoesOutAtOnce_data();
    void firstStepGoesOutAtOnce();
    void busyStepGoesOutWhenTheLineIsFree();
    void noChainBesideAPollingCycle();
    void disconnectingEndsPolling_data();
    void disconnectingEndsPolling();
    void configurationIsReadOnceAfterConnecting();
    void configurationReadsKeepWhatTheMeterSays();
};

void TestMeterSession::readChains_data()
{
    QTest::addColumn<bool>("all");
    QTest::addColumn<int>("chainAddress");
    QTest::addColumn<int>("meterAddress");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QStringList>("reads");
    // The two merges a measurement chain reports before it ends; the first lacks frequency, as
    // checked further down.
    const QStringList merged{"merged 28", "merged 29"};
    // A plain measurement read of meter 2 while the meter address is 1: no energy step follows.
    QTest::newRow("measurements") << false << 2 << 1 << merged + QStringList{"read"}
                                  << cycleReads(2);
    // readAll adds an energy read at the meter address, seen on the line as a read of meter 3 at
    // the energy block start.
    QTest::newRow("everything: energy of the meter address")
        << true << 2 << 3 << merged + QStringList{"energy step", "energy"}
        << cycleReads(2) + QStringList{"3:0600"};
    // With the meter address at 248 the energy step is refused and nothing more is sent.
    QTest::newRow("everything: meter address 248 refused")
        << true << 2 << 248 << merged + QStringList{"energy refused 248"} << cycleReads(2);
    // Meter 5 is not on the line, so the first read times out and nothing follows it.
    QTest::newRow("everything: silent meter ends the chain")
        << true << 5 << 1 << QStringList{"timeout 5:0100"} << QStringList{"5:0100"};
}

void TestMeterSession::readChains()
{
    QFETCH(bool, all);
    QFETCH(int, chainAddress);
    QFETCH(int, meterAddress);
    QFETCH(QStringList, events);
    QFETCH(QStringList, reads);
    Line line;
    QVERIFY(line.open());
    Recorder recorder(line.session);
    // The meter address has to be set before the chain starts, since the energy step of readAll
    // reads it.
    line.session.setMeterAddress(quint16(meterAddress));

    QVERIFY(all ? line.session.readAll(quint8(chainAddress))
                : line.session.readMeasurements(quint8(chainAddress)));
    // The pending flag and the chain address are set as soon as the call returns, before anything
    // is answered.
    QCOMPARE(line.session.isReadAllPending(), all);
    QCOMPARE(line.session.chainAddress(), chainAddress);
    // Wait for the expected number of events and for an idle client before comparing exact
    // contents.
    QTRY_COMPARE(recorder.events.size(), events.size());
    QTRY_VERIFY(!line.client.isBusy());
    QCOMPARE(recorder.events, events);
    QCOMPARE(readsSeen(line.sim), reads);
    // The readAll flag is cleared when the chain ends, also after a timeout.
    QVERIFY(!line.session.isReadAllPending());

    // The timeout row has no merges and nothing more to check.
    if (recorder.merges.isEmpty())
        return;
    const MeasurementMap expected = staticValues(chainAddress, false);
    QVERIFY2(differences(line.session.measurements(), expected).isEmpty(),
             qPrintable(differences(line.session.measurements(), expected)));
    // The last merge is the session's final measurements; the first is the same values without
    // frequency.
    QCOMPARE(recorder.merges.last(), line.session.measurements());
    MeasurementMap withoutFrequency = expected;
    withoutFrequency.remove(QStringLiteral("Frequency"));
    QCOMPARE(recorder.merges.first(), withoutFrequency);
    // Only the row whose energy step went out has energies to compare.
    if (!recorder.energies.isEmpty()) {
        const MeasurementMap energy = staticValues(meterAddress, true);
        QVERIFY2(differences(line.session.energy(), energy).isEmpty(),
                 qPrintable(differences(line.session.energy(), energy)));
        QCOMPARE(recorder.energies.first(), line.session.energy());
    }
}

void TestMeterSession::addressesOutsideTheRangeAreRefused_data()
{
    QTest::addColumn<int>("address");
    // Broadcast and the reserved addresses at or above 248.
    QTest::newRow("broadcast 0") << 0;
    QTest::newRow("reserved 248") << 248;
    QTest::newRow("reserved 255") << 255;
}

void TestMeterSession::addressesOutsideTheRangeAreRefused()
{
    QFETCH(int, address);
    Line line;
    QVERIFY(line.open());
    Recorder recorder(line.session);
    MeterSession &session = line.session;

    // Every kind of one-shot read refuses these addresses at once.
    QVERIFY(!session.readMeasurements(quint8(address)));
    QVERIFY(!session.readAll(quint8(address)));
    QVERIFY(!session.isReadAllPending());
    QVERIFY(!session.readEnergy(quint8(address)));
    // Plan fields are addresses, pause in milliseconds and whether errors stop polling.
    session.startPolling({{address}, 100, true});
    QVERIFY(!session.isPolling());
    // Polling the meter address, which is just as far out of range.
    session.setMeterAddress(quint16(address));
    session.startPolling({{}, 100, true});
    QVERIFY(!session.isPolling());
    QVERIFY(!line.client.isBusy());
    // Each refused startPolling reports one stopped event; the refused reads add no events.
    const QString stopped = QStringLiteral("stopped refused %1").arg(address);
    QCOMPARE(recorder.events, QStringList({stopped, stopped}));

    // Once a good read is through, the line has carried nothing else.
    QVERIFY(session.readEnergy(1));
    QTRY_COMPARE(recorder.energies.size(), 1);
    QCOMPARE(line.sim.receivedFrames(), QList<QByteArray>({buildReadRequest(1, 0x0600, 36)}));
}

void TestMeterSession::pollingWalksThePlan_data()
{
    // An unanswered read skips the meter whether or not errors end polling.
    QTest::addColumn<bool>("stopOnError");
    QTest::newRow("errors stop polling") << true;
    QTest::newRow("errors skip") << false;
}

void TestMeterSession::pollingWalksThePlan()
{
    QFETCH(bool, stopOnError);
    Line line;
    QVERIFY(line.open());
    Recorder recorder(line.session);
    MeterSession &session = line.session;
    constexpr int Rounds = 3;
    // Two meters answer per round, so 2 × Rounds samples means three full rounds before stopping.
    connect(&session, &MeterSession::sampleTaken, this, [&] {
        if (recorder.samples.size() == 2 * Rounds)
            session.stopPolling();
    });

    // Meter 5 is not on the line.
    session.startPolling({{1, 5, 2}, 20, stopOnError});
    // A generous timeout: three rounds include three response timeouts for meter 5.
    QTRY_VERIFY_WITH_TIMEOUT(!session.isPolling(), 10000);
    QTRY_VERIFY(!line.client.isBusy());

    QStringList outcomes;
    QStringList reads;
    for (int round = 0; round < Rounds; ++round) {
        // Meter 5 gets one read at 0x0100, times out and is skipped; meters 1 and 2 each give a
        // sample.
        outcomes += QStringList{"step 1", "sample 1", "step 5", "skipped 5", "step 2", "sample 2"};
        reads << cycleReads(1) << "5:0100" << cycleReads(2);
    }
    QCOMPARE(recorder.outcomes(), outcomes);
    // Each cycle's reads follow one another on the line, none interleaved with another's.
    QCOMPARE(readsSeen(line.sim), reads);
    // One timeout per round for meter 5, counted by the client's per-address statistics.
    QCOMPARE(line.client.statistics().forAddress(5).timeouts, quint64(Rounds));

    for (int i = 0; i < recorder.samples.size(); ++i) {
        const MeterSample &sample = recorder.samples.at(i);
        // Samples alternate between meter 1 and meter 2 in plan order.
        QCOMPARE(sample.address, i % 2 == 0 ? 1 : 2);
        const QString diff = differences(sample.values, staticValues(sample.address, false));
        QVERIFY2(diff.isEmpty(), qPrintable(QStringLiteral("sample %1: %2").arg(i).arg(diff)));
        QVERIFY(sample.time.isValid());
        // Sample times never go backwards.
        if (i > 0)
            QVERIFY(sample.time >= recorder.samples.at(i - 1).time);
    }
    // The session keeps what it announced, and a new run starts empty.
    QCOMPARE(session.history().size(), recorder.samples.size());
    QCOMPARE(session.history().at(1).address, 2);
    // Starting a new run clears the history even when it is stopped at once.
    session.startPolling({{5}, 20, stopOnError});
    session.stopPolling();
    QVERIFY(session.history().isEmpty());
}

void TestMeterSession::errorsSkipOrStop_data()
{
    QTest::addColumn<bool>("stopOnError");
    QTest::newRow("skip the meter") << false;
    QTest::newRow("stop polling") << true;
}

void TestMeterSession::errorsSkipOrStop()
{
    QFETCH(bool, stopOnError);
    Line line;
    QVERIFY(line.open());
    // Meter 2 answers its power-factor read at 0x0180 with an exception, so each cycle's step for
    // meter 2 fails after its regular read.
    QVERIFY2(line.sim.command("exception 0x0180:4@2"), qPrintable(line.sim.lastError()));
    Recorder recorder(line.session);
    MeterSession &session = line.session;
    // Whoever shows the error learns it after the session has acted on it.
    QList<bool> pollingAtError;
    connect(&line.client, &ModbusRtuClient::errorOccurred, this,
            [&] { pollingAtError << session.isPolling(); });
    // Meters 1 and 3 give two samples per round, so four samples end the second round.
    connect(&session, &MeterSession::sampleTaken, this, [&] {
        if (recorder.samples.size() == 4)
            session.stopPolling();
    });

    session.startPolling({{1, 2, 3}, 20, stopOnError});
    QTRY_VERIFY_WITH_TIMEOUT(!session.isPolling(), 10000);
    QTRY_VERIFY(!line.client.isBusy());

    QStringList outcomes;
    QStringList reads;
    if (stopOnError) {
        // With errors stopping polling, meter 2's failed read is the last one and meter 3 is never
        // asked.
        outcomes = QStringList{"step 1", "sample 1", "step 2"};
        reads = cycleReads(1) + QStringList{"2:0100", "2:0180"};
        // Polling had already stopped when the error was reported.
        QCOMPARE(pollingAtError, QList<bool>({false}));
        // Nothing restarts it: no pause runs and, a pause later, nothing more went out.
        QVERIFY(!pauseTimerOf(session)->isActive());
        // 200 ms is ten 20 ms pauses; the reads compared below show nothing more went out in that
        // time.
        QTest::qWait(200);
    } else {
        for (int round = 0; round < 2; ++round) {
            outcomes +=
                QStringList{"step 1", "sample 1", "step 2", "skipped 2", "step 3", "sample 3"};
            reads += cycleReads(1) + QStringList{"2:0100", "2:0180"} + cycleReads(3);
        }
        // When skipping, polling still runs at each of the two errors.
        QCOMPARE(pollingAtError, QList<bool>({true, true}));
    }
    QCOMPARE(recorder.outcomes(), outcomes);
    QCOMPARE(readsSeen(line.sim), reads);
    for (const MeterSample &sample : qAsConst(recorder.samples)) {
        const QString diff = differences(sample.values, staticValues(sample.address, false));
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
    }
}

void TestMeterSession::firstStepGoesOutAtOnce_data()
{
    QTest::addColumn<bool>("lineBusy");
    QTest::newRow("free line") << false;
    QTest::newRow("one-shot chain on the line") << true;
}

void TestMeterSession::firstStepGoesOutAtOnce()
{
    QFETCH(bool, lineBusy);
    Line line;
    QVERIFY(line.open());
    Recorder recorder(line.session);
    MeterSession &session = line.session;
    // One sample ends polling, so only the first cycle is measured.
    connect(&session, &MeterSession::sampleTaken, &session, &MeterSession::stopPolling);
    // The busy case puts a one-shot chain for meter 3 on the line before polling starts.
    if (lineBusy)
        QVERIFY(session.readMeasurements(3));

    QElapsedTimer clock;
    clock.start();
    session.startPolling({{1}, 2000, true});
    const QRegularExpression polling(QStringLiteral("^(step|sample|skipped)"));
    // Checked right after startPolling returns: on a free line the first step is already
    // announced; on a busy line it waits for the chain.
    QCOMPARE(recorder.events.filter(polling), lineBusy ? QStringList() : QStringList{"step 1"});
    QTRY_COMPARE_WITH_TIMEOUT(recorder.samples.size(), 1, 1000);
    // The pause is 2000 ms, so a sample within a second shows the first step does not wait a
    // pause.
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));

    // The chain that owned the line is no sample and leaves nothing in the first one.
    QCOMPARE(recorder.events.filter(polling), QStringList({"step 1", "sample 1"}));
    const QString diff = differences(recorder.samples.first().values, staticValues(1, false));
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
    QTRY_VERIFY(!line.client.isBusy());
    // Meter 3's chain finishes on the line before meter 1's cycle starts.
    QCOMPARE(readsSeen(line.sim), (lineBusy ? cycleReads(3) : QStringList()) + cycleReads(1));
}

void TestMeterSession::noChainBesideAPollingCycle()
{
    Line line;
    QVERIFY(line.open());
    Recorder recorder(line.session);
    MeterSession &session = line.session;
    QList<bool> accepted;
    // At each step start both one-shot reads are attempted; both must be refused.
    connect(&session, &MeterSession::pollingStepStarted, &session,
            [&] { accepted << session.readMeasurements(3) << session.readAll(2); });
    connect(&session, &MeterSession::sampleTaken, &session, &MeterSession::stopPolling);
    session.startPolling({{1}, 2000, true});
    QTRY_COMPARE_WITH_TIMEOUT(recorder.samples.size(), 1, 3000);
    QTRY_VERIFY(!line.client.isBusy());
    QCOMPARE(accepted, QList<bool>({false, false}));
    QCOMPARE(readsSeen(line.sim), cycleReads(1));
    const QString diff = differences(recorder.samples.first().values, staticValues(1, false));
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
    // Between cycles the line is free for a one-shot read again.
    QVERIFY(session.readMeasurements(3));
    // The one-shot read ends with a single "read" event.
    QTRY_COMPARE(recorder.events.count("read"), 1);
}

void TestMeterSession::busyStepGoesOutWhenTheLineIsFree()
{
    Line line;
    QVERIFY(line.open());
    // The slow answer below must be taken, not timed out.
    line.client.setResponseTimeout(5000);
    MeterSession &session = line.session;
    QSignalSpy samples(&session, &MeterSession::sampleTaken);
    session.startPolling({{1}, 2000, true});
    // The first sample starts the 2000 ms pause.
    QVERIFY(samples.wait(3000));

    // A configuration read, answered late, holds the line when the pause ends.
    QVERIFY2(line.sim.command("delay-ms 2400"), qPrintable(line.sim.lastError()));
    QVERIFY(line.client.readDeviceAddress(1));
    const QByteArray slowRead = buildReadRequest(1, 0x092A, 1);
    // True once a read of 124 registers at 0x0100, the start of the next cycle, follows the slow
    // read in the received log.
    const auto nextCycleSeen = [&] {
        const QList<QByteArray> received = line.sim.receivedFrames();
        const int slow = received.indexOf(slowRead);
        return slow >= 0 && received.mid(slow).contains(buildReadRequest(1, 0x0100, 124));
    };
    QTRY_VERIFY_WITH_TIMEOUT(nextCycleSeen(), 8000);
    session.stopPolling();

    const QList<MeterSim::Frame> log = line.sim.frameLog();
    int slow = 0;
    // Index of the slow request in the full log, which holds both directions with timestamps in
    // microseconds.
    while (slow < log.size() && !(log.at(slow).received && log.at(slow).bytes == slowRead))
        ++slow;
    QVERIFY(slow < log.size());
    qint64 cycleEndUs = -1, slowAnswerUs = -1, nextCycleUs = -1;
    // The last frame the simulator sent before the slow request is the end of the previous cycle.
    for (int i = slow - 1; i >= 0 && cycleEndUs < 0; --i)
        if (!log.at(i).received)
            cycleEndUs = log.at(i).us;
    // After the slow request, the first frame sent by the simulator is its late answer and the
    // first received 1:0100 read is the next cycle.
    for (int i = slow + 1; i < log.size() && nextCycleUs < 0; ++i) {
        if (!log.at(i).received && slowAnswerUs < 0)
            slowAnswerUs = log.at(i).us;
        if (log.at(i).received && readName(log.at(i).bytes) == QLatin1String("1:0100"))
            nextCycleUs = log.at(i).us;
    }
    QVERIFY(cycleEndUs >= 0 && slowAnswerUs >= 0 && nextCycleUs >= 0);
    // The pause ended while the slow read was on the line...
    QVERIFY2(slowAnswerUs - cycleEndUs > 2000 * 1000,
             qPrintable(QStringLiteral("slow answer %1 ms after the cycle")
                            .arg((slowAnswerUs - cycleEndUs) / 1000)));
    // ...so the step went out when the line came free, not a whole pause later.
    QVERIFY(nextCycleUs > slowAnswerUs);
    // The next cycle must follow the late answer within a second, far less than another 2000 ms
    // pause.
    QVERIFY2(nextCycleUs - slowAnswerUs < 1000 * 1000,
             qPrintable(QStringLiteral("next cycle %1 ms after the line came free")
                            .arg((nextCycleUs - slowAnswerUs) / 1000)));
}

void TestMeterSession::disconnectingEndsPolling_data()
{
    QTest::addColumn<QString>("when");
    QTest::addColumn<QStringList>("outcomes"); // up to the disconnection
    QTest::newRow("in the pause") << "pause" << QStringList{"step 1", "sample 1"};
    QTest::newRow("in the middle of a cycle")
        << "cycle" << QStringList{"step 1", "sample 1", "step 2"};
    // With the port already closed, startPolling is refused with a disconnected event.
    QTest::newRow("before polling starts") << "before" << QStringList{"stopped disconnected 0"};
}

void TestMeterSession::disconnectingEndsPolling()
{
    QFETCH(QString, when);
    QFETCH(QStringList, outcomes);
    Line line;
    QVERIFY(line.open());
    Recorder recorder(line.session);
    MeterSession &session = line.session;
    ModbusRtuClient &client = line.client;
    // Meters 1 and 2, 50 ms pause, errors stop polling.
    const PollingPlan plan{{1, 2}, 50, true};

    if (when == QLatin1String("before")) {
        client.closePort();
        session.startPolling(plan);
    } else if (when == QLatin1String("pause")) {
        // Right after the first sample, with the pause running.
        connect(&session, &MeterSession::sampleTaken, this, [&] {
            QVERIFY(pauseTimerOf(session)->isActive());
            client.closePort();
        });
        session.startPolling(plan);
        QTRY_VERIFY(!client.isConnected());
    } else {
        // Once the power factors of meter 2 are in: the frequency read is queued by then.
        connect(&client, &ModbusRtuClient::powerFactorDataParsed, this, [&] {
            if (recorder.samples.size() == 1 && session.isPolling())
                client.closePort();
        });
        session.startPolling(plan);
        QTRY_VERIFY(!client.isConnected());
    }
    // Any disconnection leaves the session not polling and no pause timer running.
    QVERIFY(!session.isPolling());
    QVERIFY(!pauseTimerOf(session)->isActive());
    const QStringList before = recorder.outcomes();
    QCOMPARE(before, outcomes);
    const int framesBefore = line.sim.receivedFrames().size();

    // A pause and a response timeout later nothing more has happened, even on a reopened line.
    QTest::qWait(plan.pauseMs + ShortTimeoutMs);
    QVERIFY(client.openPort(line.sim.portPath(), 115200));
    QTest::qWait(plan.pauseMs);
    QCOMPARE(recorder.outcomes(), before);
    QCOMPARE(line.sim.receivedFrames().size(), framesBefore);

    // The reopened line carries a plain read, which is no sample.
    QVERIFY(session.readMeasurements(2));
    QTRY_COMPARE(recorder.outcomes().size(), before.size() + 1);
    QCOMPARE(recorder.outcomes().last(), QStringLiteral("read"));
    QVERIFY(!session.isPolling());
}

void TestMeterSession::configurationIsReadOnceAfterConnecting()
{
    Line line;
    MeterSession &session = line.session;
    QSignalSpy due(&session, &MeterSession::automaticReadDue);
    QSignalSpy ratios(&line.client, &ModbusRtuClient::ratioRead);
    QSignalSpy alarms(&line.client, &ModbusRtuClient::alarmSettingsRead);
    // Before any connection nothing is pending and the ratios hold their default of 1 and 1.
    QCOMPARE(session.readPendingConfiguration(), MeterSession::ConfigurationRead::NotPending);
    QCOMPARE(session.ratios(), TransformerRatios({1, 1}));
    QVERIFY(line.open());
    // Opening the port marks the configuration read as pending and announces it.
    QVERIFY(session.isConfigurationReadPending());
    QVERIFY(due.wait(3000));

    // The first call sends the reads and clears the pending state, so a second call finds nothing
    // to do.
    QCOMPARE(session.readPendingConfiguration(), MeterSession::ConfigurationRead::Sent);
    QCOMPARE(session.readPendingConfiguration(), MeterSession::ConfigurationRead::NotPending);
    QTRY_VERIFY(!line.client.isBusy());
    // Three configuration reads at meter 1, in this order.
    QCOMPARE(readsSeen(line.sim), QStringList({"1:0923", "1:0a20", "1:0934"}));
    QCOMPARE(ratios.size(), 1);
    QCOMPARE(alarms.size(), 1);
    // The session keeps the ratios and alarm settings the client parsed from the meter.
    const TransformerRatios read{ratios.at(0).at(0).value<ushort>(),
                                 ratios.at(0).at(1).value<ushort>()};
    QCOMPARE(session.ratios(), read);
    QCOMPARE(session.alarmSettings().upperLimit, alarms.at(0).at(1).value<ushort>());
    QCOMPARE(session.alarmSettings().displayFlash, alarms.at(0).at(5).value<ushort>());

    // Each connection asks again.
    QVERIFY(line.client.openPort(line.sim.portPath(), 115200));
    QVERIFY(session.isConfigurationReadPending());
}

void TestMeterSession::configurationReadsKeepWhatTheMeterSays()
{
    Line line;
    MeterSession &session = line.session;
    QVERIFY(line.open());
    // Meter 2's energy-control register is set to 0 and its register 0x0923 to 150, which must
    // come back as the first ratio.
    QVERIFY(line.sim.command("set 2 0x0934 0"));
    QVERIFY(line.sim.command("set 2 0x0923 150"));
    QSignalSpy ratios(&session, &MeterSession::ratiosRead);
    QSignalSpy alarm(&session, &MeterSession::alarmSettingsRead);
    QSignalSpy control(&session, &MeterSession::energyControlRead);
    // Before any read the session holds EnergyStart.
    QCOMPARE(session.energyControl(), quint16(EnergyStart));

    // Addresses the tool never sends to are refused with nothing sent.
    line.sim.clearFrameLog();
    // Each read refuses broadcast and the reserved addresses without sending anything.
    for (const quint8 address : {0, 248, 255}) {
        QVERIFY(!session.readRatios(address));
        QVERIFY(!session.readAlarmSettings(address));
        QVERIFY(!session.readEnergyControl(address));
    }
    QVERIFY(session.readRatios(2));
    QVERIFY(session.readAlarmSettings(2));
    QVERIFY(session.readEnergyControl(2));
    // The energy-control read is the last of the three, so its signal means all three are
    // answered.
    QTRY_COMPARE(control.size(), 1);
    QCOMPARE(readsSeen(line.sim), QStringList({"2:0923", "2:0a20", "2:0934"}));
    QCOMPARE(ratios.size(), 1);
    QCOMPARE(ratios.at(0).at(0).value<TransformerRatios>(), TransformerRatios({150, 1}));
    QCOMPARE(session.ratios(), TransformerRatios({150, 1}));
    QCOMPARE(alarm.at(0).at(0).value<AlarmSettings>(), session.alarmSettings());
    // Meter 2's unchanged alarm register gives this upper limit.
    QCOMPARE(session.alarmSettings().upperLimit, quint16(2530));
    // The register set to 0 above reads back as EnergyStop, replacing the session's EnergyStart.
    QCOMPARE(control.at(0).at(0).value<quint16>(), quint16(EnergyStop));
    QCOMPARE(session.energyControl(), quint16(EnergyStop));
}

QTEST_GUILESS_MAIN(TestMeterSession)
#include "tst_metersession.moc"
