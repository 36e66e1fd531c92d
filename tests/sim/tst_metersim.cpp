// tm8215c-sim judged from the client side by libmodbus: the registers it serves, how
// several meters share a line, and how it copes with junk, reopening and shutdown.
#include "simline.h"
#include "staticprofile.h"

#include <QtTest>

#include <cerrno>
#include <memory>

class TestMeterSim : public QObject
{
    Q_OBJECT

private slots:
    void staticProfileOverTheWire_data();
    void staticProfileOverTheWire();
    void identificationTexts();
    void configurationWritesReadBack_data();
    void configurationWritesReadBack();
    void energyControlClearsStaticCounters();
    void liveValuesAreConsistent();
    void liveCountersFollowEnergyControl();
    void addressRegisterReports_data();
    void addressRegisterReports();
    void addressWrite_data();
    void addressWrite();
    void outsideServedBlocks_data();
    void outsideServedBlocks();
    void severalMetersShareTheLine();
    void survivesBadFramesAndReopening();
    void linkIsMadeAndRemoved();
    void helpDocumentsEveryOption();
};

void TestMeterSim::staticProfileOverTheWire_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<qint64>("phaseACurrent");
    QTest::addColumn<qint64>("totalActivePower");
    // Meter 7's phase A current is 1234 + 1000 * (7 - 1) = 7234. The severalMetersShareTheLine()
    // test relies on the same rule.
    QTest::newRow("meter 1") << 1 << qint64(1234) << qint64(13515);
    QTest::newRow("meter 7") << 7 << qint64(7234) << qint64(13695);
}

void TestMeterSim::staticProfileOverTheWire()
{
    QFETCH(int, address);
    QFETCH(qint64, phaseACurrent);
    QFETCH(qint64, totalActivePower);
    Line line({"--static", "--address", QString::number(address)});
    QVERIFY2(line.open(), qPrintable(line.sim.lastError()));

    struct Block
    {
        int start, count;
    };
    // Each block is read whole, because a read crossing a block edge is refused (see
    // outsideServedBlocks). The blocks are the measurements, the 36 energy registers, the 25 text
    // registers, the ratios 0x0923 to 0x0925, the address, the energy control and the six alarm
    // registers.
    const Block blocks[] = {{0x0100, 124}, {0x0180, 8}, {0x01B0, 2}, {0x0600, 36}, {0x0900, 25},
                            {0x0923, 3},   {0x092A, 1}, {0x0934, 1}, {0x0A20, 6}};
    QMap<int, quint16> wire;
    for (const Block &block : blocks) {
        QVector<quint16> regs;
        QCOMPARE(line.master->read(address, block.start, block.count, &regs), 0);
        for (int i = 0; i < block.count; ++i) {
            wire[block.start + i] = regs[i];
            // Checks each word against the profile, and keeps it in wire so that multi-word
            // quantities can be decoded across block reads.
            QCOMPARE(regs[i], staticRegisterValue(address, quint16(block.start + i)));
        }
    }
    // Registers absent from wire read as 0, so a quantity decoded outside the read blocks would
    // come out wrong rather than crash.
    auto quantity = [&](int reg, int words) {
        QVector<quint16> regs;
        for (int i = 0; i < words; ++i)
            regs.append(wire.value(reg + i));
        return combine(regs, 0, words);
    };
    // This includes the four-word energy counters at 0x0600 and above, which combine()
    // sign-extends from 64 bits.
    for (const StaticQuantity &q : staticQuantities(address))
        QCOMPARE(quantity(q.reg, q.words), q.raw);
    // Spot checks written out by hand, independent of the profile's own encoding.
    QCOMPARE(quantity(0x0100, 2), phaseACurrent);
    QCOMPARE(quantity(0x0156, 2), totalActivePower);
    // This value moves by 10 per address: -1203 for meter 1 and -1143 for meter 7.
    QCOMPARE(quantity(0x0158, 2), qint64(-1203 + 10 * (address - 1)));
    // 0x0620 to 0x0623 hold one four-word counter, so its top word is all ones for a negative
    // value.
    QCOMPARE(wire.value(0x0620), quint16(0xFFFF));
    QCOMPARE(wire.value(0x0623), quint16(0x1DC0)); // -123456 = ...FFFE 1DC0
    QCOMPARE(wire.value(0x0900), quint16(0x544D)); // "TM"
    QCOMPARE(wire.value(0x0903), quint16(0x4300)); // "C" and the padding
    // The address register reports the meter's own address unless --report-address says otherwise.
    QCOMPARE(wire.value(0x092A), quint16(address));
}

