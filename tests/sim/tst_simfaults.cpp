// tm8215c-sim's faults, as libmodbus sees them and as they go over the wire, its
// run-time commands and its frame log.
#include "simline.h"

#include <QtTest>

#include <cerrno>

// Lets QList<int> be used as a QTest data column.
Q_DECLARE_METATYPE(QList<int>)

class TestSimFaults : public QObject
{
    Q_OBJECT

private slots:
    void faultsSeenByTheClient_data();
    void faultsSeenByTheClient();
    void faultsOnTheWire_data();
    void faultsOnTheWire();
    void runtimeCommands_data();
    void runtimeCommands();
    void writeFaults_data();
    void writeFaults();
    void badCommandsAreRefused_data();
    void badCommandsAreRefused();
    void frameLogRecordsTheLine();
};

void TestSimFaults::faultsSeenByTheClient_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QList<int>>("results"); // of consecutive reads of 0x0923-0x0925
    QTest::newRow("no fault") << QStringList{} << QList<int>{0, 0, 0};
    QTest::newRow("drop every 2nd answer")
        << QStringList{"--drop-every", "2"} << QList<int>{0, ETIMEDOUT, 0, ETIMEDOUT};
    QTest::newRow("exception") << QStringList{"--exception", "0x0924:4"}
                               << QList<int>{EMBXSFAIL, EMBXSFAIL};
    QTest::newRow("exception for another meter")
        << QStringList{"--exception", "2340:4@2"} << QList<int>{0};
    QTest::newRow("silent register")
        << QStringList{"--silent-register", "0x0925"} << QList<int>{ETIMEDOUT};
    QTest::newRow("silent register of another meter")
        << QStringList{"--silent-register", "0x0925@3"} << QList<int>{0};
    QTest::newRow("wrong address") << QStringList{"--wrong-address"} << QList<int>{EMBBADSLAVE};
    QTest::newRow("bad crc") << QStringList{"--bad-crc"} << QList<int>{EMBBADCRC};
    // The answer declares 8 data bytes but carries 6 (see faultsOnTheWire), and libmodbus ends the
    // read in a timeout.
    QTest::newRow("wrong byte count") << QStringList{"--wrong-byte-count"} << QList<int>{ETIMEDOUT};
    QTest::newRow("split answer") << QStringList{"--split-gap-ms", "600"} << QList<int>{ETIMEDOUT};
    // 2500 ms is longer than the 2000 ms response timeout that Line gives the master by default.
    QTest::newRow("late answer") << QStringList{"--delay-ms", "2500"} << QList<int>{ETIMEDOUT};
}

void TestSimFaults::faultsSeenByTheClient()
{
    QFETCH(QStringList, args);
    QFETCH(QList<int>, results);
    Line line(QStringList{"--static"} + args);
    QVERIFY2(line.open(), qPrintable(line.sim.lastError()));
    QList<int> seen;
    for (int i = 0; i < results.size(); ++i)
        seen.append(line.master->read(1, 0x0923, 3));
    QCOMPARE(seen, results);
}

void TestSimFaults::faultsOnTheWire_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("minimumDelayMs");
    QByteArray badCrc = ratioAnswer();
    badCrc[badCrc.size() - 1] = char(~badCrc[badCrc.size() - 1]);
    QTest::newRow("plain") << QStringList{} << ratioAnswer() << 0;
    QTest::newRow("noise") << QStringList{"--noise", "3"}
                           << QByteArray::fromHex("00ff00") + ratioAnswer() << 0;
    QTest::newRow("wrong byte count")
        << QStringList{"--wrong-byte-count"} << ratioAnswer(1, 8) << 0;
    QTest::newRow("wrong address") << QStringList{"--wrong-address"} << ratioAnswer(2) << 0;
    QTest::newRow("delay") << QStringList{"--delay-ms", "300"} << ratioAnswer() << 300;
    // Delay and split rows must spread the log's timestamps by at least the given gap.
    QTest::newRow("split") << QStringList{"--split-gap-ms", "300"} << ratioAnswer() << 300;
}

