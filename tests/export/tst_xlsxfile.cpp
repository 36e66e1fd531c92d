// writeXlsxFile against the file system: the bytes that land on disk, the
// failure paths (nothing damaged, nothing left behind), and the written
// workbook opened by readers that share no code with the writer.
#include "export/xlsxwriter.h"
#include "zipparser.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QString kPython = QStringLiteral("/usr/bin/python3");

// The history table's headers and decimals: time, address, then currents,
// voltages, powers, power factors and frequency.
const QStringList kHeaders = {
    "时间",         "地址",          "A相电流(A)",   "B相电流(A)",    "C相电流(A)",  "平均电流(A)",
    "A相电压(V)",   "B相电压(V)",    "C相电压(V)",   "平均相电压(V)", "AB线电压(V)", "BC线电压(V)",
    "CA线电压(V)",  "平均线电压(V)", "A相有功(W)",   "B相有功(W)",    "C相有功(W)",  "总有功(W)",
    "A相无功(var)", "B相无功(var)",  "C相无功(var)", "总无功(var)",   "A相视在(VA)", "B相视在(VA)",
    "C相视在(VA)",  "总视在(VA)",    "A相PF",        "B相PF",         "C相PF",       "总PF",
    "频率(Hz)"};

// The English headers, one of them carrying every character XML escapes.
const QStringList kEnglishHeaders = {
    "Time",     "Address",        "IA (A)",   "IB (A)",        "IC (A)",  "I Avg (A)",
    "UA (V)",   "UB (V)",         "UC (V)",   "U Avg (V)",     "UAB (V)", "UBC (V)",
    "UCA (V)",  "U Line Avg (V)", "PA (W)",   "PB (W)",        "PC (W)",  "P & \"Total\" <W>",
    "QA (var)", "QB (var)",       "QC (var)", "Q Total (var)", "SA (VA)", "SB (VA)",
    "SC (VA)",  "S Total (VA)",   "PFA",      "PFB",           "PFC",     "PF Total",
    "Freq (Hz)"};

// Column indices count from 0, with 0 the time and 1 the address, so 2–5 get three decimals, 6–25
// one, 26–29 three and 30 two. Column 17, for example, returns 1. makeHistory calls it only for
// columns 2 through 30.
int decimalsOfColumn(int column)
{
    if (column <= 5)
        return 3; // currents
    if (column <= 25)
        return 1; // voltages and powers
    if (column <= 29)
        return 3; // power factors
    return 2;     // frequency
}

// Gives 31 widths, one per header: 20 for the time, 8 for the address, then 12 for each of the 29
// columns from 2 to 30.
QList<int> exportWidths()
{
    QList<int> widths = {20, 8};
    for (int i = 2; i < 31; ++i)
        widths << 12;
    return widths;
}

// A history of samples as the export turns it into texts, with the value
// each cell must read back as: a string for texts, a number for numbers.
struct SampleSheet
{
    // Holds one list of 31 texts per sample, as writeXlsxFile receives them.
    QList<QStringList> rows;
    // Each entry holds the time as a string, the address as an integer and the other 29 cells as
    // doubles parsed back from their own formatted text.
    QJsonArray expectedRows;
};

