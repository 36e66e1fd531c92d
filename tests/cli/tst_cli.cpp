// tm8215c-cli read and scan (and the common --port, --trace, --stats, --lang)
// run as a process against three static simulated meters at addresses 1, 2
// and 3, directly and through gateways, one of them hostile.
#include "clirun.h"
#include "junkgateway.h"
#include "metersim.h"
#include "staticexpectations.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Checks the tm8215c-cli program from the outside: each test starts its own simulator with three
// static meters, runs the CLI as a child process against it, and checks the exit code, stdout and
// stderr. Expected numbers come from staticexpectations.h, worked out from the raw registers, so
// they do not share the product's decoding. Most runs go through runCli() with withPort() adding
// the serial port. Runs that must change something while the CLI is still running use startCli()
// and collectCli() instead, and gateway tests pass a TCP URL as --port. Data-driven slots pair
// each *_data table with its test.
class TestCli : public QObject
{
    Q_OBJECT

private slots:
    void commands_data();
    void commands();
    void readValues_data();
    void readValues();
    void readAllJson();
    void scanJson();
    void scanKeepsWhatItFound();
    void portNames_data();
    void portNames();
    void throughAGateway_data();
    void throughAGateway();
    void gatewayReadsAsTheSerialLine_data();
    void gatewayReadsAsTheSerialLine();
    void junkFromTheGateway_data();
    void junkFromTheGateway();
};

namespace {

// The simulator's three meters behind both kinds of gateway as well.
std::unique_ptr<MeterSim> threeMetersBehindGateways(const QStringList &commands = {})
{
    // One simulator serves both paths: the same meters can be reached on the serial port
    // (withPort) and through tcpUrl()/rtuTcpUrl(), so a test can compare the two.
    return threeMeters({"--tcp", "0", "--rtu-tcp", "0"}, commands);
}

QString gatewayUrl(const MeterSim &sim, const QString &kind)
{
    // Any kind other than "tcp" gets the RTU-over-TCP URL, which is how the "rtu+tcp" rows select
    // it.
    return kind == QLatin1String("tcp") ? sim.tcpUrl() : sim.rtuTcpUrl();
}

} // namespace

