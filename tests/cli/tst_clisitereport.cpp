// tm8215c-cli site report run as a process against simulated meters: a PDF
// per meter whose text (read back with poppler's pdftotext) holds every value
// `read` gets from the same meter, the settings wanted and held, the silent
// meter's page, the operator and the link statistics; the site's workbook
// read back with openpyxl; and a report that cannot be written refused
// before anything is sent.
#include "clirun.h"
#include "metersim.h"
#include "registermap/measuredquantity.h"
#include "texts/languagestate.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Fixed interpreter path for reading the workbook back; the workbook part is skipped when no file
// exists here, and PATH is not searched.
const QString kPython = QStringLiteral("/usr/bin/python3");

// Meters 1 and 2 answer; 9 is in the file and silent. The counters stand
// still, so that `read` after the report reads what the report read.
std::unique_ptr<MeterSim> startMeters()
{
    // Only addresses 1 and 2 answer, so meter 9 from the site file stays silent. The energy
    // control given here is the held value that page 1 sets against the site file's "start".
    auto sim = std::make_unique<MeterSim>(
        QStringList{QStringLiteral("--static"), QStringLiteral("--address"), QStringLiteral("1,2"),
                    QStringLiteral("--energy-control"), QStringLiteral("0")});
    // Returns null on failure, so each caller checks the pointer with QVERIFY and fails cleanly
    // instead of dereferencing it.
    if (!sim->start()) {
        qWarning("simulator: %s", qPrintable(sim->lastError()));
        return nullptr;
    }
    return sim;
}

QString siteFile(const QString &port)
{
    // The site-wide current ratio 40 is the wanted value on every page, meter 9's included. Meter
    // 1's identity gives the model row that must read "matches". Meter 2 wants voltage ratio 10
    // against a held 1, so that row reads "differs". Meter 9 is listed but no simulator answers at
    // address 9. %1 takes the simulator's port path.
    return QStringLiteral("name = \"Board 7\"\n"
                          "current_ratio = 40\n"
                          "energy = \"start\"\n"
                          "[[line]]\n"
                          "port = \"%1\"\n"
                          "timeout_ms = 300\n"
                          "[[line.meter]]\n"
                          "address = 1\n"
                          "name = \"Incomer\"\n"
                          "location = \"Panel A\"\n"
                          "identity = { model = \"TM8215C\" }\n"
                          "[[line.meter]]\n"
                          "address = 2\n"
                          "name = \"Lighting\"\n"
                          "voltage_ratio = 10\n"
                          "[[line.meter]]\n"
                          "address = 9\n"
                          "name = \"Spare\"\n")
        .arg(port);
}

bool writeFile(const QString &path, const QString &text)
{
    QFile file(path);
    // True only when the file opened and every byte of the UTF-8 text was written; a short write
    // counts as failure.
    return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) == text.toUtf8().size();
}

// Every blank and line break taken out: a wrapped cell reads as one line.
QString squeezed(QString text)
{
    // "Current Ratio 40" becomes "CurrentRatio40". The page text and each expected string are both
    // squeezed, so where pdftotext put spaces or breaks does not matter.
    return text.remove(QRegularExpression(QStringLiteral("\\s+")));
}

