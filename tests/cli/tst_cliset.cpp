// tm8215c-cli set run as a process against three static simulated meters:
// what reaches the meter, what it then holds, and each way a write can fail.
#include "clirun.h"
#include "metersim.h"

#include <QRegularExpression>
#include <QTest>

#include <memory>

using RegisterValues = QMap<int, int>;
// Registering QMap<int, int> as a metatype lets QTest::addColumn and QFETCH carry a
// register-to-raw-value map in each data row.
Q_DECLARE_METATYPE(RegisterValues)

namespace {

// True once the meter has answered a write (function 0x10) of `reg`.
bool writeAnswered(const MeterSim &sim, int reg)
{
    // Scans the frames the simulator sent back. Byte 1 is the function code and bytes 2 and 3 hold
    // the register, high byte first: a frame starting 01 10 09 34 matches reg 0x0934. The size
    // check keeps shorter frames from being indexed past their end. Byte 0, the meter address, is
    // not checked, so an answer from any meter counts.
    for (const QByteArray &frame : sim.transmittedFrames())
        if (frame.size() >= 4 && quint8(frame.at(1)) == 0x10 &&
            (quint8(frame.at(2)) << 8 | quint8(frame.at(3))) == reg)
            return true;
    // Also the result before the simulator has sent anything.
    return false;
}

} // namespace

// Each test slot starts its own simulated meters and runs the CLI as a separate process against
// them, so rows share no meter state.
class TestCliSet : public QObject
{
    Q_OBJECT

private slots:
    // QTest runs each _data slot first to build its named rows, then runs the matching slot once
    // per row.
    void set_data();
    void set();
    void failures_data();
    void failures();
    void changedBeforeReadBack_data();
    void changedBeforeReadBack();
};