void TestCli::commands_data()
{
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<QStringList>("simCommands");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("outPatterns"); // each must match (multi-line regex)
    QTest::addColumn<QStringList>("outAbsent");   // none may match
    QTest::addColumn<QStringList>("errPatterns");
    QTest::addColumn<int>("errLines"); // -1: any number

    // \A and \z match only at the very start and end of the whole text, so a row whose outPatterns
    // is {empty} needs stdout to be completely empty, not just free of some line.
    const QString empty = QStringLiteral(R"(\A\z)");
    // The numbers are those of static meter 1. outAbsent "Energy" checks that a plain read shows
    // no energy section.
    QTest::newRow("read table")
        << QStringList() << QStringList() << QStringList{"read"} << 0
        << QStringList{R"(^  Current \(A\)\s+1\.234\s+2\.345\s+3\.456\s+2\.345$)",
                       R"(^  Phase Voltage \(V\)\s+230\.1\s+230\.2\s+230\.3\s+230\.2$)",
                       R"(^  Reactive Power \(var\)\s+-120\.3\s+80\.2\s+100\.1\s+60\.0$)",
                       R"(^  Power Factor\s+0\.987\s+-0\.950\s+1\.000\s+0\.900$)",
                       R"(^  Frequency \(Hz\)\s+49\.98$)"}
        << QStringList{"Energy"} << QStringList() << 0;
    // The voltages of meter 2 (231.x) must appear and meter 1's 230.1 must not, which proves
    // --address picks the meter and not just the first one.
    QTest::newRow("read --address 2")
        << QStringList() << QStringList() << QStringList{"read", "--address", "2"} << 0
        << QStringList{R"(^  Phase Voltage \(V\)\s+231\.1\s+231\.2\s+231\.3\s+231\.2$)",
                       R"(^  Power Factor\s+0\.977\s+-0\.950)", R"(^  Frequency \(Hz\)\s+49\.99$)"}
        << QStringList{"230\\.1"} << QStringList() << 0;
    // "all" adds energy, ratio, alarm, address, energy control and info. Energy keeps four
    // decimals, e.g. 1234567.8912, and the limits keep one (253.0).
    QTest::newRow("read --what all")
        << QStringList() << QStringList() << QStringList{"read", "--what", "all"} << 0
        << QStringList{R"(^  Phase Voltage \(V\)\s+230\.1)",
                       R"(^  Import Active Energy\s+1234567\.8912$)",
                       R"(^  Net Reactive Energy\s+-12\.3456$)",
                       R"(^  Current Ratio\s+40$)",
                       R"(^  Voltage Ratio\s+1$)",
                       R"(^  Alarm Parameter\s+Phase A Voltage)",
                       R"(^  Upper Limit\s+253\.0 V$)",
                       R"(^  Lower Limit\s+207\.0 V$)",
                       R"(^  Delay\s+5 s$)",
                       R"(^Device address: 1$)",
                       R"(^Energy control: Start$)",
                       R"(^Model: TM8215C$)",
                       R"(^Software: V1\.03$)",
                       R"(^Hardware: V2\.1$)",
                       R"(^Protocol: C2\.02$)"}
        << QStringList() << QStringList() << 0;
    // The Chinese labels must appear and the English words must not, so any label left
    // untranslated in these sections fails the row.
    QTest::newRow("--lang zh") << QStringList() << QStringList()
                               << QStringList{"read", "--lang", "zh", "--what",
                                              "measurements,energy,info"}
                               << 0
                               << QStringList{"^常规参数数据$", R"(^  相电压 \(V\)\s+230\.1)",
                                              R"(^  频率 \(Hz\)\s+49\.98$)",
                                              R"(^  正向有功电能\s+1234567\.8912$)",
                                              "^型号：TM8215C$"}
                               << QStringList{"Phase", "Energy", "Model"} << QStringList() << 0;
    // A silent meter gives exit 3, nothing on stdout, and exactly one stderr line naming the
    // address.
    QTest::newRow("silent meter: exit 3")
        << QStringList() << QStringList{"silent 2 on"}
        << QStringList{"read", "--address", "2", "--timeout-ms", "300"} << 3 << QStringList{empty}
        << QStringList() << QStringList{"^tm8215c-cli: address 2: no answer"} << 1;
    // The simulator option makes meter 1 refuse register 0x0923. The CLI must exit 4 and its
    // single error line must name both the register and the code 0x02.
    QTest::newRow("exception: exit 4")
        << QStringList{"--exception", "0x0923:2@1"} << QStringList()
        << QStringList{"read", "--what", "ratio"} << 4 << QStringList{empty} << QStringList()
        << QStringList{"^tm8215c-cli: address 1: .*0x0923 .*0x02$"} << 1;
    // The same option leaves meter 3 answering, so the refusal stays with the meter it was set on.
    QTest::newRow("exception at meter 1 only")
        << QStringList{"--exception", "0x0923:2@1"} << QStringList()
        << QStringList{"read", "--what", "ratio", "--address", "3"} << 0
        << QStringList{R"(^  Current Ratio\s+40$)"} << QStringList() << QStringList() << 0;
    // Tracing goes only to stderr ("TX " must not be on stdout). The TX frames are matched byte
    // for byte, but the RX lines only by shape, and the stderr line count is left open because the
    // chunking varies.
    QTest::newRow("--trace")
        << QStringList() << QStringList() << QStringList{"read", "--trace"} << 0
        << QStringList{R"(230\.1)"} << QStringList{"TX "}
        << QStringList{R"(^\d\d:\d\d:\d\d\.\d{3} TX 01 03 01 00 00 7c 45 d7$)",
                       R"(^\d\d:\d\d:\d\d\.\d{3} TX 01 03 01 80 00 08 44 18$)",
                       R"(^\d\d:\d\d:\d\d\.\d{3} TX 01 03 01 b0 00 02 c4 10$)",
                       // Answers are traced as the chunks arrive, however the line cuts them.
                       R"(^\d\d:\d\d:\d\d\.\d{3} RX [0-9a-f]{2}( [0-9a-f]{2})*$)"}
        << -1;
    // Two stderr lines: one per address and a total. With a single address both carry the same
    // counts: 4 requests and no failure of any kind.
    QTest::newRow("--stats")
        << QStringList() << QStringList()
        << QStringList{"read", "--stats", "--what", "measurements,ratio", "--address", "3"} << 0
        << QStringList{R"(^  Current Ratio\s+40$)"} << QStringList()
        << QStringList{"^address 3: requests 4, answers 4, timeouts 0, garbled 0, exceptions 0, "
                       "not sent 0$",
                       "^total: requests 4, answers 4, timeouts 0, garbled 0, exceptions 0, not "
                       "sent 0$"}
        << 2;
    // The exception is counted under its code as "1x02". The three stderr lines are the error plus
    // the two stats lines.
    QTest::newRow("--stats counts exceptions by code")
        << QStringList{"--exception", "0x0923:2@1"} << QStringList()
        << QStringList{"read", "--stats", "--what", "ratio"} << 4 << QStringList{empty}
        << QStringList()
        << QStringList{R"(^address 1: requests 1, answers 0, timeouts 0, garbled 0, exceptions 1 \(1x02\), not sent 0$)"}
        << 3;
    // The 200 ms timeout keeps the run short. The one request to silent meter 1 counts as a
    // timeout and no answer.
    QTest::newRow("--stats counts timeouts")
        << QStringList() << QStringList{"silent 1 on"}
        << QStringList{"read", "--stats", "--timeout-ms", "200"} << 3 << QStringList{empty}
        << QStringList()
        << QStringList{"^address 1: requests 1, answers 0, timeouts 1, garbled 0, exceptions 0"}
        << 3;
    // Addresses 4 and 5 have no meter, and no row may start with them. Only 1-3 are listed, each
    // at 9600 with its version texts.
    QTest::newRow("scan table") << QStringList() << QStringList()
                                << QStringList{"scan", "--addresses", "1-5", "--probe-timeout-ms",
                                               "1000"}
                                << 0
                                << QStringList{R"(^1\s+9600\s+TM8215C\s+V1\.03\s+V2\.1\s+C2\.02$)",
                                               R"(^2\s+9600\s+TM8215C\s+V1\.03\s+V2\.1\s+C2\.02$)",
                                               R"(^3\s+9600\s+TM8215C\s+V1\.03\s+V2\.1\s+C2\.02$)"}
                                << QStringList{R"(^[45]\s)"} << QStringList() << 0;
    // Anything that answers is a meter, even when it refuses the probe.
    QTest::newRow("scan: a refused probe still finds the meter")
        << QStringList{"--exception", "0x092A:2@2"} << QStringList()
        << QStringList{"scan", "--addresses", "1-3", "--probe-timeout-ms", "1000"} << 0
        << QStringList{R"(^1\s+9600\s+TM8215C)", R"(^2\s+9600\s+TM8215C)", R"(^3\s+9600\s+TM8215C)"}
        << QStringList() << QStringList() << 0;
    // No meter answers, so exit 3 and no model text on stdout. The stderr line count is left open.
    QTest::newRow("scan: only silent addresses")
        << QStringList() << QStringList{"silent 1 on", "silent 2 on", "silent 3 on"}
        << QStringList{"scan", "--addresses", "1-4", "--probe-timeout-ms", "200"} << 3
        << QStringList() << QStringList{"TM8215C"} << QStringList() << -1;
    // The single poll line carries meter 2's values with two-space separators. The sample count
    // goes to stderr as one line.
    QTest::newRow("poll line")
        << QStringList() << QStringList() << QStringList{"poll", "--count", "1", "--address", "2"}
        << 0
        << QStringList{R"(^\S+  Address 2  UA \(V\) 231\.1  UB \(V\) 231\.2  UC \(V\) 231\.3  IA \(A\) 2\.234  IB \(A\) 3\.345  IC \(A\) 4\.456  P Total \(W\) 1354\.5  PF Total 0\.900  Freq \(Hz\) 49\.99$)"}
        << QStringList() << QStringList{"^samples: 1, skipped: 0"} << 1;
    // The run ends before the first request to nobody has timed out.
    QTest::newRow("poll: no sample: exit 3")
        << QStringList() << QStringList()
        << QStringList{"poll", "--address", "9", "--duration", "1"} << 3 << QStringList{empty}
        << QStringList() << QStringList{"^samples: 0, skipped: 0, "} << 1;
    // \A ties the usage line to the very start of stdout, and the help must list exit code 4.
    QTest::newRow("--help names the command")
        << QStringList() << QStringList() << QStringList{"read", "--help"} << 0
        << QStringList{R"(\AUsage: tm8215c-cli read \[options\]$)", "^  --what <LIST>",
                       "^  4  the meter refused"}
        << QStringList() << QStringList() << 0;
}

