// tm8215c-cli poll run as a process against three static simulated meters:
// the order of samples, skipping a silent address, rounds a period apart, the
// CSV log (appending, refusing a foreign file, mending a cut-short one, a disk
// that fills up), the workbook, each with and without the energy counters,
// and a clean end on SIGTERM.
#include "clirun.h"
#include "metersim.h"
#include "staticexpectations.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

QByteArray fileContents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString csvHeader(bool withEnergy)
{
    return QLatin1String(pollingCsvHeader) +
           (withEnergy ? QLatin1String(pollingCsvEnergyHeader) : QLatin1String());
}

// The data rows of a polling CSV, split into fields; fails the test on a
// bad header, a line without its end or a row that is not 31 fields (40 with
// the energy counters).
bool readCsvRows(const QString &path, QList<QStringList> &rows, QString &problem,
                 bool withEnergy = false)
{
    const QByteArray text = fileContents(path);
    if (!text.endsWith('\n')) {
        problem = QStringLiteral("the file does not end with a complete line");
        return false;
    }
    const QStringList lines = QString::fromUtf8(text).split(QLatin1Char('\n'));
    if (lines.first() != csvHeader(withEnergy)) {
        problem = QStringLiteral("header: ") + lines.first();
        return false;
    }
    rows.clear();
    for (const QString &line : lines.mid(1, lines.size() - 2)) {
        const QStringList fields = line.split(QLatin1Char(','));
        if (fields.size() != (withEnergy ? 40 : 31)) {
            problem = QStringLiteral("row of %1 fields: %2").arg(fields.size()).arg(line);
            return false;
        }
        rows << fields;
    }
    return true;
}

// One CSV row is one sample of the static meter at its address, at about now.
bool rowMatches(const QStringList &row, const QDateTime &before, QString &problem)
{
    const QDateTime time = QDateTime::fromString(row[0], Qt::ISODateWithMs);
    if (!isIsoTimestamp(row[0]) || time < before.addSecs(-1) ||
        time > QDateTime::currentDateTime().addSecs(1)) {
        problem = QStringLiteral("time stamp ") + row[0];
        return false;
    }
    const QStringList values = expectedRowValues(row[1].toInt(), row.size() == 40);
    if (row.mid(2) != values) {
        problem = QStringLiteral("values of address %1: %2").arg(row[1], row.mid(2).join(','));
        return false;
    }
    return true;
}

// The time and address of each line of `poll --format json`.
bool readJsonSamples(const CliRun &run, QList<QDateTime> &times, QList<int> &order)
{
    for (const QString &line : run.outLines()) {
        const QJsonObject sample = QJsonDocument::fromJson(line.toUtf8()).object();
        const QDateTime time =
            QDateTime::fromString(sample.value("time").toString(), Qt::ISODateWithMs);
        if (!time.isValid())
            return false;
        times << time;
        order << sample.value("address").toInt();
    }
    return true;
}

// Both ways of polling: the window's cycle alone, and with the energy block.
void addEnergyColumn()
{
    QTest::addColumn<bool>("withEnergy");
    QTest::newRow("measurements") << false;
    QTest::newRow("with energy") << true;
}

QStringList energyOption(bool withEnergy)
{
    return withEnergy ? QStringList{"--with-energy"} : QStringList{};
}

QProcessEnvironment inTimeZone(const char *zone)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TZ"), QLatin1String(zone));
    return environment;
}

} // namespace

class TestCliPoll : public QObject
{
    Q_OBJECT

private slots:
    void orderAndSkip_data();
    void orderAndSkip();
    void roundPeriod_data();
    void roundPeriod();
    void csvLogAppends_data();
    void csvLogAppends();
    void csvAfterCutShortRow_data();
    void csvAfterCutShortRow();
    void csvWriteFailsPartWay();
    void csvWithAnotherHeaderRefused_data();
    void csvWithAnotherHeaderRefused();
    void workbook_data();
    void workbook();
    void sigtermEndsCleanly();
    void endsWhenAsked_data();
    void endsWhenAsked();
};

void TestCliPoll::orderAndSkip_data()
{
    addEnergyColumn();
}

