// The export command through the real window: the file dialog and its default
// name, the workbook written from the polling history (read back by readers
// that share no code with the writer), failures, and the one-second guard.
#include "pollingtestsupport.h"
#include "texts/languagestate.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <signal.h>
#include <sys/resource.h>

using namespace pollingtest;

namespace {

// Remembers the text format of every message box shown.
class BoxFormats : public QObject
{
public:
    // Installing the filter on the application routes every object's events through eventFilter,
    // so boxes shown from any window are seen. Qt removes the filter when this object is
    // destroyed.
    BoxFormats() { qApp->installEventFilter(this); }
    QList<Qt::TextFormat> formats;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The format is read at Show, after the caller has set the box's text and format, so it is
        // the format the box is displayed with.
        if (event->type() == QEvent::Show)
            if (auto *box = qobject_cast<QMessageBox *>(watched))
                formats << box->textFormat();
        // Returning false lets the event go on to the box; the filter only observes.
        return false;
    }
};

// The file dialog asks before replacing a file, from inside the dialog
// driver's own answer; this answers that question with Yes.
class OverwriteConfirmer : public QObject
{
public:
    // The question is asked inside the file dialog's own modal loop, where no test code runs. A 5
    // ms timer keeps firing inside nested event loops, so it can answer from there.
    OverwriteConfirmer()
    {
        connect(&timer, &QTimer::timeout, this, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            // Only a box whose parent is a QFileDialog and that has a Yes button is answered.
            // Other boxes, such as the error box after a failed write, are left to the dialog
            // driver.
            if (box && qobject_cast<QFileDialog *>(box->parentWidget()) &&
                box->button(QMessageBox::Yes)) {
                ++confirmed;
                box->button(QMessageBox::Yes)->click();
            }
        });
        timer.start(5);
    }
    // The number of overwrite questions answered, so a test can tell whether the question was
    // asked at all.
    int confirmed = 0;

private:
    QTimer timer;
};

// Lowers this process's file-size limit while it lives; a write beyond it
// fails with EFBIG as on a full disk.
class FileSizeLimit
{
public:
    // Only the soft limit is lowered, and the hard limit is kept. The destructor writes back the
    // saved pair, so the limit lasts exactly as long as this object.
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit lowered = saved;
        lowered.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved); }

private:
    rlimit saved{};
};

// Hidden files are included and . and .. are left out, so a leftover temporary or partial file
// shows up when two listings are compared.
QStringList dirEntries(const QString &path)
{
    return QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// An unreadable or missing file yields an empty array, which compares unequal to any non-empty
// expected content.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestExport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void noDataNotice();
    void defaultNameAndCancel_data();
    void defaultNameAndCancel();
    void exportWritesWorkbook();
    void failedExport_data();
    void failedExport();
    void guardAndButtonRule();

private:
    void setEnglish(bool english);

    // Three samples polled from meters 1 and 2, shared by the export tests.
    std::unique_ptr<WindowFixture> shared;
};

void TestExport::initTestCase()
{
    // A write past the file-size limit must fail, not kill the process.
    signal(SIGXFSZ, SIG_IGN);
    // The suite starts in Chinese; the titles checked in noDataNotice and failedExport are the
    // Chinese ones.
    LanguageState::instance().setEnglish(false);
    shared.reset(new WindowFixture({"--static", "--address", "1,2"}));
    QVERIFY2(shared->connectMeter(1), qPrintable(shared->sim.lastError()));
    startPolling(*shared, 1, 2, true);
    // Waits up to 20 s for at least three samples, enough to see both meters and the return to the
    // first.
    QVERIFY(QTest::qWaitFor([this] { return shared->access.historyMaps().size() >= 3; }, 20000));
    QVERIFY(stopBetweenCycles(*shared));
    // The first three history entries alternate between the two addresses, which shows the polling
    // cycled over the whole range.
    QCOMPARE(shared->access.historyAddresses().mid(0, 3), QList<int>({1, 2, 1}));
}

void TestExport::init()
{
    // Each test counts dialogs from zero, so dialogs from an earlier test are dropped first.
    shared->dialogs.clear();
    // The guard of the previous export must be over before the next click.
    QVERIFY(QTest::qWaitFor([this] { return !shared->access.exportBusy(); }, 5000));
    // The shared history is never empty here, so the button must be enabled before each test
    // clicks it.
    QVERIFY(shared->ui()->exportButton->isEnabled());
}