SampleSheet makeHistory(int samples)
{
    SampleSheet sheet;
    // A fixed start keeps every run's data identical. Samples are two seconds apart, so sample 3
    // reads "2024-05-01 08:30:06".
    const QDateTime start(QDate(2024, 5, 1), QTime(8, 30, 0));
    for (int i = 0; i < samples; ++i) {
        const QString time = start.addSecs(i * 2).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        // The address cycles through 1, 2 and 3.
        const int address = 1 + i % 3;
        QStringList row = {time, QString::number(address)};
        QJsonArray expected = {time, address};
        for (int column = 2; column < 31; ++column) {
            double value;
            // Columns 18–21 come out negative. For i = 0, column 2 gives 5.0 + 0.125·2 = 5.25,
            // written "5.250". Column 18 gives −(1150 + 18), written "-1168.0". Column 30 gives 50
            // − 0.02, written "49.98".
            if (column <= 5)
                value = 5.0 + 0.125 * ((i + column) % 9);
            else if (column <= 13)
                value = (column >= 10 ? 400.0 : 230.0) + 0.1 * ((i * column) % 7);
            else if (column <= 25)
                value = (column >= 18 && column <= 21 ? -1 : 1) * (1150.0 + 3.3 * i + column);
            else if (column <= 29)
                value = 0.95 - 0.001 * (i % 50);
            else
                value = 50.0 + 0.01 * (i % 5 - 2);
            const QString text = QString::number(value, 'f', decimalsOfColumn(column));
            row << text;
            // The expected number is read from the rounded text, not from value. A reader must
            // therefore return 49.98 for "49.98", whatever binary noise value carried.
            expected.append(text.toDouble());
        }
        sheet.rows << row;
        sheet.expectedRows.append(expected);
    }
    return sheet;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // A failed open returns a marker rather than an empty array, so it cannot pass as an empty
    // file in a comparison.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // WriteOnly truncates an existing file. The result is true only when every byte is reported
    // written.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QStringList listing(const QString &dir)
{
    // Hidden and system entries are listed too, so a leftover temporary file would make a listing
    // comparison fail. The result is sorted by name so that comparisons are stable.
    return QDir(dir).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

class TestXlsxFile : public QObject
{
    Q_OBJECT

private slots:
    void writesExactlyTheArchive();
    void refusedTargets_data();
    void refusedTargets();
    void fileSizeLimit_data();
    void fileSizeLimit();
    void independentReaders_data();
    void independentReaders();
};

void TestXlsxFile::writesExactlyTheArchive()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A non-ASCII file name checks that the path reaches the file system intact.
    const QString path = dir.filePath(QStringLiteral("电能数据_20240501_083000.xlsx"));
    // A larger old file: the new workbook must replace it, not overlay it.
    QVERIFY(writeBytes(path, QByteArray(200000, 'x')));

    const SampleSheet history = makeHistory(5);
    QVERIFY(writeXlsxFile(path, kHeaders, exportWidths(), history.rows));

    const QByteArray written = readAll(path);
    // The file on disk must match, byte for byte, the archive built in memory from the same
    // entries.
    QCOMPARE(written, buildZipArchive(xlsxPackageEntries(kHeaders, exportWidths(), history.rows)));
    const ParsedZip zip = parseZip(written);
    QVERIFY2(zip.ok, qPrintable(zip.error));
    // There must be exactly five entries, and the third one must be the worksheet holding the
    // generated sheet XML.
    QCOMPARE(zip.locals.size(), 5);
    QCOMPARE(zip.locals.at(2).name, QByteArray("xl/worksheets/sheet1.xml"));
    QCOMPARE(zip.locals.at(2).data, xlsxWorksheetXml(kHeaders, exportWidths(), history.rows));
    // Only the target may remain in the directory: no temporary or backup file.
    QCOMPARE(listing(dir.path()), QStringList{QFileInfo(path).fileName()});

    // Equal data, equal file: nothing time-dependent goes into the archive.
    const QString second = dir.filePath(QStringLiteral("again.xlsx"));
    QVERIFY(writeXlsxFile(second, kHeaders, exportWidths(), history.rows));
    QCOMPARE(readAll(second), written);
}

void TestXlsxFile::refusedTargets_data()
{
    QTest::addColumn<QString>("setup");
    QTest::newRow("parent is a regular file") << "parent-file";
    QTest::newRow("parent directory missing") << "parent-missing";
    QTest::newRow("target is a directory") << "target-directory";
}

void TestXlsxFile::refusedTargets()
{
    QFETCH(QString, setup);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());

    // A bystander file next to the target, to show nothing else is touched.
    const QByteArray bystander = "old workbook";
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("old.xlsx")), bystander));

    QString target;
    if (setup == QLatin1String("parent-file")) {
        QVERIFY(writeBytes(dir.filePath(QStringLiteral("plain")), "not a directory"));
        target = dir.filePath(QStringLiteral("plain/export.xlsx"));
    } else if (setup == QLatin1String("parent-missing")) {
        target = dir.filePath(QStringLiteral("missing/export.xlsx"));
    } else {
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("export.xlsx")));
        QVERIFY(writeBytes(dir.filePath(QStringLiteral("export.xlsx/inside")), "kept"));
        target = dir.filePath(QStringLiteral("export.xlsx"));
    }
    // Snapshots the directory so that a refused write can be shown to create, rename and delete
    // nothing.
    const QStringList before = listing(dir.path());

    // Each of the three targets must make writeXlsxFile return false.
    QVERIFY(!writeXlsxFile(target, kHeaders, exportWidths(), makeHistory(3).rows));

    QCOMPARE(listing(dir.path()), before);
    QCOMPARE(readAll(dir.filePath(QStringLiteral("old.xlsx"))), bystander);
    if (setup == QLatin1String("parent-file"))
        QCOMPARE(readAll(dir.filePath(QStringLiteral("plain"))), QByteArray("not a directory"));
    if (setup == QLatin1String("target-directory")) {
        // The directory that stood in the target's place, and the file inside it, must both
        // survive.
        QVERIFY(QFileInfo(target).isDir());
        QCOMPARE(listing(target), QStringList{QStringLiteral("inside")});
    }
}

void TestXlsxFile::fileSizeLimit_data()
{
    QTest::addColumn<int>("samples");
    QTest::addColumn<int>("limit");
    QTest::addColumn<bool>("succeeds");

    // A small archive fits Qt's write buffer: write() reports every byte and
    // only the flush meets the limit. A large one comes back short at once.
    QTest::newRow("buffered write cut off") << 2 << 1000 << false;
    QTest::newRow("large write cut off") << 100 << 8000 << false;
    QTest::newRow("limit above the size") << 100 << 4000000 << true;
}