// Meters in turn, a silent one skipped with a line on stderr, each sample
// carrying its own meter's values (and counters, exactly as `read` has them).
void TestCliPoll::orderAndSkip()
{
    QFETCH(bool, withEnergy);
    const auto sim = threeMeters();
    QVERIFY(sim);
    const CliRun run =
        runCli(withPort(*sim, QStringList{"poll", "--count", "6", "--interval", "0", "--addresses",
                                          "1-4", "--timeout-ms", "1000", "--format", "json"} +
                                  energyOption(withEnergy)));
    QVERIFY2(run.exited && run.exitCode == 0, run.describe());
    const QStringList lines = run.outLines();
    QVERIFY2(lines.size() == 6, run.describe());
    QList<int> order;
    for (const QString &line : lines) {
        QJsonParseError error;
        const QJsonObject sample = QJsonDocument::fromJson(line.toUtf8(), &error).object();
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(line));
        const int address = sample.value("address").toInt();
        order << address;
        QVERIFY2(isIsoTimestamp(sample.value("time").toString()), qPrintable(line));
        QMap<QString, QString> texts = jsonNumberTexts(line);
        texts.remove(QStringLiteral("address"));
        QMap<QString, QString> expected = expectedTexts(address, false);
        if (withEnergy)
            expected.insert(expectedTexts(address, true));
        QCOMPARE(texts, expected);
        QCOMPARE(sample.contains("energy"), withEnergy);
    }
    QCOMPARE(order, (QList<int>{1, 2, 3, 1, 2, 3}));
    const QStringList err = run.errLines();
    QVERIFY2(err.size() == 2, run.describe());
    QCOMPARE(err[0], QStringLiteral("Address 4 not responding, skipped..."));
    QVERIFY2(QRegularExpression(
                 QStringLiteral(R"(^samples: 6, skipped: 1, overruns: 0, time: \d+\.\d s$)"))
                 .match(err[1])
                 .hasMatch(),
             run.describe());
}

// --interval is the period of a round over --addresses: each meter once per
// interval. A round longer than that starts the next at once and is counted.
void TestCliPoll::roundPeriod_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("minimumMs"); // from the first sample of a round to the next round's
    QTest::addColumn<int>("maximumMs");
    QTest::addColumn<int>("overruns");

    QTest::newRow("three meters every second")
        << QStringList{"--addresses", "1-3", "--interval", "1"} << 950 << 1900 << 0;
    // The silent meter 4 alone takes the 500 ms timeout, longer than the period.
    QTest::newRow("a silent meter makes the round overrun")
        << QStringList{"--addresses", "1-4", "--interval", "0.2", "--timeout-ms", "500"} << 500
        << 1900 << 1;
}

void TestCliPoll::roundPeriod()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, minimumMs);
    QFETCH(int, maximumMs);
    QFETCH(int, overruns);
    const auto sim = threeMeters();
    QVERIFY(sim);
    const CliRun run =
        runCli(withPort(*sim, QStringList{"poll", "--count", "6", "--format", "json"} + arguments));
    QVERIFY2(run.exited && run.exitCode == 0, run.describe());
    QList<QDateTime> times;
    QList<int> order;
    QVERIFY2(readJsonSamples(run, times, order), run.describe());
    // --count is samples in all, not rounds.
    QCOMPARE(order, (QList<int>{1, 2, 3, 1, 2, 3}));
    const qint64 roundMs = times[0].msecsTo(times[3]);
    QVERIFY2(roundMs >= minimumMs && roundMs <= maximumMs,
             qPrintable(QString::number(roundMs) + " ms\n" + run.describe()));
    // Within a round the meters follow each other without the period between them.
    QVERIFY2(times[0].msecsTo(times[2]) < minimumMs, run.describe());
    QVERIFY2(
        run.errLines().last().startsWith(QStringLiteral("samples: 6, skipped: %1, overruns: %2, ")
                                             .arg(arguments.contains("1-4") ? 1 : 0)
                                             .arg(overruns)),
        run.describe());
}

void TestCliPoll::csvLogAppends_data()
{
    addEnergyColumn();
}