QString pdfText(const QString &path)
{
    // -raw keeps the order the text was drawn in, and "-" sends it to stdout. A timeout of 60 s or
    // a non-zero exit gives an empty string, so every later contains() check fails and shows the
    // empty text.
    QProcess process;
    process.start(QStringLiteral("pdftotext"),
                  {QStringLiteral("-raw"), QStringLiteral("-enc"), QStringLiteral("UTF-8"), path,
                   QStringLiteral("-")});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return QString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// "pts_4" for /dev/pts/4: the line's part of a page's file name.
QString linePart(const QString &port)
{
    // "/dev/pts/4" splits into "", "dev", "pts", "4": value(size - 2) is "pts", giving "pts_4". A
    // path with no slash gets an empty first part from value(-1), giving "_name".
    const QStringList parts = port.split(QLatin1Char('/'));
    return parts.value(parts.size() - 2) + QLatin1Char('_') + parts.last();
}

// "address 1: requests 11, answers 11, timeouts 0, garbled 0, exceptions 0"
// of --stats (in either language), as the page's row of link figures.
QString statisticsRow(const QString &stats, int address)
{
    // Accepts "address 1:" or the Chinese label with a full-width colon. It then takes five digit
    // runs split by non-digits: requests, answers, timeouts, garbled, exceptions. Because the
    // colon must follow %1 directly, address 1 never matches the line of address 12.
    const QRegularExpression line(
        QStringLiteral(
            "(?:address |地址 )%1[:：]\\D*(\\d+)\\D+(\\d+)\\D+(\\d+)\\D+(\\d+)\\D+(\\d+)")
            .arg(address));
    const QRegularExpressionMatch m = line.match(stats);
    if (!m.hasMatch())
        return QString();
    // The figures are joined without separators to match squeezed page text: "11, 11, 0, 0, 0"
    // gives "1111000".
    return m.captured(1) + m.captured(2) + m.captured(3) + m.captured(4) + m.captured(5);
}

} // namespace

// Runs the CLI as a child process against the simulator and reads its output files back with
// outside tools.
class TestCliSiteReport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void reportOfABoard_data();
    void reportOfABoard();
    void refusedBeforeSending_data();
    void refusedBeforeSending();

private:
    // One folder shared by every test function and data row. Report files carry the language in
    // their names so the rows keep them apart. refused.toml and "plain" are rewritten on each row.
    QTemporaryDir dir;
};

void TestCliSiteReport::initTestCase()
{
    // A skip in initTestCase skips the whole case, refusedBeforeSending included, even though that
    // test reads no PDF.
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        QSKIP("pdftotext is missing: install poppler-utils");
}

void TestCliSiteReport::reportOfABoard_data()
{
    QTest::addColumn<QString>("language");
    // Each row sets this process's language and also passes --lang to the child, so expected
    // labels and the report agree.
    QTest::newRow("en") << "en";
    QTest::newRow("zh") << "zh";
}