void TestExport::cleanup()
{
    // Puts the language back to Chinese after each test, since later tests compare Chinese titles.
    setEnglish(false);
}

void TestExport::setEnglish(bool english)
{
    // Index 0 selects Chinese and index 1 English. The comparison checks that the combo box alone
    // updates the LanguageState singleton.
    shared->ui()->comboBoxLanguage->setCurrentIndex(english ? 1 : 0);
    QCOMPARE(LanguageState::instance().isEnglish(), english);
}

void TestExport::noDataNotice()
{
    // A second window without samples; the shared driver answers its boxes.
    MainWindow window;
    MainWindowTestAccess access(window);
    DialogDriver &dialogs = shared->dialogs;
    // The fresh window has no history, so its button starts disabled.
    QVERIFY(!access.ui()->exportButton->isEnabled());
    // The slot refuses by itself too, with a notice instead of a dialog.
    QMetaObject::invokeMethod(&window, "on_exportButton_clicked");
    QCOMPARE(dialogs.seen.size(), 1);
    QCOMPARE(dialogs.last().kind, QString("information"));
    QCOMPARE(dialogs.last().title, QString("提示"));
    QCOMPARE(dialogs.last().text, QString("没有可导出的连续读取数据"));
    // A refused export must not start the guard.
    QVERIFY(!access.exportBusy());
}

void TestExport::defaultNameAndCancel_data()
{
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("prefix");
    QTest::newRow("Chinese") << false << "导出数据"
                             << "Excel 文件 (*.xlsx)"
                             << "电能数据_";
    QTest::newRow("English") << true << "Export Data"
                             << "Excel Files (*.xlsx)"
                             << "EnergyData_";
}

void TestExport::defaultNameAndCancel()
{
    QFETCH(bool, english);
    QFETCH(QString, caption);
    QFETCH(QString, filter);
    QFETCH(QString, prefix);
    WindowFixture &f = *shared;
    setEnglish(english);
    const QStringList filesBefore = dirEntries(QDir::currentPath());
    // The name stamp has whole-second resolution, so the lower bound is moved back one second. For
    // example, a click at 12:00:00.700 yields the stamp 12:00:00, which is earlier than the click
    // itself. With the shift, the bound is 11:59:59.700 and the stamp passes.
    const QDateTime before = QDateTime::currentDateTime().addMSecs(-1000);
    // Reject cancels the dialog, like pressing Cancel.
    f.dialogs.answer(DialogDriver::Reject);
    f.ui()->exportButton->click();
    const QDateTime after = QDateTime::currentDateTime();

    // Cancelled: the dialog was the only thing shown, nothing was written.
    QCOMPARE(f.dialogs.seen.size(), 1);
    const DialogDriver::Seen dialog = f.dialogs.last();
    QCOMPARE(dialog.kind, QString("file"));
    QCOMPARE(dialog.title, caption);
    QCOMPARE(dialog.text, filter);
    QCOMPARE(dirEntries(QDir::currentPath()), filesBefore);

    // The driver records the path the dialog proposed. Only its file name part carries the default
    // name.
    const QString name = QFileInfo(dialog.value.toString()).fileName();
    // The default name is the language's prefix, eight digits of date, an underscore, six digits
    // of time, and .xlsx.
    const QRegularExpression pattern(QString("^%1(\\d{8}_\\d{6})\\.xlsx$").arg(prefix));
    const QRegularExpressionMatch match = pattern.match(name);
    QVERIFY2(match.hasMatch(), qPrintable(name));
    const QDateTime stamp = QDateTime::fromString(match.captured(1), "yyyyMMdd_HHmmss");
    QVERIFY2(stamp >= before && stamp <= after, qPrintable(match.captured(1)));
    // The guard runs after a cancelled dialog as well.
    QVERIFY(f.access.exportBusy());
}