void TestCliPoll::csvLogAppends()
{
    QFETCH(bool, withEnergy);
    const auto sim = threeMeters();
    QVERIFY(sim);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.csv"));
    const QDateTime before = QDateTime::currentDateTime();
    // A zone away from UTC shows whether the offset written is the one meant.
    const QProcessEnvironment shanghai = inTimeZone("Asia/Shanghai");
    CliRun run = runCli(withPort(*sim, QStringList{"poll", "--count", "3", "--interval", "0",
                                                   "--addresses", "1-3", "--csv", path, "--quiet"} +
                                           energyOption(withEnergy)),
                        shanghai);
    QVERIFY2(run.exited && run.exitCode == 0, run.describe());
    QVERIFY2(run.out.isEmpty(), run.describe());
    QList<QStringList> rows;
    QString problem;
    QVERIFY2(readCsvRows(path, rows, problem, withEnergy), qPrintable(problem));
    QCOMPARE(rows.size(), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(rows[i][1], QString::number(i + 1));
        QVERIFY2(rows[i][0].endsWith(QLatin1String("+08:00")), qPrintable(rows[i][0]));
        QVERIFY2(rowMatches(rows[i], before, problem), qPrintable(problem));
    }

    run = runCli(withPort(*sim, QStringList{"poll", "--count", "2", "--interval", "0", "--address",
                                            "2", "--csv", path, "--quiet"} +
                                    energyOption(withEnergy)));
    QVERIFY2(run.exited && run.exitCode == 0, run.describe());
    QVERIFY2(readCsvRows(path, rows, problem, withEnergy), qPrintable(problem));
    QCOMPARE(rows.size(), 5);
    QCOMPARE(fileContents(path).count(QByteArray(pollingCsvHeader)), 1);
    for (int i = 3; i < 5; ++i) {
        QCOMPARE(rows[i][1], QStringLiteral("2"));
        QVERIFY2(rowMatches(rows[i], before, problem), qPrintable(problem));
    }
}

// A run cut short (a pulled plug, a full disk) leaves a last row without its
// end; the next run drops it, says so, and appends whole rows after it.
void TestCliPoll::csvAfterCutShortRow_data()
{
    QTest::addColumn<int>("cut"); // bytes taken off the end of a two-row file
    QTest::newRow("only the newline missing") << 1;
    QTest::newRow("cut in the middle of a row") << 60;
}

void TestCliPoll::csvAfterCutShortRow()
{
    QFETCH(int, cut);
    const auto sim = threeMeters();
    QVERIFY(sim);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cut.csv"));
    const QDateTime before = QDateTime::currentDateTime();
    CliRun run = runCli(withPort(*sim, {"poll", "--count", "2", "--interval", "0", "--addresses",
                                        "1-2", "--csv", path, "--quiet"}));
    QVERIFY2(run.exited && run.exitCode == 0, run.describe());
    const QByteArray whole = fileContents(path);
    const int lastRow = whole.size() - whole.lastIndexOf('\n', whole.size() - 2) - 1;
    {
        QFile file(path);
        QVERIFY(file.resize(whole.size() - cut));
    }

    run = runCli(withPort(*sim, {"poll", "--count", "1", "--interval", "0", "--address", "3",
                                 "--csv", path, "--quiet"}));
    QVERIFY2(run.exited && run.exitCode == 0, run.describe());
    QVERIFY2(run.err.contains(QStringLiteral("tm8215c-cli: %1: dropped its incomplete last row "
                                             "(%2 bytes")
                                  .arg(path)
                                  .arg(lastRow - cut)),
             run.describe());
    QList<QStringList> rows;
    QString problem;
    QVERIFY2(readCsvRows(path, rows, problem), qPrintable(problem));
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0][1], QStringLiteral("1"));
    QCOMPARE(rows[1][1], QStringLiteral("3"));
    for (const QStringList &row : rows)
        QVERIFY2(rowMatches(row, before, problem), qPrintable(problem));
}

