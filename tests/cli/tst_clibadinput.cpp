// tm8215c-cli given bad input: each case ends with exit 1 and one line on
// stderr naming the offending argument, prints nothing on stdout, and sends
// nothing on the line.
#include "clirun.h"
#include "metersim.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Each row runs the CLI once against a simulator shared by every row, then proves through a
// follow-up read that the bad run put nothing on the line.
class TestCliBadInput : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void badInput_data();
    void badInput();

private:
    // Started once in initTestCase and kept for every row; badInput clears its frame log before
    // each run so that frames from earlier rows do not count.
    std::unique_ptr<MeterSim> sim;
    // Holds plain.txt for the row that passes a regular file as --port; the directory and file
    // last as long as the test object.
    QTemporaryDir dir;
};

void TestCliBadInput::initTestCase()
{
    // A static simulator answering at addresses 1, 2 and 3; if it fails to start, initTestCase
    // fails and no badInput row runs.
    sim = std::make_unique<MeterSim>(QStringList{
        QStringLiteral("--static"), QStringLiteral("--address"), QStringLiteral("1,2,3")});
    QVERIFY2(sim->start(), qPrintable(sim->lastError()));
    // Opening for writing creates plain.txt empty; the row only needs it to exist as a regular
    // file, and it is closed when plain goes out of scope.
    QFile plain(dir.filePath(QStringLiteral("plain.txt")));
    QVERIFY(plain.open(QIODevice::WriteOnly));
}

void TestCliBadInput::badInput_data()
{
    QTest::addColumn<QStringList>("arguments"); // PORT: the simulator's; FILE: a regular file
    // Every row added through row expects exit 1; only the missing-port row at the end expects 2.
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("named"); // texts the error line must hold

    // Fixes the exit code at 1 so that each row states only its arguments and the texts the error
    // line must hold.
    const auto row = [](const char *name, const QStringList &arguments, const QStringList &named) {
        QTest::newRow(name) << arguments << 1 << named;
    };
    row("unknown command", {"frob", "--port", "PORT"}, {"frob"});
    row("unknown option", {"read", "--frob", "--port", "PORT"}, {"frob"});
    row("--baud 96o0", {"read", "--baud", "96o0", "--port", "PORT"}, {"--baud", "96o0"});
    row("--baud below 1200", {"read", "--baud", "1199", "--port", "PORT"}, {"--baud", "1199"});
    // The quoted '0' is looked for rather than a bare 0, which almost any error line could contain
    // by chance.
    row("--address 0", {"read", "--address", "0", "--port", "PORT"}, {"--address", "'0'"});
    row("--address 248", {"read", "--address", "248", "--port", "PORT"}, {"--address", "248"});
    // A full-width digit two, not an ASCII digit: it must be refused and echoed as given.
    row("--address full-width 2", {"read", "--address", "２", "--port", "PORT"},
        {"--address", "２"});
    row("--timeout-ms nan", {"read", "--timeout-ms", "nan", "--port", "PORT"},
        {"--timeout-ms", "nan"});
    // Twenty nines exceed even the unsigned 64-bit maximum of about 1.8e19, so the value cannot
    // fit any native integer.
    row("--timeout-ms huge", {"read", "--timeout-ms", "99999999999999999999", "--port", "PORT"},
        {"--timeout-ms", "99999999999999999999"});
    // FILE becomes the path of plain.txt; the named text is the file name, because the whole path
    // differs on every run.
    row("--port a regular file", {"read", "--port", "FILE"}, {"--port", "plain.txt"});
    row("missing --port", {"read"}, {"--port"});
    row("--lang fr", {"read", "--lang", "fr", "--port", "PORT"}, {"--lang", "fr"});
    row("read --what foo", {"read", "--what", "foo", "--port", "PORT"}, {"--what", "foo"});
    row("read --format xml", {"read", "--format", "xml", "--port", "PORT"}, {"--format", "xml"});
    row("read extra argument", {"read", "extra", "--port", "PORT"}, {"extra"});
    // Without --yes a set must be refused before anything is sent, although its arguments are
    // otherwise valid.
    row("set without --yes", {"set", "ratio", "50", "2", "--port", "PORT"}, {"--yes"});
    row("set nothing", {"set", "--yes", "--port", "PORT"}, {"ratio CT PT"});
    row("set ratio PT 10000", {"set", "ratio", "1", "10000", "--yes", "--port", "PORT"},
        {"PT", "10000"});
    row("set ratio one argument", {"set", "ratio", "1", "--yes", "--port", "PORT"}, {"set ratio"});
    row("set alarm upper nan",
        {"set", "alarm", "5", "nan", "207", "5", "0", "1", "--yes", "--port", "PORT"},
        {"UPPER", "nan"});
    // With the alarm off the limits are not used, but are still no numbers.
    row("set alarm off, upper nan",
        {"set", "alarm", "29", "nan", "0", "0", "0", "0", "--yes", "--port", "PORT"},
        {"UPPER", "nan"});
    row("set alarm off, lower garbage",
        {"set", "alarm", "29", "0", "garbage", "0", "0", "0", "--yes", "--port", "PORT"},
        {"LOWER", "garbage"});
    row("set alarm 9999 V out of range",
        {"set", "alarm", "5", "9999", "207", "5", "0", "1", "--yes", "--port", "PORT"},
        {"UPPER", "9999"});
    row("set alarm parameter 30",
        {"set", "alarm", "30", "1", "1", "5", "0", "1", "--yes", "--port", "PORT"},
        {"PARAM", "30"});
    row("set alarm zero 2",
        {"set", "alarm", "5", "250", "207", "5", "2", "1", "--yes", "--port", "PORT"},
        {"ZERO", "'2'"});
    row("set address 0", {"set", "address", "0", "--yes", "--port", "PORT"}, {"NEW", "'0'"});
    row("set energy-control pause", {"set", "energy-control", "pause", "--yes", "--port", "PORT"},
        {"energy-control", "pause"});
    row("scan --addresses 0-3", {"scan", "--addresses", "0-3", "--port", "PORT"},
        {"--addresses", "0-3"});
    row("scan --addresses 1,1", {"scan", "--addresses", "1,1", "--port", "PORT"},
        {"--addresses", "1,1"});
    row("scan --bauds 0", {"scan", "--bauds", "0", "--port", "PORT"}, {"--bauds", "'0'"});
    row("scan --probe-timeout-ms 0", {"scan", "--probe-timeout-ms", "0", "--port", "PORT"},
        {"--probe-timeout-ms", "'0'"});
    row("poll --interval -1", {"poll", "--interval", "-1", "--port", "PORT"}, {"--interval", "-1"});
    row("poll --interval nan", {"poll", "--interval", "nan", "--port", "PORT"},
        {"--interval", "nan"});
    row("poll --count 0", {"poll", "--count", "0", "--port", "PORT"}, {"--count", "'0'"});
    row("poll --duration 0", {"poll", "--duration", "0", "--port", "PORT"}, {"--duration", "'0'"});
    row("poll --addresses 5-2", {"poll", "--addresses", "5-2", "--port", "PORT"},
        {"--addresses", "5-2"});
    // The text includes "argument: " so that a 1-247 appearing elsewhere on the line, for instance
    // in usage text, does not satisfy the check.
    row("scan extra argument", {"scan", "1-247", "--port", "PORT"}, {"argument: 1-247"});
    row("poll extra argument", {"poll", "10", "--port", "PORT"}, {"argument: 10"});
    // Nothing is named, so only the exit code, the single stderr line and its prefix are checked;
    // the follow-up read must still be the only request the simulator receives.
    QTest::newRow("a port that does not exist: exit 2")
        << QStringList{"read", "--port", "/dev/tm8215c-no-such-port"} << 2 << QStringList();
}