// Runs one row of commands_data. Every failure message carries run.describe(), so a wrong pattern
// shows the whole output.
void TestCli::commands()
{
    QFETCH(QStringList, simArgs);
    QFETCH(QStringList, simCommands);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QStringList, outPatterns);
    QFETCH(QStringList, outAbsent);
    QFETCH(QStringList, errPatterns);
    QFETCH(int, errLines);

    // The simulator stays alive until the end of the test, because sim owns it, so the meters
    // answer for the whole CLI run.
    const auto sim = threeMeters(simArgs, simCommands);
    QVERIFY(sim);
    const CliRun run = runCli(withPort(*sim, arguments));
    // This is checked before the exit code, so a run that hung or crashed is reported as such
    // rather than as a wrong code.
    QVERIFY2(run.exited, run.describe());
    QVERIFY2(run.exitCode == exitCode, run.describe());
    for (const QString &pattern : outPatterns)
        QVERIFY2(matches(run.out, pattern), qPrintable(pattern + '\n' + run.describe()));
    for (const QString &pattern : outAbsent)
        QVERIFY2(!matches(run.out, pattern), qPrintable(pattern + '\n' + run.describe()));
    for (const QString &pattern : errPatterns)
        QVERIFY2(matches(run.err, pattern), qPrintable(pattern + '\n' + run.describe()));
    // -1 in errLines skips the count for rows whose stderr varies in length.
    if (errLines >= 0)
        QVERIFY2(run.errLines().size() == errLines, run.describe());
}

