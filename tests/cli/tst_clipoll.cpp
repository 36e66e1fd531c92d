// tm8215c-cli poll run as a process against three static simulated meters:
// the order of samples, skipping a silent address, the CSV log (appending,
// refusing a foreign file), the workbook, and a clean end on SIGTERM.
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

// The data rows of a polling CSV, split into fields; fails the test on a
// bad header, a line without its end or a row that is not 31 fields.
bool readCsvRows(const QString &path, QList<QStringList> &rows, QString &problem)
{
    const QByteArray text = fileContents(path);
    if (!text.endsWith('\n')) {
        problem = QStringLiteral("the file does not end with a complete line");
        return false;
    }
    const QStringList lines = QString::fromUtf8(text).split(QLatin1Char('\n'));
    if (lines.first() != QLatin1String(pollingCsvHeader)) {
        problem = QStringLiteral("header: ") + lines.first();
        return false;
    }
    rows.clear();
    for (const QString &line : lines.mid(1, lines.size() - 2)) {
        const QStringList fields = line.split(QLatin1Char(','));
        if (fields.size() != 31) {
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
    const QStringList values = expectedRowValues(row[1].toInt());
    if (row.mid(2) != values) {
        problem = QStringLiteral("values of address %1: %2").arg(row[1], row.mid(2).join(','));
        return false;
    }
    return true;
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
    void orderAndSkip();
    void csvLogAppends();
    void csvWithAnotherHeaderRefused();
    void workbook();
    void sigtermEndsCleanly();
};

// Meters in turn, a silent one skipped with a line on stderr, each sample
// carrying its own meter's values.
void TestCliPoll::orderAndSkip()
{
    const auto sim = threeMeters();
    QVERIFY(sim);
    const CliRun run =
        runCli(withPort(*sim, {"poll", "--count", "6", "--interval", "0", "--addresses", "1-4",
                               "--timeout-ms", "1000", "--format", "json"}));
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
        QCOMPARE(texts, expectedTexts(address, false));
    }
    QCOMPARE(order, (QList<int>{1, 2, 3, 1, 2, 3}));
    const QStringList err = run.errLines();
    QVERIFY2(err.size() == 2, run.describe());
    QCOMPARE(err[0], QStringLiteral("Address 4 not responding, skipped..."));
    QVERIFY2(QRegularExpression(QStringLiteral(R"(^samples: 6, skipped: 1, time: \d+\.\d s$)"))
                 .match(err[1])
                 .hasMatch(),
             run.describe());
}

void TestCliPoll::csvLogAppends()
{
    const auto sim = threeMeters();
    QVERIFY(sim);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.csv"));
    const QDateTime before = QDateTime::currentDateTime();
    // A zone away from UTC shows whether the offset written is the one meant.
    const QProcessEnvironment shanghai = inTimeZone("Asia/Shanghai");
    CliRun run = runCli(withPort(*sim, {"poll", "--count", "3", "--interval", "0", "--addresses",
                                        "1-3", "--csv", path, "--quiet"}),
                        shanghai);
    QVERIFY2(run.exited && run.exitCode == 0, run.describe());
    QVERIFY2(run.out.isEmpty(), run.describe());
    QList<QStringList> rows;
    QString problem;
    QVERIFY2(readCsvRows(path, rows, problem), qPrintable(problem));
    QCOMPARE(rows.size(), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(rows[i][1], QString::number(i + 1));
        QVERIFY2(rows[i][0].endsWith(QLatin1String("+08:00")), qPrintable(rows[i][0]));
        QVERIFY2(rowMatches(rows[i], before, problem), qPrintable(problem));
    }

    run = runCli(withPort(*sim, {"poll", "--count", "2", "--interval", "0", "--address", "2",
                                 "--csv", path, "--quiet"}));
    QVERIFY2(run.exited && run.exitCode == 0, run.describe());
    QVERIFY2(readCsvRows(path, rows, problem), qPrintable(problem));
    QCOMPARE(rows.size(), 5);
    QCOMPARE(fileContents(path).count(QByteArray(pollingCsvHeader)), 1);
    for (int i = 3; i < 5; ++i) {
        QCOMPARE(rows[i][1], QStringLiteral("2"));
        QVERIFY2(rowMatches(rows[i], before, problem), qPrintable(problem));
    }
}

void TestCliPoll::csvWithAnotherHeaderRefused()
{
    const auto sim = threeMeters();
    QVERIFY(sim);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("other.csv"));
    const QByteArray original = "time,value\n2024-01-01T00:00:00,1\n";
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(original);
    }
    const CliRun run =
        runCli(withPort(*sim, {"poll", "--count", "1", "--interval", "0", "--csv", path}));
    QVERIFY2(run.exited && run.exitCode == 1, run.describe());
    QVERIFY2(run.out.isEmpty(), run.describe());
    QVERIFY2(run.errLines().size() == 1 && run.err.contains(path), run.describe());
    QCOMPARE(fileContents(path), original);
    QVERIFY(sim->receivedFrames().isEmpty());
}

void TestCliPoll::workbook()
{
    const auto sim = threeMeters();
    QVERIFY(sim);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("samples.xlsx"));
    const CliRun run = runCli(withPort(*sim, {"poll", "--count", "3", "--interval", "0",
                                              "--addresses", "1-3", "--xlsx", path, "--quiet"}));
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
    QCOMPARE(header.join(QLatin1Char(',')), QLatin1String(pollingCsvHeader));
    for (int i = 1; i <= 3; ++i) {
        const QJsonArray row = rows[i].toArray();
        QCOMPARE(row.size(), 31);
        QVERIFY2(QDateTime::fromString(row[0].toString(), QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                     .isValid(),
                 qPrintable(row[0].toString()));
        QCOMPARE(row[1].toDouble(), double(i));
        const QStringList values = expectedRowValues(i);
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

QTEST_GUILESS_MAIN(TestCliPoll)
#include "tst_clipoll.moc"