void TestSimFaults::faultsOnTheWire()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, answer);
    QFETCH(int, minimumDelayMs);
    Line line(QStringList{"--static"} + args);
    QVERIFY2(line.open(), qPrintable(line.sim.lastError()));
    // sendRaw does not read the answer, so only the simulator's own frame log is judged.
    QVERIFY(line.master->sendRaw(readRequest(1, 0x0923, 3)));
    QVERIFY(QTest::qWaitFor([&] { return line.sim.frameLog().size() >= 2; }, 10000));
    const auto log = line.sim.frameLog();
    QVERIFY(log[0].received);
    QVERIFY(!log[1].received);
    QCOMPARE(log[1].bytes.toHex(), answer.toHex());
    // The timestamps are in microseconds, hence the factor of 1000.
    QVERIFY(log[1].us - log[0].us >= qint64(minimumDelayMs) * 1000);
}

void TestSimFaults::runtimeCommands_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("result");    // of a read of 0x0923-0x0925 at meter 1
    QTest::addColumn<bool>("answered"); // whether anything came back, however mangled
    QTest::addColumn<int>("ratio");     // 0x0923 afterwards, once the faults are cleared
    QTest::newRow("drop-every") << "drop-every 1" << ETIMEDOUT << false << 40;
    QTest::newRow("delay-ms") << "delay-ms 2500" << ETIMEDOUT << true << 40;
    QTest::newRow("noise") << "noise 0" << 0 << true << 40;
    // Exception code 3 on a register inside the read reaches libmodbus as EMBXILVAL.
    QTest::newRow("exception") << "exception 0x0923:3" << int(EMBXILVAL) << true << 40;
    // The exception is set on a register outside the read, so the read is unaffected.
    QTest::newRow("exception elsewhere") << "exception 0x0A20:3" << 0 << true << 40;
    QTest::newRow("silent-register") << "silent-register 0x0924@1" << ETIMEDOUT << false << 40;
    QTest::newRow("wrong-address") << "wrong-address on" << int(EMBBADSLAVE) << true << 40;
    QTest::newRow("bad-crc") << "bad-crc on" << int(EMBBADCRC) << true << 40;
    QTest::newRow("wrong-byte-count") << "wrong-byte-count on" << ETIMEDOUT << true << 40;
    QTest::newRow("split-gap-ms") << "split-gap-ms 600" << ETIMEDOUT << true << 40;
    QTest::newRow("silent meter") << "silent 1 on" << ETIMEDOUT << false << 40;
    // set changes a value rather than a fault, so clear-faults leaves 77 in place.
    QTest::newRow("set") << "set 1 0x0923 77" << 0 << true << 77;
    // Several values: the registers from the first on, all at once.
    QTest::newRow("set several") << "set 1 0x0921 5 6 78" << 0 << true << 78;
}

void TestSimFaults::runtimeCommands()
{
    QFETCH(QString, command);
    QFETCH(int, result);
    QFETCH(bool, answered);
    QFETCH(int, ratio);
    Line line;
    QVERIFY2(line.open(), qPrintable(line.sim.lastError()));
    QVERIFY2(line.sim.command(command), qPrintable(line.sim.lastError()));
    QCOMPARE(line.master->read(1, 0x0923, 3), result);
    if (answered) {
        // A late or split answer must be out of the way before the next request.
        QVERIFY(QTest::qWaitFor([&] { return !line.sim.transmittedFrames().isEmpty(); }, 10000));
        line.master->discardInput();
    } else {
        // Rows with no answer must leave nothing transmitted at all.
        QVERIFY(line.sim.transmittedFrames().isEmpty());
    }
    // Clearing the faults must bring back a normal read at once.
    QVERIFY2(line.sim.command("clear-faults"), qPrintable(line.sim.lastError()));
    QVector<quint16> regs;
    QCOMPARE(line.master->read(1, 0x0923, 3, &regs), 0);
    QCOMPARE(int(regs[0]), ratio);
}

void TestSimFaults::writeFaults_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("result"); // of writing 77 to 0x0923 of meter 1
    QTest::addColumn<int>("ratio");  // 0x0923 read back afterwards
    // Exception code 4 refuses the write as EMBXSFAIL, and the ratio stays 40.
    QTest::newRow("refused") << "write-exception 0x0923:4" << int(EMBXSFAIL) << 40;
    QTest::newRow("refused at another meter") << "write-exception 0x0923:4@2" << 0 << 77;
    QTest::newRow("refused elsewhere") << "write-exception 0x0A20:4" << 0 << 77;
    // The write is confirmed with success yet not stored, so 40 is still read back.
    QTest::newRow("dropped") << "ignore-write 0x0923" << 0 << 40;
    QTest::newRow("dropped at another meter") << "ignore-write 0x0923@2" << 0 << 77;
}