// JSON is checked for all three meters and CSV for meters 1 and 3.
void TestCli::readValues_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("address");
    for (const int address : {1, 2, 3})
        QTest::addRow("json, meter %d", address) << QStringLiteral("json") << address;
    for (const int address : {1, 3})
        QTest::addRow("csv, meter %d", address) << QStringLiteral("csv") << address;
}

// Every measurement and energy value of the meter, as number text: what a
// script reading the output gets.
void TestCli::readValues()
{
    QFETCH(QString, format);
    QFETCH(int, address);
    const auto sim = threeMeters();
    QVERIFY(sim);
    const CliRun run = runCli(withPort(*sim, {"read", "--what", "measurements,energy", "--format",
                                              format, "--address", QString::number(address)}));
    QVERIFY2(run.exited && run.exitCode == 0, run.describe());
    QVERIFY2(run.err.isEmpty(), run.describe());

    QMap<QString, QString> measurements;
    QMap<QString, QString> energy;
    // For JSON, both the number as written and the number as parsed are taken, so a formatting
    // fault (e.g. "230.10" or "2.3e2") and a wrong value are both caught.
    if (format == QLatin1String("json")) {
        QJsonParseError error;
        const QJsonObject root = QJsonDocument::fromJson(run.out.toUtf8(), &error).object();
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
        QCOMPARE(root.value("address").toInt(), address);
        QVERIFY2(isIsoTimestamp(root.value("time").toString()), run.describe());
        // The number texts, and the document agreeing they are those numbers.
        const QMap<QString, QString> texts = jsonNumberTexts(run.out);
        for (const char *section : {"measurements", "energy"}) {
            const QJsonObject values = root.value(QLatin1String(section)).toObject();
            // Each section is collected into its own map, so a quantity printed under the wrong
            // section fails the final comparison.
            QMap<QString, QString> &target =
                qstrcmp(section, "energy") == 0 ? energy : measurements;
            for (auto it = values.begin(); it != values.end(); ++it) {
                QVERIFY2(it.value().isDouble(), qPrintable(it.key()));
                QVERIFY2(texts.contains(it.key()), qPrintable(it.key()));
                // The text for the key, converted, must equal the parsed double. This ties the
                // text from jsonNumberTexts to the value the document holds.
                QCOMPARE(texts.value(it.key()).toDouble(), it.value().toDouble());
                target.insert(it.key(), texts.value(it.key()));
            }
        }
    } else {
        // CSV is a header and then section,key,value,unit rows. Splitting on every comma means any
        // field that contained a comma would fail the size check.
        const QStringList lines = run.outLines();
        QVERIFY(!lines.isEmpty());
        QCOMPARE(lines.first(), QStringLiteral("section,key,value,unit"));
        for (const QString &line : lines.mid(1)) {
            const QStringList fields = line.split(QLatin1Char(','));
            QVERIFY2(fields.size() == 4, qPrintable(line));
            if (fields[0] == QLatin1String("measurements"))
                measurements.insert(fields[1], fields[2]);
            else if (fields[0] == QLatin1String("energy"))
                energy.insert(fields[1], fields[2]);
            else
                QFAIL(qPrintable(QStringLiteral("unexpected section: ") + line));
            if (fields[0] == QLatin1String("energy"))
                QCOMPARE(fields[3], QStringLiteral("kWh"));
        }
        // The leading and trailing newlines make this match a whole row with unit V, not a
        // fragment of a longer value.
        QVERIFY(run.out.contains(QStringLiteral("\nmeasurements,phase_a_voltage,") +
                                 expectedTexts(address, false).value("phase_a_voltage") +
                                 QStringLiteral(",V\n")));
    }
    // Comparing whole maps checks the key sets too: a missing, extra or renamed quantity fails, as
    // does any changed digit.
    QCOMPARE(measurements, expectedTexts(address, false));
    QCOMPARE(energy, expectedTexts(address, true));
}