void TestCliSiteReport::reportOfABoard()
{
    QFETCH(QString, language);
    const bool english = language == QLatin1String("en");
    LanguageState::instance().setEnglish(english);
    // Picks the expected text in the row's language; both strings are UTF-8.
    const auto T = [english](const char *en, const char *zh) {
        return QString::fromUtf8(english ? en : zh);
    };
    const auto sim = startMeters();
    QVERIFY(sim);
    const QString file = dir.filePath(QStringLiteral("board-%1.toml").arg(language));
    QVERIFY(writeFile(file, siteFile(sim->portPath())));
    // The folder is two levels under a path that does not exist yet, so the report must create it.
    const QString out = dir.filePath(QStringLiteral("report-%1/march").arg(language));

    // --stats makes the CLI print its link figures on stderr; statisticsRow reads them from
    // run.err below.
    const CliRun run = runCli({"site", "report", file, "--out", out, "--operator", "Mei Lin",
                               "--lang", language, "--stats"});
    // Meter 9 did not answer: site check's code for it; the report is written all the same.
    QVERIFY2(run.exited && run.exitCode == 3, run.describe());
    // The site name's space becomes an underscore, then the line part and the address follow:
    // "Board_7-pts_4-1.pdf".
    const QString stem = QStringLiteral("Board_7-%1-").arg(linePart(sim->portPath()));
    const QStringList files = {stem + "1.pdf", stem + "2.pdf", stem + "9.pdf", "Board_7.xlsx"};
    QStringList listed;
    for (const QString &path : files)
        listed << QDir(out).filePath(path);
    // stdout must hold exactly these paths in this order, the pages by address and then the
    // workbook. Any extra or missing line fails.
    QCOMPARE(run.outLines(), listed);

    // Meter 1's page against what `read` gets from it.
    const QString page1 = squeezed(pdfText(listed.at(0)));
    const auto expect = [](const QString &text, const QString &wanted) {
        QVERIFY2(text.contains(squeezed(wanted)),
                 qPrintable(QStringLiteral("missing \"%1\" in %2").arg(wanted, text.left(3000))));
    };
    // Reads meter 1 after the report. With the counters standing still, each value must equal the
    // report's digit for digit.
    const CliRun read = runCli(withPort(*sim, {"read", "--address", "1", "--what",
                                               "measurements,energy,info", "--format", "json"}));
    QVERIFY2(read.exited && read.exitCode == 0, read.describe());
    // The map keeps each number's printed text, so the page is checked for the same digits rather
    // than an equal double.
    const QMap<QString, QString> values = jsonNumberTexts(read.out);
    for (const MeasuredQuantity &q : measuredQuantities()) {
        QVERIFY2(values.contains(QLatin1String(q.id)), q.id);
        expect(page1, T(q.englishLabel, q.label) + values.value(QLatin1String(q.id)));
    }
    const QJsonObject info =
        QJsonDocument::fromJson(read.out.toUtf8()).object().value("info").toObject();
    expect(page1, T("Model", "型号") + info.value("model").toString());
    expect(page1, T("Software", "软件版本") + info.value("software").toString());
    expect(page1, T("Hardware", "硬件版本") + info.value("hardware").toString());
    expect(page1, T("Protocol", "规约版本") + info.value("protocol").toString());
    expect(page1, T("Site", "站点") + "Board 7");
    expect(page1, T("Line", "线路") + sim->portPath());
    expect(page1, T("Name", "名称") + "Incomer");
    expect(page1, T("Location", "位置") + "Panel A");
    expect(page1, T("Operator", "操作员") + "Mei Lin");
    // The counters stand still; the file wants them to run.
    expect(page1, T("Energy control", "电能控制") + "startstop" + T("differs", "不符"));
    // The model wanted in the site file's identity and the model the meter holds, then "matches".
    expect(page1, T("Model", "型号") + "TM8215CTM8215C" + T("matches", "一致"));
    // The link figures --stats printed, and a timed round trip.
    const QString row = statisticsRow(run.err, 1);
    QVERIFY2(!row.isEmpty(), run.describe());
    // The five link figures must be followed at once by a number with a decimal point, the timed
    // round trip.
    QVERIFY2(page1.contains(QRegularExpression(QRegularExpression::escape(row) +
                                               QStringLiteral("\\d+\\.\\d"))),
             qPrintable(page1));
    // The wiring verdict and its diagram.
    expect(page1, T("Wiring verdict", "接线判断"));
    expect(page1, T("Phasor diagram", "相量图"));
    // A wiring check id that appears on the answering meter's page and must be absent from the
    // silent one.
    expect(page1, QStringLiteral("ct_reversed"));

    const QString page2 = squeezed(pdfText(listed.at(1)));
    // Wanted 10 and held 1 run together as "101" once squeezed.
    expect(page2, T("Voltage Ratio", "电压倍率") + "101" + T("differs", "不符"));
    expect(page2, T("Name", "名称") + "Lighting");

    const QString page9 = squeezed(pdfText(listed.at(2)));
    expect(page9, T("the meter did not answer", "仪表未应答"));
    // Wanted 40 comes from the site-wide ratio; held is "-" because nothing was read.
    expect(page9, T("Current Ratio", "电流倍率") + "40-" + T("not read", "未读取"));
    QVERIFY2(!page9.contains(QStringLiteral("ct_reversed")), qPrintable(page9));

    // The workbook, read by openpyxl: a row per meter under the headers.
    if (!QFile::exists(kPython))
        QSKIP("/usr/bin/python3 is missing: install python3 and python3-openpyxl");
    QProcess python;
    // Prints every row's cell values as one JSON array of arrays; empty cells become null.
    python.start(kPython, {"-c",
                           "import json, sys, openpyxl\n"
                           "sheet = openpyxl.load_workbook(sys.argv[1]).worksheets[0]\n"
                           "print(json.dumps([[c.value for c in r] for r in sheet.iter_rows()]))\n",
                           listed.at(3)});
    QVERIFY(python.waitForFinished(60000));
    QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());
    const QJsonArray rows = QJsonDocument::fromJson(python.readAllStandardOutput()).array();
    // A header row plus one row each for meters 1, 2 and 9.
    QCOMPARE(rows.size(), 4);
    const QJsonArray header = rows.at(0).toArray();
    // Finds a column by its header text. An unknown header gives Undefined, whose toString is
    // empty and toInt 0, so the QCOMPARE fails rather than crashing.
    const auto cell = [&](int r, const QString &column) {
        for (int c = 0; c < header.size(); ++c)
            if (header.at(c).toString() == column)
                return rows.at(r).toArray().at(c);
        return QJsonValue(QJsonValue::Undefined);
    };
    const QString importActive = T("Import Active Energy (kWh)", "正向有功电能 (kWh)");
    for (int r = 1; r <= 3; ++r) {
        QCOMPARE(cell(r, T("Site", "站点")).toString(), QString("Board 7"));
        QCOMPARE(cell(r, T("Line", "线路")).toString(), sim->portPath());
    }
    QCOMPARE(cell(1, T("Address", "地址")).toInt(), 1);
    QCOMPARE(cell(1, T("Name", "名称")).toString(), QString("Incomer"));
    // Compared as doubles, so the workbook's number formatting does not matter.
    QCOMPARE(cell(1, importActive).toDouble(), values.value("import_active_energy").toDouble());
    QCOMPARE(cell(2, T("Voltage Ratio (wanted)", "电压倍率（应为）")).toInt(), 10);
    QCOMPARE(cell(2, T("Voltage Ratio (held)", "电压倍率（现为）")).toInt(), 1);
    QCOMPARE(cell(3, T("Address", "地址")).toInt(), 9);
    // The silent meter's verdict cell holds the no-answer text instead of a severity.
    QCOMPARE(cell(3, T("Wiring verdict", "接线判断")).toString(),
             T("the meter did not answer", "仪表未应答"));
}