void TestMeterSim::identificationTexts()
{
    // An empty --model must zero its whole text field. Each text packs two characters per
    // register, high byte first, with zero padding.
    Line line({"--static", "--model", "", "--software", "V9", "--hardware", "ABCDEF", "--protocol",
               "C2.01"});
    QVERIFY2(line.open(), qPrintable(line.sim.lastError()));
    QVector<quint16> regs;
    QCOMPARE(line.master->read(1, 0x0900, 25, &regs), 0);
    // Layout in the 25 registers: model 0 to 15, software 16 to 18, hardware 19 to 21, protocol 22
    // to 24. "V9" fills one register, so the next two stay 0.
    QCOMPARE(regs.mid(0, 16), QVector<quint16>(16, 0));
    QCOMPARE(regs.mid(16, 3), QVector<quint16>({0x5639, 0, 0}));
    QCOMPARE(regs.mid(19, 3), QVector<quint16>({0x4142, 0x4344, 0x4546}));
    // "C2.01" has five characters, so the third register carries "1" and a zero pad byte.
    QCOMPARE(regs.mid(22, 3), QVector<quint16>({0x4332, 0x2E30, 0x3100}));
}

void TestMeterSim::configurationWritesReadBack_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<QVector<quint16>>("values");
    QTest::newRow("ratios") << 0x0923 << QVector<quint16>{5, 0, 7};
    QTest::newRow("voltage ratio alone") << 0x0925 << QVector<quint16>{3};
    QTest::newRow("alarm settings") << 0x0A20 << QVector<quint16>{1, 5000, 100, 10, 1, 0};
    // Writing 0 to energy control must read back as 0 instead of reverting.
    QTest::newRow("energy control") << 0x0934 << QVector<quint16>{0};
}

void TestMeterSim::configurationWritesReadBack()
{
    QFETCH(int, start);
    QFETCH(QVector<quint16>, values);
    Line line;
    QVERIFY2(line.open(), qPrintable(line.sim.lastError()));
    QCOMPARE(line.master->write(1, start, values), 0);
    QVector<quint16> back;
    QCOMPARE(line.master->read(1, start, values.size(), &back), 0);
    QCOMPARE(back, values);
}

void TestMeterSim::energyControlClearsStaticCounters()
{
    Line line;
    QVERIFY2(line.open(), qPrintable(line.sim.lastError()));
    QVector<quint16> energy;
    QCOMPARE(line.master->read(1, 0x0600, 36, &energy), 0);
    // The counters must start nonzero, otherwise the clearing below would prove nothing.
    QVERIFY(energy != QVector<quint16>(36, 0));
    // Writing 2 to energy control zeroes all 36 energy registers. The register then keeps 2, as
    // the read below checks.
    QCOMPARE(line.master->write(1, 0x0934, {2}), 0);
    QCOMPARE(line.master->read(1, 0x0600, 36, &energy), 0);
    QCOMPARE(energy, QVector<quint16>(36, 0));
    QVector<quint16> control;
    QCOMPARE(line.master->read(1, 0x0934, 1, &control), 0);
    QCOMPARE(control, QVector<quint16>{2});
}

void TestMeterSim::liveValuesAreConsistent()
{
    // No options at all, so the live profile runs instead of Line's default --static.
    Line line(QStringList{});
    QVERIFY2(line.open(), qPrintable(line.sim.lastError()));
    QVector<quint16> regular, pf, freq;
    QCOMPARE(line.master->read(1, 0x0100, 124, &regular), 0);
    QCOMPARE(line.master->read(1, 0x0180, 8, &pf), 0);
    QCOMPARE(line.master->read(1, 0x01B0, 2, &freq), 0);
    // Offsets are counted from 0x0100. Current is at 0, line voltage at 38, phase voltage at 46,
    // and active, reactive and apparent power at 80, 88 and 96. Current and factor are in
    // thousandths, voltages and powers in tenths. For example, raw 2301 is 230.1 V.
    for (int p = 0; p < 3; ++p) {
        const double i = combine(regular, 2 * p, 2) / 1000.0;
        const double lineV = combine(regular, 38 + 2 * p, 2) / 10.0;
        const double v = combine(regular, 46 + 2 * p, 2) / 10.0;
        const double active = combine(regular, 80 + 2 * p, 2) / 10.0;
        const double reactive = combine(regular, 88 + 2 * p, 2) / 10.0;
        const double apparent = combine(regular, 96 + 2 * p, 2) / 10.0;
        const double factor = combine(pf, 2 * p, 2) / 1000.0;
        QVERIFY2(v > 220 && v < 240, qPrintable(QString::number(v)));
        QVERIFY2(lineV > 385 && lineV < 415, qPrintable(QString::number(lineV)));
        QVERIFY2(i > 0.5 && i < 20, qPrintable(QString::number(i)));
        // The live values must obey S = V * I, P = S * PF and P^2 + Q^2 = S^2, within 1% (2% for
        // the squares) of apparent power.
        QVERIFY(qAbs(apparent - v * i) < 0.01 * apparent);
        QVERIFY(qAbs(active - apparent * factor) < 0.01 * apparent);
        QVERIFY(qAbs(active * active + reactive * reactive - apparent * apparent) <
                0.02 * apparent * apparent);
    }
    // Offset 86 is 0x0156, the total active power. It must equal the three phase values within
    // half a watt.
    const double total = combine(regular, 86, 2) / 10.0;
    const double sum =
        (combine(regular, 80, 2) + combine(regular, 82, 2) + combine(regular, 84, 2)) / 10.0;
    QVERIFY(qAbs(total - sum) < 0.5);
    // Frequency is in hundredths, so raw 5000 reads 50.00 Hz.
    const double hz = combine(freq, 0, 2) / 100.0;
    QVERIFY2(hz > 49.9 && hz < 50.1, qPrintable(QString::number(hz)));
}