void TestExport::exportWritesWorkbook()
{
    WindowFixture &f = *shared;
    setEnglish(true);
    // A directory name a rich-text box would swallow.
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir("a<b>&c"));
    const QString path = dir.filePath("a<b>&c/history.xlsx");
    // The history is taken before the export. It builds the expected rows and shows that exporting
    // leaves the history unchanged.
    const QList<MeasurementMap> maps = f.access.historyMaps();
    const QStringList times = f.access.historyTimes();
    const QList<int> addresses = f.access.historyAddresses();

    BoxFormats boxFormats;
    f.dialogs.answer(DialogDriver::Accept, path);
    f.ui()->exportButton->click();
    QCOMPARE(f.dialogs.seen.size(), 2);
    QCOMPARE(f.dialogs.seen[1].kind, QString("information"));
    QCOMPARE(f.dialogs.seen[1].title, QString("Success"));
    QCOMPARE(f.dialogs.seen[1].text, QString("Data exported to: %1").arg(path));
    // Exactly one box appeared during this export, and it used plain text.
    QCOMPARE(boxFormats.formats, QList<Qt::TextFormat>({Qt::PlainText}));
    QVERIFY(f.access.exportBusy());
    QCOMPARE(f.access.historyMaps(), maps);

    QStringList headers = {"Time", "Address"};
    // There are 31 column widths: 20 for the time, 8 for the address, and 12 for each of the 29
    // value columns. The 31st column is AE, which is the expected lastColumn.
    QJsonArray widths = {20, 8};
    for (int i = 0; i < 29; ++i)
        widths.append(12);
    QJsonArray rows;
    // Each expected row is the time text, the address as an integer, and each value column parsed
    // as a number from its expected display text.
    for (int i = 0; i < times.size(); ++i) {
        QJsonArray row = {times[i], addresses[i]};
        for (size_t c = 0; c < valueColumns().size(); ++c)
            row.append(expectedValueText(addresses[i], int(c)).toDouble());
        rows.append(row);
    }
    // The header texts are read from the table as shown in English, so the workbook's header row
    // must match what the user sees.
    const QStringList shownHeaders = [&] {
        QStringList list;
        for (int c = 0; c < 31; ++c)
            list << f.ui()->textEditContinuousData->horizontalHeaderItem(c)->text();
        return list;
    }();
    QCOMPARE(shownHeaders.mid(0, 2), headers);
    QCOMPARE(shownHeaders.last(), QString("Freq (Hz)"));
    // members lists the archive entries, and the sheet name stays Chinese even in English.
    // rowCount is one header row plus one row per sample.
    const QJsonObject expected{
        {"members", QJsonArray{"xl/workbook.xml", "xl/_rels/workbook.xml.rels",
                               "xl/worksheets/sheet1.xml", "[Content_Types].xml", "_rels/.rels"}},
        {"sheet", "电能数据"},
        {"headers", QJsonArray::fromStringList(shownHeaders)},
        {"widths", widths},
        {"rows", rows},
        {"rowCount", times.size() + 1},
        {"lastColumn", "AE"},
    };
    // The expected JSON goes to its own temporary directory, so the export directory holds only
    // what the export wrote.
    QTemporaryDir work;
    const QString expectedPath = work.filePath("expected.json");
    QFile json(expectedPath);
    QVERIFY(json.open(QIODevice::WriteOnly));
    json.write(QJsonDocument(expected).toJson());
    json.close();

    QProcess checker;
    // Merged output lets the checker's messages appear in the failure text.
    checker.setProcessChannelMode(QProcess::MergedChannels);
    checker.start("/usr/bin/python3", {CHECK_XLSX_SCRIPT, path, expectedPath});
    QVERIFY(checker.waitForFinished(60000));
    const QString output = QString::fromUtf8(checker.readAll());
    // Exit code 77 means the checker cannot run here; the test is then skipped with the checker's
    // own explanation.
    if (checker.exitCode() == 77)
        QSKIP(qPrintable(output));
    QVERIFY2(checker.exitStatus() == QProcess::NormalExit && checker.exitCode() == 0,
             qPrintable(output));
}

void TestExport::failedExport_data()
{
    QTest::addColumn<bool>("existing");
    QTest::newRow("directory does not exist") << false;
    QTest::newRow("disk full while replacing a file") << true;
}