// The other sections of "read --what all" as JSON, compared with the profile's constants.
// Measurements and energy are checked here only by count, since readValues checks their values.
void TestCli::readAllJson()
{
    const auto sim = threeMeters();
    QVERIFY(sim);
    const CliRun run = runCli(withPort(*sim, {"read", "--what", "all", "--format", "json"}));
    QVERIFY2(run.exited && run.exitCode == 0, run.describe());
    QJsonParseError error;
    const QJsonObject root = QJsonDocument::fromJson(run.out.toUtf8(), &error).object();
    QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));

    QCOMPARE(root.value("ratio").toObject(),
             (QJsonObject{{"current", staticCurrentRatio}, {"voltage", staticVoltageRatio}}));
    QCOMPARE(root.value("alarm").toObject(), (QJsonObject{{"parameter", staticAlarmParamSelect},
                                                          {"unit", "V"},
                                                          {"upper_limit", 253.0},
                                                          {"lower_limit", 207.0},
                                                          {"delay_s", staticAlarmDelay},
                                                          {"zero_alarm", false},
                                                          {"display_flash", true}}));
    // The limits keep the register's resolution in the text.
    const QMap<QString, QString> texts = jsonNumberTexts(run.out);
    // The parsed value 253.0 cannot tell "253" from "253.0", so the texts are checked as well.
    QCOMPARE(texts.value("upper_limit"), QStringLiteral("253.0"));
    QCOMPARE(texts.value("lower_limit"), QStringLiteral("207.0"));
    QCOMPARE(root.value("device_address").toInt(), 1);
    QCOMPARE(root.value("energy_control").toObject(),
             (QJsonObject{{"value", staticEnergyControl}, {"name", "start"}}));
    QCOMPARE(root.value("info").toObject(), (QJsonObject{{"model", staticModelText},
                                                         {"software", staticSoftwareText},
                                                         {"hardware", staticHardwareText},
                                                         {"protocol", staticProtocolText}}));
    QCOMPARE(root.value("measurements").toObject().size(), expectedTexts(1, false).size());
    QCOMPARE(root.value("energy").toObject().size(), expectedTexts(1, true).size());
}