void TestCliSet::set_data()
{
    // Extra start-up arguments for the simulator, such as --energy-control 0 or
    // --address-writable; most rows leave them empty.
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("address");            // the meter written to
    QTest::addColumn<RegisterValues>("written"); // every register written, raw
    // The single stdout line expected on success, without its newline.
    QTest::addColumn<QString>("success");
    QTest::addColumn<QStringList>("readBack");      // a separate read afterwards
    QTest::addColumn<QStringList>("readBackLines"); // lines of its CSV

    // The current ratio goes to 0x0923 and the voltage ratio to 0x0925, in the order they are
    // given on the command line.
    QTest::newRow("ratio, meter 2")
        << QStringList() << QStringList{"set", "ratio", "50", "2", "--address", "2", "--yes"} << 2
        << RegisterValues{{0x0923, 50}, {0x0925, 2}} << "Ratios set successfully."
        << QStringList{"read", "--address", "2", "--what", "ratio", "--format", "csv"}
        << QStringList{"ratio,current,50,", "ratio,voltage,2,"};
    // Without --address the write is expected at meter 1. Both values reach the meter unscaled.
    QTest::newRow("ratio, range ends")
        << QStringList() << QStringList{"set", "ratio", "0", "9999", "--yes"} << 1
        << RegisterValues{{0x0923, 0}, {0x0925, 9999}} << "Ratios set successfully."
        << QStringList{"read", "--what", "ratio", "--format", "csv"}
        << QStringList{"ratio,current,0,", "ratio,voltage,9999,"};
    // For parameter 6 the limits are sent in tenths of a volt: 250.5 becomes 2505 and 210 becomes
    // 2100. The read-back turns them back into 250.5 and 210.0 with V.
    QTest::newRow("alarm, voltage in V")
        << QStringList() << QStringList{"set", "alarm", "6", "250.5", "210", "3", "1", "0", "--yes"}
        << 1 << RegisterValues{{0x0A20, 6}, {0x0A21, 2505}, {0x0A22, 2100},
                               {0x0A23, 3}, {0x0A24, 1},    {0x0A25, 0}}
        << "Alarm settings set successfully."
        << QStringList{"read", "--what", "alarm", "--format", "csv"}
        << QStringList{"alarm,parameter,6,",        "alarm,upper_limit,250.5,V",
                       "alarm,lower_limit,210.0,V", "alarm,delay_s,3,s",
                       "alarm,zero_alarm,1,",       "alarm,display_flash,0,"};
    // For parameter 1 the limits are sent in thousandths of an ampere: 5.5 becomes 5500 and 0.125
    // becomes 125. The words on and off become 1 and 0.
    QTest::newRow("alarm, current in A, on/off, meter 3")
        << QStringList() << QStringList{"set", "alarm", "1",         "5.5", "0.125", "0",
                                        "on",  "off",   "--address", "3",   "--yes"}
        << 3 << RegisterValues{{0x0A20, 1}, {0x0A21, 5500}, {0x0A22, 125},
                               {0x0A23, 0}, {0x0A24, 1},    {0x0A25, 0}}
        << "Alarm settings set successfully."
        << QStringList{"read", "--address", "3", "--what", "alarm", "--format", "csv"}
        << QStringList{"alarm,parameter,1,", "alarm,upper_limit,5.500,A",
                       "alarm,lower_limit,0.125,A", "alarm,zero_alarm,1,",
                       "alarm,display_flash,0,"};
    // For parameter 28 the limits are sent in hundredths of a hertz: 50.5 becomes 5050 and 49.5
    // becomes 4950.
    QTest::newRow("alarm, frequency in Hz, longest delay")
        << QStringList()
        << QStringList{"set", "alarm", "28", "50.5", "49.5", "9999", "0", "1", "--yes"} << 1
        << RegisterValues{{0x0A20, 28},   {0x0A21, 5050}, {0x0A22, 4950},
                          {0x0A23, 9999}, {0x0A24, 0},    {0x0A25, 1}}
        << "Alarm settings set successfully."
        << QStringList{"read", "--what", "alarm", "--format", "csv"}
        << QStringList{"alarm,upper_limit,50.50,Hz", "alarm,lower_limit,49.50,Hz",
                       "alarm,delay_s,9999,s"};
    // For parameter 15 the power limits are whole watts, so the raw value equals the value given.
    QTest::newRow("alarm, power in whole W")
        << QStringList() << QStringList{"set", "alarm", "15", "9999", "0", "1", "0", "0", "--yes"}
        << 1 << RegisterValues{{0x0A20, 15}, {0x0A21, 9999}, {0x0A22, 0},
                               {0x0A23, 1},  {0x0A24, 0},    {0x0A25, 0}}
        << "Alarm settings set successfully."
        << QStringList{"read", "--what", "alarm", "--format", "csv"}
        << QStringList{"alarm,upper_limit,9999,W", "alarm,lower_limit,0,W"};
    // With parameter 29 every field is 0, and the read-back shows the upper limit with no unit.
    QTest::newRow("alarm off") << QStringList() << QStringList{"set", "alarm", "29", "0",    "0",
                                                               "0",   "0",     "0",  "--yes"}
                               << 1 << RegisterValues{{0x0A20, 29}, {0x0A21, 0}, {0x0A22, 0},
                                                      {0x0A23, 0},  {0x0A24, 0}, {0x0A25, 0}}
                               << "Alarm settings set successfully."
                               << QStringList{"read", "--what", "alarm", "--format", "csv"}
                               << QStringList{"alarm,parameter,29,", "alarm,upper_limit,0,"};
    // stop is sent as 0 to 0x0934.
    QTest::newRow("energy-control stop")
        << QStringList() << QStringList{"set", "energy-control", "stop", "--yes"} << 1
        << RegisterValues{{0x0934, 0}} << "Energy control set successfully."
        << QStringList{"read", "--what", "energy-control", "--format", "csv"}
        << QStringList{"energy_control,value,0,"};
    // The simulator starts with energy control at 0, so start has to change the meter from stopped
    // to 1.
    QTest::newRow("energy-control start")
        << QStringList{"--energy-control", "0"}
        << QStringList{"set", "energy-control", "start", "--yes"} << 1
        << RegisterValues{{0x0934, 1}} << "Energy control set successfully."
        << QStringList{"read", "--what", "energy-control", "--format", "csv"}
        << QStringList{"energy_control,value,1,"};
    // Clearing zeroes the counters of that meter only.
    QTest::newRow("energy-control clear, meter 2")
        << QStringList() << QStringList{"set", "energy-control", "clear", "--address", "2", "--yes"}
        << 2 << RegisterValues{{0x0934, 2}} << "Energy control set successfully."
        << QStringList{"read",     "--address", "2", "--what", "energy,energy-control",
                       "--format", "csv"}
        << QStringList{"energy,import_active_energy,0.0000,kWh",
                       "energy,net_reactive_energy,0.0000,kWh", "energy_control,value,2,"};
    // The simulator must be told the address register is writable. The write is checked at the old
    // address 3, and the read-back at address 9 shows that the meter now answers there.
    QTest::newRow("address, meter 3 moves to 9")
        << QStringList{"--address-writable"}
        << QStringList{"set", "address", "9", "--address", "3", "--yes"} << 3
        << RegisterValues{{0x092A, 9}} << "Device address changed to 9"
        << QStringList{"read", "--address", "9", "--what", "address,info", "--format", "csv"}
        << QStringList{"address,device_address,9,", "info,model,TM8215C,"};
}