void TestExport::failedExport()
{
    QFETCH(bool, existing);
    WindowFixture &f = *shared;
    QTemporaryDir dir;
    const QByteArray oldContent = "an earlier export";
    QString path;
    std::unique_ptr<FileSizeLimit> limit;
    // The old file is written before the limit is lowered, so only the export itself runs into the
    // 1024-byte limit and fails with EFBIG. SIGXFSZ is ignored in initTestCase.
    if (existing) {
        path = dir.filePath("history.xlsx");
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(oldContent);
        old.close();
        limit.reset(new FileSizeLimit(1024));
    } else {
        // The parent directory does not exist, so opening the file fails.
        path = dir.filePath("missing/history.xlsx");
    }
    // After the failure, the directory must list exactly these entries, with no partial or
    // temporary file left behind.
    const QStringList before = dirEntries(dir.path());

    // Replacing an existing file makes the file dialog ask for confirmation first. The confirmer
    // answers Yes so the export goes ahead.
    OverwriteConfirmer confirmer;
    f.dialogs.answer(DialogDriver::Accept, path);
    f.ui()->exportButton->click();
    // Restores the original limit as soon as the export returns, so nothing else in the test runs
    // under the lowered limit.
    limit.reset();

    QCOMPARE(confirmer.confirmed, existing ? 1 : 0);
    QCOMPARE(f.dialogs.last().kind, QString("critical"));
    QCOMPARE(f.dialogs.last().title, QString("错误"));
    QCOMPARE(f.dialogs.last().text, QString("无法创建文件"));
    // No information box, that is no success notice, may appear at any point in a failed export.
    for (const DialogDriver::Seen &seen : f.dialogs.seen)
        QVERIFY2(seen.kind != "information", qPrintable(seen.text));
    QCOMPARE(dirEntries(dir.path()), before);
    // The failed replacement must leave the earlier export byte for byte intact. In the other
    // case, the missing directory must not have been created.
    if (existing)
        QCOMPARE(readFile(path), oldContent);
    else
        QVERIFY(!QFileInfo::exists(QFileInfo(path).path()));
}

void TestExport::guardAndButtonRule()
{
    WindowFixture &f = *shared;
    Ui::MainWindow *ui = f.ui();
    // Counts status bar messages. Messages starting with 连续读取完成 mark completed reads while
    // polling.
    StatusLog log(f.window.statusBar());
    QTemporaryDir dir;

    // Exporting while polling: the button follows the samples again at once,
    // while the guard still swallows clicks.
    startPolling(f, 1, 1, false);
    QVERIFY(QTest::qWaitFor([&] { return f.access.historyMaps().size() >= 1; }, 10000));
    QVERIFY(ui->exportButton->isEnabled());
    f.dialogs.answer(DialogDriver::Accept, dir.filePath("first.xlsx"));
    ui->exportButton->click();
    // The file exists right after click() returns, so the export completes within the click.
    QVERIFY(QFileInfo::exists(dir.filePath("first.xlsx")));
    const int samplesAfterExport = log.countStartingWith("连续读取完成");
    // The guard lasts about a second and may already be over. Only while it runs can a directly
    // invoked slot be expected to show no dialog.
    if (f.access.exportBusy()) {
        const int dialogs = f.dialogs.seen.size();
        QMetaObject::invokeMethod(&f.window, "on_exportButton_clicked");
        QCOMPARE(f.dialogs.seen.size(), dialogs);
    }
    // A further completed read proves polling went on. The button must stay enabled during and
    // after the export.
    QVERIFY(QTest::qWaitFor(
        [&] { return log.countStartingWith("连续读取完成") > samplesAfterExport; }, 10000));
    QVERIFY(ui->exportButton->isEnabled());
    QVERIFY(stopBetweenCycles(f));
    // The next part needs the guard from the first export to be over.
    QVERIFY(QTest::qWaitFor([&] { return !f.access.exportBusy(); }, 5000));

    // Restarting within the guard empties the history; the end of the guard
    // must not enable the button for an empty history.
    QVERIFY(f.sim.command("delay-ms 1500"));
    f.dialogs.answer(DialogDriver::Accept, dir.filePath("second.xlsx"));
    ui->exportButton->click();
    // The guard starts after the second export and is still running when polling restarts.
    QVERIFY(f.access.exportBusy());
    startPolling(f, 1, 1, false);
    QVERIFY(f.access.historyMaps().isEmpty());
    QVERIFY(!ui->exportButton->isEnabled());
    QVERIFY(QTest::qWaitFor([&] { return !f.access.exportBusy(); }, 5000));
    QVERIFY(f.access.historyMaps().isEmpty());
    QVERIFY(!ui->exportButton->isEnabled());
    // Only once a new sample arrives may the button become enabled again.
    QVERIFY(QTest::qWaitFor([&] { return f.access.historyMaps().size() == 1; }, 15000));
    QVERIFY(ui->exportButton->isEnabled());
    QVERIFY(stopBetweenCycles(f));
    // Removes the delay and waits for idle, so later tests get the shared fixture in its usual
    // state.
    QVERIFY(f.sim.command("delay-ms 0"));
    QVERIFY(f.waitIdle());
}

QTEST_MAIN(TestExport)
#include "tst_export.moc"