void TestCliSiteReport::refusedBeforeSending_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("error");
    // One row gives no output folder at all; the other points below a regular file named "plain".
    QTest::newRow("no --out") << QStringList() << "missing --out";
    QTest::newRow("a folder that cannot be made")
        << QStringList{"--out", "plain/sub"} << "cannot write";
}

void TestCliSiteReport::refusedBeforeSending()
{
    QFETCH(QStringList, options);
    QFETCH(QString, error);
    const auto sim = startMeters();
    QVERIFY(sim);
    const QString file = dir.filePath(QStringLiteral("refused.toml"));
    QVERIFY(writeFile(file, siteFile(sim->portPath())));
    // "plain" is a regular file, so "plain/sub" can never be created as a folder.
    QVERIFY(writeFile(dir.filePath(QStringLiteral("plain")), QStringLiteral("a file")));
    // Relative options starting with "plain" are made absolute under the temp folder; otherwise
    // the CLI would resolve them against its own working directory.
    for (QString &option : options)
        if (option.startsWith(QLatin1String("plain")))
            option = dir.filePath(option);
    const CliRun run = runCli(QStringList{"site", "report", file} + options);
    // Exit 1, the error named on stderr and nothing on stdout.
    QVERIFY2(run.exited && run.exitCode == 1, run.describe());
    QVERIFY2(run.err.contains(error), run.describe());
    QCOMPARE(run.out, QString());
    // No frame reached the simulator, so the refusal came before any request was sent.
    QCOMPARE(sim->receivedFrames().size(), 0);
}

QTEST_MAIN(TestCliSiteReport)
#include "tst_clisitereport.moc"