void TestCliSet::set()
{
    QFETCH(QStringList, simArgs);
    QFETCH(QStringList, arguments);
    QFETCH(int, address);
    QFETCH(RegisterValues, written);
    QFETCH(QString, success);
    QFETCH(QStringList, readBack);
    QFETCH(QStringList, readBackLines);

    // Starts the simulator and returns null on failure, which the next check turns into a test
    // failure.
    const auto sim = threeMeters(simArgs);
    QVERIFY(sim);
    // withPort adds the simulator's serial port to the CLI arguments.
    const CliRun run = runCli(withPort(*sim, arguments));
    QVERIFY2(run.exited && run.exitCode == 0, run.describe());
    // An exact comparison, so any extra stdout output fails the row.
    QCOMPARE(run.out, success + QLatin1Char('\n'));
    QVERIFY2(run.err.isEmpty(), run.describe());
    // writtenRegisters decodes the write frames addressed to one meter into register-to-value
    // pairs. The whole map is compared, so an extra or missing register fails the row.
    QCOMPARE(writtenRegisters(sim->receivedFrames(), address), written);
    // A write meant for one meter must reach no other meter on the line.
    for (const int other : {1, 2, 3})
        if (other != address)
            QVERIFY2(writtenRegisters(sim->receivedFrames(), other).isEmpty(),
                     qPrintable(QStringLiteral("meter %1 written to").arg(other)));

    // A second CLI process reads the settings back. Each expected line only has to appear
    // somewhere in its output, in any order, among other lines.
    const CliRun check = runCli(withPort(*sim, readBack));
    QVERIFY2(check.exited && check.exitCode == 0, check.describe());
    const QStringList lines = check.outLines();
    for (const QString &line : readBackLines)
        QVERIFY2(lines.contains(line), qPrintable(line + '\n' + check.describe()));
}

void TestCliSet::failures_data()
{
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<QStringList>("simCommands");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    // A regular expression that stderr has to match.
    QTest::addColumn<QString>("errPattern");

    // The default simulator answers a write of 0x092A with exception 0x02. The CLI exits with 4
    // and names the register and the exception code.
    QTest::newRow("address read-only on C2.02 meters")
        << QStringList() << QStringList() << QStringList{"set", "address", "9", "--yes"} << 4
        << R"(^tm8215c-cli: address 1: .*0x092A .*0x02 .*C2\.02 marks 0x092A read-only)";
    // The simulator answers writes of 0x0923 with exception 3, which also gives exit code 4.
    QTest::newRow("exception to the ratio write")
        << QStringList{"--exception", "0x0923:3"} << QStringList()
        << QStringList{"set", "ratio", "5", "5", "--yes"} << 4
        << R"(^tm8215c-cli: address 1: .*0x0923 .*0x03)";
    // The simulator command makes meter 1 stop answering. The short timeout keeps the wait brief,
    // and a missing answer gives exit code 3.
    QTest::newRow("silent meter") << QStringList() << QStringList{"silent 1 on"}
                                  << QStringList{"set",   "energy-control", "stop",
                                                 "--yes", "--timeout-ms",   "300"}
                                  << 3 << "^tm8215c-cli: address 1: no answer";
    // The meter takes the new address but refuses to show it there.
    QTest::newRow("new address not readable back")
        << QStringList{"--address-writable", "--exception", "0x092A:4@9"} << QStringList()
        << QStringList{"set", "address", "9", "--yes"} << 5
        << R"(^tm8215c-cli: the meter confirmed the write, but the read-back failed: address 9: )"
           R"(.*0x092A .*0x04$)";
}