void TestSimFaults::writeFaults()
{
    QFETCH(QString, command);
    QFETCH(int, result);
    QFETCH(int, ratio);
    Line line;
    QVERIFY2(line.open(), qPrintable(line.sim.lastError()));
    QVERIFY2(line.sim.command(command), qPrintable(line.sim.lastError()));
    QCOMPARE(line.master->write(1, 0x0923, {77}), result);
    // Reads of the same registers are answered all along.
    QVector<quint16> regs;
    QCOMPARE(line.master->read(1, 0x0923, 3, &regs), 0);
    QCOMPARE(int(regs[0]), ratio);
}

void TestSimFaults::badCommandsAreRefused_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("unknown") << "bogus 1";
    QTest::newRow("negative delay") << "delay-ms -5";
    QTest::newRow("not a number") << "noise lots";
    QTest::newRow("exception without code") << "exception 0x0923";
    QTest::newRow("write-exception without code") << "write-exception 0x0923";
    QTest::newRow("ignore-write with a code") << "ignore-write 0x0923:4";
    QTest::newRow("switch without on/off") << "bad-crc maybe";
    QTest::newRow("set on a missing meter") << "set 9 0x0923 1";
    QTest::newRow("set outside the map") << "set 1 0x0050 1";
    // 0x0A25 is the last alarm register, so a second value would fall past the map's end.
    QTest::newRow("set past the map's end") << "set 1 0x0A25 1 2";
    // 65536 does not fit in a 16-bit register.
    QTest::newRow("set a value out of range") << "set 1 0x0923 1 65536";
    QTest::newRow("silent without on/off") << "silent 1";
    QTest::newRow("clear-faults with an argument") << "clear-faults now";
}

void TestSimFaults::badCommandsAreRefused()
{
    QFETCH(QString, command);
    Line line;
    QVERIFY2(line.open(), qPrintable(line.sim.lastError()));
    QVERIFY(!line.sim.command(command));
    QVERIFY2(line.sim.lastError().contains("error"), qPrintable(line.sim.lastError()));
    // After a refused command the meter still answers.
    QCOMPARE(line.master->read(1, 0x0923, 3), 0);
    // The command channel must still accept a valid command.
    QVERIFY(line.sim.command("noise 0"));
}

void TestSimFaults::frameLogRecordsTheLine()
{
    Line line;
    QVERIFY2(line.open(), qPrintable(line.sim.lastError()));
    QCOMPARE(line.master->read(1, 0x0923, 3), 0);
    // No meter is at address 2, so this request is logged as received and gets no answer.
    const QByteArray forOther = readRequest(2, 0x0923, 3);
    QVERIFY(line.master->sendRaw(forOther));
    // Waits for both requests so far to be logged before the next read is sent.
    QVERIFY(line.sim.waitForReceivedFrames(2));
    QCOMPARE(line.master->read(1, 0x0923, 3), 0);
    QVERIFY(QTest::qWaitFor([&] { return line.sim.frameLog().size() >= 5; }, 5000));

    const auto log = line.sim.frameLog();
    QCOMPARE(log.size(), 5);
    const QList<bool> directions{log[0].received, log[1].received, log[2].received, log[3].received,
                                 log[4].received};
    // The first read's request and answer come first, then the unanswered request, then the second
    // read's request and answer.
    QCOMPARE(directions, QList<bool>({true, false, true, true, false}));
    QCOMPARE(log[0].bytes, readRequest(1, 0x0923, 3));
    QCOMPARE(log[1].bytes, ratioAnswer());
    QCOMPARE(log[2].bytes, forOther);
    // Timestamps never go backwards along the log.
    for (int i = 1; i < log.size(); ++i)
        QVERIFY(log[i].us >= log[i - 1].us);

    line.sim.clearFrameLog();
    QVERIFY(line.sim.frameLog().isEmpty());
    QCOMPARE(line.master->read(1, 0x0934, 1), 0);
    QVERIFY(line.sim.waitForReceivedFrames(1));
    // receivedFrames() lists only the frames that came in, not the answer.
    QCOMPARE(line.sim.receivedFrames(), QList<QByteArray>{readRequest(1, 0x0934, 1)});
}

QTEST_GUILESS_MAIN(TestSimFaults)
#include "tst_simfaults.moc"