// A disk that takes only part of a row: the run ends with exit 1 and the file
// keeps complete rows only, ready for the next run to append to.
void TestCliPoll::csvWriteFailsPartWay()
{
    const auto sim = threeMeters();
    QVERIFY(sim);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("full.csv"));
    // A file-size limit of two blocks stands in for a full disk: the header and
    // a few rows fit, then a write comes back short (EFBIG, the signal ignored).
    QProcess cli;
    cli.start(QStringLiteral("/bin/sh"),
              QStringList{"-c", "trap '' XFSZ; ulimit -f 2 && exec \"$0\" \"$@\"", cliPath()} +
                  withPort(*sim, {"poll", "--count", "100", "--interval", "0", "--addresses", "1-3",
                                  "--csv", path, "--quiet"}));
    const CliRun run = collectCli(cli);
    QVERIFY2(run.exited && run.exitCode == 1, run.describe());
    QVERIFY2(run.err.contains(QStringLiteral("cannot write ") + path), run.describe());
    QList<QStringList> rows;
    QString problem;
    QVERIFY2(readCsvRows(path, rows, problem), qPrintable(problem));
    QVERIFY2(!rows.isEmpty() && rows.size() < 100, qPrintable(QString::number(rows.size())));
    QVERIFY2(run.errLines().last().startsWith(QStringLiteral("samples: %1, ").arg(rows.size())),
             run.describe());
}

// A log of the other kind is as foreign as any other file: rows of 31 and
// of 40 cells never share one.
void TestCliPoll::csvWithAnotherHeaderRefused_data()
{
    QTest::addColumn<QByteArray>("original");
    QTest::addColumn<bool>("withEnergy");

    const QByteArray row = "2024-01-01T00:00:00.000+00:00,1" + QByteArray(29 * 2, ',') + "\n";
    QTest::newRow("a foreign file") << QByteArray("time,value\n2024-01-01T00:00:00,1\n") << false;
    QTest::newRow("a log of measurements, polled with energy")
        << csvHeader(false).toUtf8() + "\n" + row << true;
    QTest::newRow("a log with energy, polled without")
        << csvHeader(true).toUtf8() + "\n" + row << false;
}

void TestCliPoll::csvWithAnotherHeaderRefused()
{
    QFETCH(QByteArray, original);
    QFETCH(bool, withEnergy);
    const auto sim = threeMeters();
    QVERIFY(sim);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("other.csv"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(original);
    }
    const CliRun run = runCli(
        withPort(*sim, QStringList{"poll", "--count", "1", "--interval", "0", "--csv", path} +
                           energyOption(withEnergy)));
    QVERIFY2(run.exited && run.exitCode == 1, run.describe());
    QVERIFY2(run.out.isEmpty(), run.describe());
    QVERIFY2(run.errLines().size() == 1 && run.err.contains(path), run.describe());
    QCOMPARE(fileContents(path), original);
    QVERIFY(sim->receivedFrames().isEmpty());
}

void TestCliPoll::workbook_data()
{
    addEnergyColumn();
}

void TestCliPoll::workbook()
{
    QFETCH(bool, withEnergy);
    const auto sim = threeMeters();
    QVERIFY(sim);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("samples.xlsx"));
    const CliRun run =
        runCli(withPort(*sim, QStringList{"poll", "--count", "3", "--interval", "0", "--addresses",
                                          "1-3", "--xlsx", path, "--quiet"} +
                                  energyOption(withEnergy)));
    QVERIFY2(run.exited && run.exitCode == 0, run.describe());

    // openpyxl reads the workbook back: a reader that shares no code with ours.
    QProcess reader;
    reader.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import json, sys\n"
                                 "try:\n"
                                 "    import openpyxl\n"
                                 "except ImportError:\n"
                                 "    sys.exit(77)\n"
                                 "sheet = openpyxl.load_workbook(sys.argv[1]).worksheets[0]\n"
                                 "print(json.dumps([list(r) for r in "
                                 "sheet.iter_rows(values_only=True)]))\n"),
                  path});
    QVERIFY2(reader.waitForFinished(120000), "the workbook reader did not finish");
    if (reader.exitCode() == 77)
        QSKIP("openpyxl is not available to /usr/bin/python3 (Debian python3-openpyxl)");
    QVERIFY2(reader.exitCode() == 0, reader.readAllStandardError());
    const QJsonArray rows = QJsonDocument::fromJson(reader.readAllStandardOutput()).array();
    QCOMPARE(rows.size(), 4);
    QStringList header;
    for (const QJsonValue &cell : rows[0].toArray())
        header << cell.toString();
    QCOMPARE(header.join(QLatin1Char(',')), csvHeader(withEnergy));
    for (int i = 1; i <= 3; ++i) {
        const QJsonArray row = rows[i].toArray();
        QCOMPARE(row.size(), withEnergy ? 40 : 31);
        QVERIFY2(QDateTime::fromString(row[0].toString(), QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                     .isValid(),
                 qPrintable(row[0].toString()));
        QCOMPARE(row[1].toDouble(), double(i));
        const QStringList values = expectedRowValues(i, withEnergy);
        for (int c = 0; c < values.size(); ++c) {
            QVERIFY2(row[c + 2].isDouble(), qPrintable(QString::number(c + 2)));
            QCOMPARE(row[c + 2].toDouble(), values[c].toDouble());
        }
    }
}