void TestMeterSim::liveCountersFollowEnergyControl()
{
    Line line(QStringList{});
    QVERIFY2(line.open(), qPrintable(line.sim.lastError()));
    // Reads the four-word counter at 0x0600. A failed read gives -1, which can never pass a
    // "greater than" check.
    auto inputActive = [&line] {
        QVector<quint16> regs;
        return line.master->read(1, 0x0600, 4, &regs) == 0 ? combine(regs, 0, 4) : -1;
    };
    const qint64 first = inputActive();
    QVERIFY(first > 0);
    QVERIFY(QTest::qWaitFor([&] { return inputActive() > first; }, 20000));

    QCOMPARE(line.master->write(1, 0x0934, {0}), 0);
    const qint64 stopped = inputActive();
    // Several kW count about ten units a second; a stopped counter must not move at all.
    QTest::qWait(1500);
    QCOMPARE(inputActive(), stopped);

    // Energy control 2 clears every counter even while they are stopped.
    QCOMPARE(line.master->write(1, 0x0934, {2}), 0);
    QVector<quint16> energy;
    QCOMPARE(line.master->read(1, 0x0600, 36, &energy), 0);
    QCOMPARE(energy, QVector<quint16>(36, 0));

    // Energy control 1 restarts counting from zero.
    QCOMPARE(line.master->write(1, 0x0934, {1}), 0);
    QVERIFY(QTest::qWaitFor([&] { return inputActive() > 0; }, 20000));
}

void TestMeterSim::addressRegisterReports_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("reported");
    QTest::newRow("own address") << QStringList{"--address", "9"} << 9 << 9;
    // With --report-address the meter still answers at 1, but register 0x092A shows another value,
    // even 0 or 256.
    QTest::newRow("reports 0") << QStringList{"--report-address", "0"} << 1 << 0;
    QTest::newRow("reports 256") << QStringList{"--report-address", "256"} << 1 << 256;
}

void TestMeterSim::addressRegisterReports()
{
    QFETCH(QStringList, args);
    QFETCH(int, address);
    QFETCH(int, reported);
    Line line(QStringList{"--static"} + args);
    QVERIFY2(line.open(), qPrintable(line.sim.lastError()));
    QVector<quint16> regs;
    QCOMPARE(line.master->read(address, 0x092A, 1, &regs), 0);
    QCOMPARE(regs, QVector<quint16>{quint16(reported)});
}

void TestMeterSim::addressWrite_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("result");
    // By default the address register refuses writes with an illegal data address exception.
    QTest::newRow("read-only by default") << QStringList{} << QString() << int(EMBXILADD);
    QTest::newRow("writable by option") << QStringList{"--address-writable"} << QString() << 0;
    QTest::newRow("made writable at run time")
        << QStringList{} << QStringLiteral("address-writable on") << 0;
    QTest::newRow("made read-only at run time")
        << QStringList{"--address-writable"} << QStringLiteral("address-writable off")
        << int(EMBXILADD);
}