void TestXlsxFile::fileSizeLimit()
{
    QFETCH(int, samples);
    QFETCH(int, limit);
    QFETCH(bool, succeeds);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("export.xlsx"));
    const QByteArray old = "previous export, must survive a failed write";
    QVERIFY(writeBytes(path, old));
    const SampleSheet history = makeHistory(samples);
    const QByteArray archive =
        buildZipArchive(xlsxPackageEntries(kHeaders, exportWidths(), history.rows));
    // Checks that each row's limit really sits on the intended side of the archive size. The
    // 2-sample archive, for instance, must exceed 1000 bytes.
    QVERIFY2(succeeds == (archive.size() <= limit), "the limit must match the case");

    // The limit applies to the whole process, so the write runs in a child.
    const pid_t child = fork();
    // A failed fork fails the test before any limit is set.
    QVERIFY(child >= 0);
    if (child == 0) {
        // SIGXFSZ is ignored, so crossing the limit returns an error from write() instead of
        // ending the child.
        signal(SIGXFSZ, SIG_IGN); // a failing write() instead of a killed process
        // Soft and hard limits are equal, so the child cannot raise its own limit again.
        const struct rlimit cap = {rlim_t(limit), rlim_t(limit)};
        // Exit code 3 differs from both expected codes, so a failed setrlimit fails the status
        // comparison below.
        if (setrlimit(RLIMIT_FSIZE, &cap) != 0)
            _exit(3);
        // _exit ends the child without running exit handlers or flushing the stdio buffers it
        // shares with the parent.
        _exit(writeXlsxFile(path, kHeaders, exportWidths(), history.rows) ? 0 : 1);
    }
    int status = 0;
    // The parent waits for this exact child and then requires a normal exit.
    QCOMPARE(waitpid(child, &status, 0), child);
    QVERIFY2(WIFEXITED(status), "the writing child did not exit normally");
    QCOMPARE(WEXITSTATUS(status), succeeds ? 0 : 1);

    // After a refused write the earlier file must keep its old bytes. The listing check below
    // allows no second file either.
    QCOMPARE(readAll(path), succeeds ? archive : old);
    QCOMPARE(listing(dir.path()), QStringList{QStringLiteral("export.xlsx")});
}

void TestXlsxFile::independentReaders_data()
{
    QTest::addColumn<QStringList>("headers");
    QTest::newRow("chinese headers") << kHeaders;
    QTest::newRow("english headers") << kEnglishHeaders;
}

void TestXlsxFile::independentReaders()
{
    QFETCH(QStringList, headers);
    // The test is skipped, not failed, when the interpreter is absent.
    if (!QFileInfo(kPython).isExecutable())
        QSKIP("/usr/bin/python3 is missing: install python3 and python3-openpyxl "
              "(scripts/deps.sh) to open the workbook with independent readers");

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("history.xlsx"));
    // The 100 samples give the readers a sheet of 101 rows.
    const SampleSheet history = makeHistory(100);
    QVERIFY(writeXlsxFile(path, headers, exportWidths(), history.rows));

    QJsonArray expectedHeaders;
    for (const QString &header : headers)
        expectedHeaders.append(header);
    QJsonArray widths;
    for (int width : exportWidths())
        widths.append(width);
    // rowCount is 100 samples plus the header row. "AE" is the 31st column: 26 letters A–Z, then
    // AA through AE.
    const QJsonObject expected{
        {"members", QJsonArray{"xl/workbook.xml", "xl/_rels/workbook.xml.rels",
                               "xl/worksheets/sheet1.xml", "[Content_Types].xml", "_rels/.rels"}},
        {"sheet", QStringLiteral("电能数据")},
        {"headers", expectedHeaders},
        {"widths", widths},
        {"rows", history.expectedRows},
        {"rowCount", 101},
        {"lastColumn", "AE"},
    };
    const QString expectedPath = dir.filePath(QStringLiteral("expected.json"));
    QVERIFY(writeBytes(expectedPath, QJsonDocument(expected).toJson()));

    QProcess checker;
    // Merged channels put both stdout and stderr into the failure message.
    checker.setProcessChannelMode(QProcess::MergedChannels);
    // The checker script's path comes from the CHECK_XLSX_SCRIPT macro. The script gets the
    // workbook and the JSON expectation as its two arguments.
    checker.start(kPython, {QStringLiteral(CHECK_XLSX_SCRIPT), path, expectedPath});
    // The limits are 30 seconds to start and 240 seconds to finish the check.
    QVERIFY2(checker.waitForStarted(30000), qPrintable(checker.errorString()));
    QVERIFY2(checker.waitForFinished(240000), "check_xlsx.py did not finish");
    const QString output = QString::fromUtf8(checker.readAll()).trimmed();
    QCOMPARE(checker.exitStatus(), QProcess::NormalExit);
    // Exit code 77 from the script becomes a skip, carrying the script's output, rather than a
    // failure.
    if (checker.exitCode() == 77)
        QSKIP(qPrintable(QStringLiteral("openpyxl is missing for /usr/bin/python3 (install "
                                        "python3-openpyxl, see scripts/deps.sh): %1")
                             .arg(output)));
    QVERIFY2(checker.exitCode() == 0, qPrintable(output));
    // The checker's output is printed even on success.
    qInfo("%s", qPrintable(output));
}

// Runs the tests under a core application with no GUI.
QTEST_GUILESS_MAIN(TestXlsxFile)
#include "tst_xlsxfile.moc"