void TestCliSet::failures()
{
    QFETCH(QStringList, simArgs);
    QFETCH(QStringList, simCommands);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, errPattern);

    // The simulator commands are applied after start-up, before the CLI runs.
    const auto sim = threeMeters(simArgs, simCommands);
    QVERIFY(sim);
    const CliRun run = runCli(withPort(*sim, arguments));
    QVERIFY2(run.exited && run.exitCode == exitCode, run.describe());
    // A failing run prints nothing on stdout and exactly one line on stderr.
    QVERIFY2(run.out.isEmpty(), run.describe());
    QVERIFY2(run.errLines().size() == 1, run.describe());
    QVERIFY2(matches(run.err, errPattern), qPrintable(errPattern + '\n' + run.describe()));
}

void TestCliSet::changedBeforeReadBack_data()
{
    QTest::addColumn<QString>("simCommand");
    QTest::addColumn<QString>("errPattern");
    // The meter holds 7 instead of the 0 that was written, so the read-back reports the value it
    // found.
    QTest::newRow("another value") << "set 1 0x0934 7"
                                   << R"(^tm8215c-cli: the read-back differs .*holds 7$)";
    // The meter stops answering after confirming the write, so the read-back gets no answer.
    QTest::newRow("meter gone quiet")
        << "silent 1 on"
        << R"(^tm8215c-cli: the meter confirmed the write, but the read-back )"
           R"(failed: address 1: no answer .*0x0934$)";
}

// The meter confirms the energy-control write, then holds something else (or
// says nothing) by the time the CLI reads it back: exit 5, not success.
void TestCliSet::changedBeforeReadBack()
{
    QFETCH(QString, simCommand);
    QFETCH(QString, errPattern);
    // Uses the default three meters with no extra settings.
    const auto sim = threeMeters({});
    QVERIFY(sim);
    // The CLI is started directly rather than through runCli, so the test can change the meter
    // while the CLI is still waiting to read back.
    QProcess cli;
    startCli(cli,
             withPort(*sim, {"set", "energy-control", "stop", "--yes", "--timeout-ms", "500"}));
    // The CLI lets the meter settle 500 ms after the confirmation.
    QVERIFY2(QTest::qWaitFor([&] { return writeAnswered(*sim, 0x0934); }, 10000),
             "no confirmed write of 0x0934");
    // Must happen inside the settle window between the confirmation and the read-back. If it came
    // later, the read-back would see the 0 that was written, and the exit code check would fail.
    QVERIFY2(sim->command(simCommand), qPrintable(sim->lastError()));
    // Waits for the CLI to finish and collects its exit status and output.
    const CliRun run = collectCli(cli);
    QVERIFY2(run.exited && run.exitCode == 5, run.describe());
    QVERIFY2(run.errLines().size() == 1, run.describe());
    QVERIFY2(matches(run.err, errPattern), qPrintable(errPattern + '\n' + run.describe()));
    // Meter 1 received exactly one register write, 0x0934 = 0. A differing or missing read-back
    // does not lead to a second write.
    QCOMPARE(writtenRegisters(sim->receivedFrames(), 1), (RegisterValues{{0x0934, 0}}));
}

// Creates a QCoreApplication and runs every private slot, each with its data rows.
QTEST_GUILESS_MAIN(TestCliSet)
#include "tst_cliset.moc"