void TestMeterSim::addressWrite()
{
    QFETCH(QStringList, args);
    QFETCH(QString, command);
    QFETCH(int, result);
    Line line(QStringList{"--static"} + args);
    QVERIFY2(line.open(), qPrintable(line.sim.lastError()));
    if (!command.isEmpty())
        QVERIFY2(line.sim.command(command), qPrintable(line.sim.lastError()));
    // A successful write of 5 is confirmed from address 1, after which the meter moves.
    QCOMPARE(line.master->write(1, 0x092A, {5}), result);
    QVector<quint16> regs;
    // After a refusal the address register still holds 1.
    if (result != 0) {
        QCOMPARE(line.master->read(1, 0x092A, 1, &regs), 0);
        QCOMPARE(regs, QVector<quint16>{1});
        return;
    }
    // The confirmation came from 1; from now on the meter is 5 and only 5.
    QCOMPARE(line.master->read(5, 0x092A, 1, &regs), 0);
    QCOMPARE(regs, QVector<quint16>{5});
    // The old address is no longer answered, so the read times out.
    QCOMPARE(line.master->read(1, 0x092A, 1), ETIMEDOUT);
    // Writing 0, the Modbus broadcast address, is refused with an illegal data value exception.
    QCOMPARE(line.master->write(5, 0x092A, {0}), int(EMBXILVAL));
}

void TestMeterSim::outsideServedBlocks_data()
{
    QTest::addColumn<bool>("write");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("count");
    QTest::newRow("read of an unused register") << false << 0x0200 << 1;
    QTest::newRow("read below the map") << false << 0x0000 << 1;
    QTest::newRow("read between blocks") << false << 0x017C << 4;
    // 125 registers from 0x0100 run one past the 124-register block.
    QTest::newRow("read past a block's end") << false << 0x0100 << 125;
    // Eight registers from 0x0923 reach 0x092A, past the ratio block that ends at 0x0925.
    QTest::newRow("read across two blocks") << false << 0x0923 << 8;
    QTest::newRow("write to a measurement") << true << 0x0100 << 2;
    QTest::newRow("write to the model text") << true << 0x0900 << 1;
    // 0x0A24 to 0x0A26 runs past the alarm group, which ends at 0x0A25.
    QTest::newRow("write past the alarm group") << true << 0x0A24 << 3;
}

void TestMeterSim::outsideServedBlocks()
{
    QFETCH(bool, write);
    QFETCH(int, start);
    QFETCH(int, count);
    Line line;
    QVERIFY2(line.open(), qPrintable(line.sim.lastError()));
    const int result = write ? line.master->write(1, start, QVector<quint16>(count, 1))
                             : line.master->read(1, start, count);
    // Every case must get the illegal data address exception, never a partial answer or a timeout.
    QCOMPARE(result, int(EMBXILADD));
}

void TestMeterSim::severalMetersShareTheLine()
{
    // One simulator serves three addresses on a single port.
    Line line({"--static", "--address", "1,3,7"});
    QVERIFY2(line.open(), qPrintable(line.sim.lastError()));
    // Each request straight after one to a neighbour: a meter that took its neighbour's
    // traffic for its own would miss the next request.
    for (int address : {1, 3, 7, 3, 1, 7, 7}) {
        QVector<quint16> regs;
        QCOMPARE(line.master->read(address, 0x092A, 1, &regs), 0);
        QCOMPARE(regs, QVector<quint16>{quint16(address)});
        QCOMPARE(line.master->read(address, 0x0100, 2, &regs), 0);
        // Phase A current grows by 1000 per address step, so meter 3 reads 3234.
        QCOMPARE(combine(regs, 0, 2), qint64(1234 + 1000 * (address - 1)));
    }
    // No meter has address 2, so the read times out. The read from 3 that follows shows the line
    // recovers after that silence.
    QCOMPARE(line.master->read(2, 0x092A, 1), ETIMEDOUT);
    QCOMPARE(line.master->read(3, 0x092A, 1), 0);

    // A broadcast is carried out by every meter and answered by none.
    line.sim.clearFrameLog();
    // Address 0 and function 0x10 make this a broadcast write of one register, 0x0923, with the
    // value 9 that each meter then reads back.
    const QByteArray broadcast = withCrc(QByteArray::fromHex("0010092300010200"
                                                             "09"));
    QVERIFY(line.master->sendRaw(broadcast));
    // Waits until the simulator has taken the broadcast, so the reads below cannot run into it.
    QVERIFY(line.sim.waitForReceivedFrames(1));
    for (int address : {1, 3, 7}) {
        QVector<quint16> regs;
        QCOMPARE(line.master->read(address, 0x0923, 1, &regs), 0);
        QCOMPARE(regs, QVector<quint16>{9});
    }
    const auto log = line.sim.frameLog();
    QVERIFY(log.size() >= 2);
    QCOMPARE(log[0].bytes, broadcast);
    // The entry after the broadcast must be the next request. An answer there would be a
    // transmitted frame.
    QVERIFY2(log[1].received, "a meter answered the broadcast");
}