void TestCliBadInput::badInput()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QStringList, named);
    // The anchors replace only an argument that is exactly PORT or FILE, never one that merely
    // contains the word.
    arguments.replaceInStrings(QRegularExpression(QStringLiteral("^PORT$")), sim->portPath());
    arguments.replaceInStrings(QRegularExpression(QStringLiteral("^FILE$")),
                               dir.filePath(QStringLiteral("plain.txt")));
    // Without this the previous row's follow-up read would still be in the log and requests.size()
    // would be 2.
    sim->clearFrameLog();

    const CliRun run = runCli(arguments);
    // exited is false if the process crashed or was killed, so this also rejects a crash that
    // happens to report the right code.
    QVERIFY2(run.exited && run.exitCode == exitCode, run.describe());
    QVERIFY2(run.out.isEmpty(), run.describe());
    QVERIFY2(run.errLines().size() == 1, run.describe());
    // Every error line must carry the program's prefix; the single-line check above rules out a
    // second line.
    QVERIFY2(run.err.startsWith(QLatin1String("tm8215c-cli: ")), run.describe());
    for (const QString &text : named)
        QVERIFY2(run.err.contains(text), qPrintable(text + '\n' + run.describe()));

    // Whatever the run sent would reach the meter ahead of this read, which
    // must therefore be the only request on the line.
    const CliRun probe =
        runCli({"read", "--what", "address", "--format", "csv", "--port", sim->portPath()});
    QVERIFY2(probe.exited && probe.exitCode == 0, probe.describe());
    const QList<QByteArray> requests = sim->receivedFrames();
    QCOMPARE(requests.size(), 1);
    // Only the leading six bytes of the follow-up's request are compared, so the bytes after them
    // play no part.
    QCOMPARE(requests.first().left(6).toHex(' '), QByteArray("01 03 09 2a 00 01"));
}

// Runs initTestCase first, then badInput once for each row of badInput_data, without a GUI
// application.
QTEST_GUILESS_MAIN(TestCliBadInput)
#include "tst_clibadinput.moc"