// Three objects in address order 1, 2, 3, each with baud 9600 and the version texts. Addresses 4
// and 5 must add nothing.
void TestCli::scanJson()
{
    const auto sim = threeMeters();
    QVERIFY(sim);
    const CliRun run = runCli(withPort(
        *sim, {"scan", "--addresses", "1-5", "--probe-timeout-ms", "1000", "--format", "json"}));
    QVERIFY2(run.exited && run.exitCode == 0, run.describe());
    QJsonParseError error;
    const QJsonArray found = QJsonDocument::fromJson(run.out.toUtf8(), &error).array();
    QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
    QCOMPARE(found.size(), 3);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(found.at(i).toObject(), (QJsonObject{{"address", i + 1},
                                                      {"baud", 9600},
                                                      {"model", "TM8215C"},
                                                      {"software", "V1.03"},
                                                      {"hardware", "V2.1"},
                                                      {"protocol", "C2.02"}}));
}

// The port goes away between two baud rates: the meters found at the first
// are still printed, then the error naming the port, exit 2.
void TestCli::scanKeepsWhatItFound()
{
    const auto sim = threeMeters();
    QVERIFY(sim);
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("adapter"));
    // The CLI is given a link to the port, so removing the link makes the port vanish for the CLI
    // while the simulator keeps running.
    QVERIFY(QFile::link(sim->portPath(), link));
    QProcess cli;
    startCli(cli, {"scan", "--addresses", "1-20", "--bauds", "9600,19200", "--probe-timeout-ms",
                   "100", "--port", link});
    // Gone once the sweep has opened it: 17 silent addresses keep the sweep
    // at 9600 going well beyond this.
    QVERIFY(sim->waitForReceivedFrames(1));
    // Removing the link while the 9600 sweep is still running means the reopen at 19200 is what
    // fails.
    QVERIFY(QFile::remove(link));
    const CliRun run = collectCli(cli);
    // Exit 2 with the three meters from 9600 still on stdout: what the scan found before the error
    // is not lost.
    QVERIFY2(run.exited && run.exitCode == 2, run.describe());
    for (const int address : {1, 2, 3})
        QVERIFY2(matches(run.out, QStringLiteral(R"(^%1\s+9600\s+TM8215C)").arg(address)),
                 run.describe());
    // Exactly one stderr line, naming the link path as given.
    QVERIFY2(run.errLines().size() == 1 &&
                 run.err.startsWith(QStringLiteral("tm8215c-cli: %1: ").arg(link)),
             run.describe());
}

// A --port with a '/' is a path from the working directory; a bare name is a
// device name, looked for where the system keeps devices, not here.
void TestCli::portNames_data()
{
    // Both names lead to the same simulator port. Only the relative path must work (exit 0); the
    // bare name must fail with exit 2 even though a file of that name is in the working directory.
    QTest::addColumn<QString>("port");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("relative path") << QStringLiteral("sims/s1") << 0;
    QTest::newRow("bare name of a file here") << QStringLiteral("s1") << 2;
}

void TestCli::portNames()
{
    QFETCH(QString, port);
    QFETCH(int, exitCode);
    const auto sim = threeMeters();
    QVERIFY(sim);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sims")));
    QVERIFY(QFile::link(sim->portPath(), dir.filePath(QStringLiteral("sims/s1"))));
    QVERIFY(QFile::link(sim->portPath(), dir.filePath(QStringLiteral("s1"))));
    QProcess cli;
    // The working directory is set before startCli, so "sims/s1" resolves inside the temporary
    // directory.
    cli.setWorkingDirectory(dir.path());
    startCli(cli, {"read", "--what", "address", "--port", port});
    const CliRun run = collectCli(cli);
    QVERIFY2(run.exited && run.exitCode == exitCode, run.describe());
    // One frame for the successful read and none for the failed one: a bare name never reached the
    // simulator through the file here.
    QCOMPARE(sim->receivedFrames().size(), exitCode == 0 ? 1 : 0);
}