void TestMeterSim::survivesBadFramesAndReopening()
{
    Line line;
    QVERIFY2(line.open(), qPrintable(line.sim.lastError()));
    QByteArray corrupted = readRequest(1, 0x0923, 3);
    // Flipping bits in the first CRC byte leaves a frame whose CRC fails.
    corrupted[6] = char(corrupted[6] ^ 0x5A);
    struct Junk
    {
        QByteArray bytes;
        QByteArray answer;
    };
    // The pieces are a bad CRC, a truncated frame, garbage, 300 bytes (more than any RTU frame can
    // hold), and a valid frame with function 0x41. That last one alone gets an answer: the
    // exception reply 0xC1 with code 01, illegal function.
    const QList<Junk> junk{
        {corrupted, {}},
        {QByteArray::fromHex("0103"), {}},
        {QByteArray::fromHex("ff00ff00ff"), {}},
        {QByteArray(300, '\x01'), {}},
        {withCrc(QByteArray::fromHex("0141")), withCrc(QByteArray::fromHex("01c101"))},
    };
    for (const Junk &piece : junk) {
        line.sim.clearFrameLog();
        QVERIFY(line.master->sendRaw(piece.bytes));
        // The line resynchronises in the pause after the junk, as an RTU receiver does.
        QVERIFY(
            QTest::qWaitFor([&] { return line.sim.receivedFrames().join() == piece.bytes; }, 5000));
        if (!piece.answer.isEmpty()) {
            QVERIFY(QTest::qWaitFor([&] { return !line.sim.transmittedFrames().isEmpty(); }, 5000));
            QCOMPARE(line.sim.transmittedFrames(), QList<QByteArray>{piece.answer});
            // libmodbus never read the exception reply, and leaving it in the input would spoil
            // the next read.
            line.master->discardInput();
        }
        // A normal read must succeed after each piece.
        QCOMPARE(line.master->read(1, 0x0923, 3), 0);
    }
    QVERIFY(line.master->reopen());
    QCOMPARE(line.master->read(1, 0x0923, 3), 0);
    // Destroying the master closes the port, and a brand-new client must then be served.
    line.master.reset();
    ModbusMaster another(line.sim.portPath());
    QVERIFY(another.isOpen());
    QCOMPARE(another.read(1, 0x0923, 3), 0);
}

void TestMeterSim::linkIsMadeAndRemoved()
{
    QTemporaryDir dir;
    const QString link = dir.filePath("port");
    // A stale link at the path must be replaced, not make the start fail.
    QVERIFY(QFile::link("/nonexistent/stale-port", link)); // left behind by a killed run
    MeterSim sim({"--static", "--link", link});
    QVERIFY2(sim.start(), qPrintable(sim.lastError()));
    QCOMPARE(QFileInfo(link).symLinkTarget(), sim.portPath());
    ModbusMaster master(link);
    QVERIFY(master.isOpen());
    QCOMPARE(master.read(1, 0x092A, 1), 0);
    sim.terminate();
    // Terminating the simulator removes the link it made.
    QVERIFY(!QFileInfo(link).isSymLink());
}

void TestMeterSim::helpDocumentsEveryOption()
{
    QProcess help;
    help.start(MeterSim::executablePath(), {"--help"});
    QVERIFY(help.waitForFinished(10000));
    QCOMPARE(help.exitCode(), 0);
    const QString text = QString::fromUtf8(help.readAllStandardOutput());
    const QStringList options{
        "address",          "static",        "energy-control", "report-address",
        "address-writable", "model",         "software",       "hardware",
        "protocol",         "link",          "frame-log",      "drop-every",
        "delay-ms",         "noise",         "bad-crc",        "wrong-byte-count",
        "split-gap-ms",     "wrong-address", "exception",      "silent-register",
        "wire-baud"};
    for (const QString &option : options)
        QVERIFY2(text.contains("--" + option), qPrintable(option));
    // The run-time commands must also appear in the help, with their argument syntax.
    for (const char *command : {"set ADDR REG VALUE", "silent ADDR on|off", "clear-faults"})
        QVERIFY2(text.contains(command), qPrintable(command));

    QProcess wrong;
    wrong.start(MeterSim::executablePath(), {"--no-such-option"});
    QVERIFY(wrong.waitForFinished(10000));
    // An unknown option must exit with status 2, apart from the 0 that --help gives.
    QCOMPARE(wrong.exitCode(), 2);
}

QTEST_GUILESS_MAIN(TestMeterSim)
#include "tst_metersim.moc"