// SIGTERM in the middle of a run: a normal exit 0, every row whole, and the
// summary counting exactly the rows written.
void TestCliPoll::sigtermEndsCleanly()
{
    const auto sim = threeMeters();
    QVERIFY(sim);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("interrupted.csv"));
    const QDateTime before = QDateTime::currentDateTime();
    QProcess cli;
    startCli(cli,
             withPort(*sim, {"poll", "--interval", "0.1", "--addresses", "1-3", "--csv", path}));
    QVERIFY2(QTest::qWaitFor([&] { return fileContents(path).count('\n') >= 6; }, 20000),
             "fewer than five rows written");
    cli.terminate();
    const CliRun run = collectCli(cli, 20000);
    QVERIFY2(run.exited && run.exitCode == 0, run.describe());

    QList<QStringList> rows;
    QString problem;
    QVERIFY2(readCsvRows(path, rows, problem), qPrintable(problem));
    QVERIFY(rows.size() >= 5);
    for (int i = 0; i < rows.size(); ++i) {
        QCOMPARE(rows[i][1], QString::number(i % 3 + 1));
        QVERIFY2(rowMatches(rows[i], before, problem), qPrintable(problem));
    }
    QCOMPARE(run.outLines().size(), rows.size());
    const QStringList err = run.errLines();
    QVERIFY2(!err.isEmpty(), run.describe());
    QVERIFY2(err.last().startsWith(QStringLiteral("samples: %1, skipped: 0, ").arg(rows.size())),
             run.describe());
}

// Runs that are still going after a second end on SIGTERM with the summary as
// their only line on stderr; a run that got no sample exits 3.
void TestCliPoll::endsWhenAsked_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("summary"); // the pattern of the one line on stderr

    const QString sampled = QStringLiteral(R"(^samples: [1-9]\d*, skipped: 0, overruns: 0, )");
    // Past the 2^31 ms a single timer can hold; 2^32 ms and a half wrapped to 0.5 s.
    QTest::newRow("--duration of 30 days")
        << QStringList{"--duration", "2592000", "--interval", "0.2"} << 0 << sampled;
    QTest::newRow("--duration of 2^32 ms and a half")
        << QStringList{"--duration", "4294967.5", "--interval", "0.2"} << 0 << sampled;
    QTest::newRow("no sample before SIGTERM: exit 3")
        << QStringList{"--address", "9", "--timeout-ms", "5000"} << 3
        << QStringLiteral(R"(^samples: 0, skipped: 0, overruns: 0, time: \d+\.\d s$)");
}

void TestCliPoll::endsWhenAsked()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, summary);
    const auto sim = threeMeters();
    QVERIFY(sim);
    QProcess cli;
    startCli(cli, withPort(*sim, QStringList{"poll", "--quiet"} + arguments));
    QVERIFY(cli.waitForStarted());
    QTest::qWait(1000);
    if (cli.state() != QProcess::Running)
        QFAIL(collectCli(cli).describe());
    cli.terminate();
    const CliRun run = collectCli(cli, 20000);
    QVERIFY2(run.exited && run.exitCode == exitCode, run.describe());
    QVERIFY2(run.errLines().size() == 1 && matches(run.err, summary), run.describe());
}

QTEST_GUILESS_MAIN(TestCliPoll)
#include "tst_clipoll.moc"