void TestCli::throughAGateway_data()
{
    QTest::addColumn<QString>("gateway");
    QTest::addColumn<QStringList>("simCommands");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("outPatterns");
    QTest::addColumn<QStringList>("errPatterns");
    // Each row is made for both gateway kinds. g holds the Latin-1 bytes that addRow's %s needs.
    for (const QString gateway : {"tcp", "rtu+tcp"}) {
        const QByteArray g = gateway.toLatin1();
        QTest::addRow("%s: read", g.constData())
            << gateway << QStringList() << QStringList{"read", "--address", "2"} << 0
            << QStringList{R"(^  Phase Voltage \(V\)\s+231\.1\s+231\.2\s+231\.3\s+231\.2$)"}
            << QStringList();
        // One pass over the addresses; no baud rate of ours is involved.
        QTest::addRow("%s: scan", g.constData())
            << gateway << QStringList()
            << QStringList{"scan", "--addresses", "1-4", "--probe-timeout-ms", "300"} << 0
            << QStringList{R"(^1\s+-\s+TM8215C\s+V1\.03)", R"(^2\s+-\s+TM8215C)",
                           R"(^3\s+-\s+TM8215C)"}
            << QStringList();
        // Three addresses and a count of 6 with no interval between samples; every sample must
        // succeed.
        QTest::addRow("%s: poll", g.constData())
            << gateway << QStringList()
            << QStringList{"poll", "--addresses", "1-3", "--count", "6", "--interval", "0"} << 0
            << QStringList{R"(^\S+  Address 3  UA \(V\) 232\.1)"}
            << QStringList{"^samples: 6, skipped: 0"};
        QTest::addRow("%s: check", g.constData())
            << gateway << QStringList() << QStringList{"check", "--address", "1"} << 0
            << QStringList{R"(^  voltage_missing\s+ok)", "^faults: 0"} << QStringList();
        // A silent meter behind a gateway still gives exit 3 and "no answer", as it does on the
        // serial line.
        QTest::addRow("%s: a silent meter", g.constData())
            << gateway << QStringList{"silent 1 on"} << QStringList{"read", "--timeout-ms", "300"}
            << 3 << QStringList() << QStringList{"address 1: no answer"};
    }
    // A TCP-only row: --bauds draws a notice on stderr, but the scan still succeeds.
    QTest::newRow("tcp: scan says --bauds is not used")
        << "tcp" << QStringList()
        << QStringList{"scan", "--addresses", "1", "--bauds", "9600,19200"} << 0
        << QStringList{R"(^1\s+-\s+TM8215C)"}
        << QStringList{"--bauds is not used through a gateway"};
    // The simulator command sets an exception on register 0x0100 with code 11. The row expects the
    // CLI to count it as no answer (exit 3), not as the meter refusing (exit 4).
    QTest::newRow("tcp: the gateway's own exception is no answer")
        << "tcp" << QStringList{"exception 0x0100:11"} << QStringList{"read"} << 3 << QStringList()
        << QStringList{"address 1: no answer"};
}

// Runs one row of throughAGateway_data. The --port with the gateway URL is added after the row's
// arguments.
void TestCli::throughAGateway()
{
    QFETCH(QString, gateway);
    QFETCH(QStringList, simCommands);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QStringList, outPatterns);
    QFETCH(QStringList, errPatterns);
    const auto sim = threeMetersBehindGateways(simCommands);
    QVERIFY(sim);
    const CliRun run = runCli(arguments + QStringList{"--port", gatewayUrl(*sim, gateway)});
    QVERIFY2(run.exited, run.describe());
    QVERIFY2(run.exitCode == exitCode, run.describe());
    for (const QString &pattern : outPatterns)
        QVERIFY2(matches(run.out, pattern), qPrintable(pattern + '\n' + run.describe()));
    for (const QString &pattern : errPatterns)
        QVERIFY2(matches(run.err, pattern), qPrintable(pattern + '\n' + run.describe()));
    // What went out went through the gateway: the serial line heard it all.
    if (exitCode == 0)
        QVERIFY(!sim->receivedFrames().isEmpty());
}

void TestCli::gatewayReadsAsTheSerialLine_data()
{
    QTest::addColumn<QString>("gateway");
    QTest::newRow("modbus tcp") << "tcp";
    QTest::newRow("rtu over tcp") << "rtu+tcp";
}

// The same arguments are used for both runs. Only --port differs: withPort for the serial line,
// the gateway URL otherwise.
void TestCli::gatewayReadsAsTheSerialLine()
{
    // Everything a meter holds, read on its serial line and through a
    // gateway: the same document but for the time stamp.
    QFETCH(QString, gateway);
    const auto sim = threeMetersBehindGateways();
    QVERIFY(sim);
    const QStringList read{"read", "--what", "all", "--format", "json", "--address", "3"};
    const CliRun serial = runCli(withPort(*sim, read));
    const CliRun through = runCli(read + QStringList{"--port", gatewayUrl(*sim, gateway)});
    QVERIFY2(serial.exited && serial.exitCode == 0, serial.describe());
    QVERIFY2(through.exited && through.exitCode == 0, through.describe());
    const QRegularExpression time(R"("time": "[^"]*")");
    // The time field is cut from copies of both outputs, because remove() changes the string it is
    // called on. Every other byte must agree.
    QCOMPARE(QString(through.out).remove(time), QString(serial.out).remove(time));
    // Checks that the compared document really holds the energy section, so two outputs that are
    // both empty or short cannot pass as equal.
    QVERIFY(serial.out.contains("\"import_active_energy\""));
}

// 64 KB and 1 MB of junk for each kind. The tcp rows also ask JunkGateway for the bad header their
// names describe.
void TestCli::junkFromTheGateway_data()
{
    QTest::addColumn<QString>("gateway");
    QTest::addColumn<int>("junkBytes");
    for (const int kb : {64, 1024}) {
        QTest::addRow("rtu+tcp, %d KB", kb) << "rtu+tcp" << kb * 1024;
        QTest::addRow("tcp after a bad header, %d KB", kb) << "tcp" << kb * 1024;
    }
}

void TestCli::junkFromTheGateway()
{
    // A gateway that sends a flood of junk ahead of every answer: read says
    // the answer was garbled and is done within its timeout, the program's
    // start included, however much junk there is. The timeout leaves a loaded
    // machine room to start the program; without the bound on what a
    // transaction keeps, a megabyte took the read far beyond it.
    QFETCH(QString, gateway);
    QFETCH(int, junkBytes);
    const auto sim = threeMetersBehindGateways();
    QVERIFY(sim);
    // The junk gateway sits in front of the simulator's gateway URL. Its flag is set only for the
    // tcp rows.
    JunkGateway junk(gatewayUrl(*sim, gateway), {junkBytes, gateway == QLatin1String("tcp")});
    QVERIFY2(junk.start(), qPrintable(junk.lastError()));
    constexpr int TimeoutMs = 5000;
    // The timer starts before runCli, so the measured time includes starting the program.
    QElapsedTimer took;
    took.start();
    const CliRun run =
        runCli({"read", "--timeout-ms", QString::number(TimeoutMs), "--port", junk.url()});
    const qint64 ms = took.elapsed();
    qInfo("read ended after %lld ms", ms);
    // Exit 3 with the garbled/bad-CRC message: the junk is reported, not taken for an answer.
    QVERIFY2(run.exited && run.exitCode == 3, run.describe());
    QVERIFY2(
        matches(run.err, R"(^tm8215c-cli: address 1: no valid answer .*\(garbled or bad CRC\)$)"),
        run.describe());
    // With TimeoutMs of 5000 the whole run, start included, must end within 5100 ms, whether the
    // junk is 64 KB or 1 MB.
    QVERIFY2(ms < TimeoutMs + 100, qPrintable(QString::number(ms)));
}

// The tests need no GUI, and the moc include is needed because TestCli is declared with Q_OBJECT
// in this .cpp file.
QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
