// The tool windows beside the main window, opened from the right-click menus
// of the real views against simulated meters: the menus themselves, the
// wiring check of a reversed CT, the trend's points per address, finding
// meters at their baud rate and through a gateway, the link statistics of a
// silent meter (what they time, Pause and Clear), and the language switch
// reaching each of them. The window's own tree stays as the form builds it.
#include "contextmenu.h"
#include "meter/samplehistory.h"
#include "modbus/framelog.h"
#include "pollingtestsupport.h"
#include "texts/languagestate.h"
#include "ui/qtcatalogue.h"
#include "ui/tools/findmeterswindow.h"
#include "ui/tools/linkstatisticswindow.h"
#include "ui/tools/trendwindow.h"
#include "ui/tools/wiringcheckwindow.h"
#include "ui/windowsettings.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSettings>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

using namespace pollingtest;

Q_DECLARE_METATYPE(WiringCheckWindow::State)

namespace {

QStringList namedWidgets(const QWidget &root)
{
    QStringList names;
    for (const QWidget *widget : root.findChildren<QWidget *>()) {
        const QString name = widget->objectName();
        if (!name.isEmpty() && !name.startsWith(QLatin1String("qt_")))
            names << name;
    }
    names.sort();
    return names;
}

QPoint middleOf(QWidget *widget)
{
    return widget->rect().center();
}

// Connects the window to meter 1 on the given line, a port or a gateway's
// URL, and waits for the reads that follow a connection.
bool connectLine(WindowFixture &f, const QString &line)
{
    f.ui()->comboBoxPort->setCurrentText(line);
    f.ui()->comboBoxBaudRate->setCurrentText(QStringLiteral("115200"));
    f.ui()->comboReadAddress->setCurrentIndex(f.ui()->comboReadAddress->findData(1));
    f.ui()->connectButton->click();
    return f.client()->isConnected() &&
           QTest::qWaitFor([&f] { return !f.access.configReadPending() && !f.client()->isBusy(); },
                           20000);
}

// The row of the statistics table for a meter address; -1 when there is none.
int statisticsRow(QTableWidget *table, int address)
{
    for (int row = 0; row < table->rowCount(); ++row)
        if (table->item(row, 0) && table->item(row, 0)->text() == QString::number(address))
            return row;
    return -1;
}

// The middle of history column `column` in the table's header.
QPoint headerPoint(QTableWidget *table, int column)
{
    QHeaderView *header = table->horizontalHeader();
    return QPoint(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                  header->height() / 2);
}

} // namespace

class TestToolWindows : public QObject
{
    Q_OBJECT

private slots:
    // Every test starts in Chinese, whatever the one before switched to.
    void init()
    {
        QSettings(SettingsOrganization, SettingsApplication).clear();
        LanguageState::instance().setEnglish(false);
    }
    void cleanup() { LanguageState::instance().setEnglish(false); }
    void windowTreeUnchanged();
    void menuEntries();
    void wiringCheckShowsReversedCt();
    void wiringCheckChainEndsUnjudged_data();
    void wiringCheckChainEndsUnjudged();
    void trendKeepsEverySample();
    void trendDrawsAShortHistoryWhole();
    void trendSaves_data();
    void trendSaves();
    void findMetersAtTheirBaudRate();
    void findMetersThroughAGateway();
    void findMetersFailureFollowsLanguage_data();
    void findMetersFailureFollowsLanguage();
    void findMetersWhileConnected_data();
    void findMetersWhileConnected();
    void qtOwnTextsFollowLanguage();
    void qtCatalogueMissing();
    void linkStatisticsCountTimeouts();
    void linkStatisticsTimeOnlyAnswers_data();
    void linkStatisticsTimeOnlyAnswers();
    void linkStatisticsPauseForgetsTheRequest();
    void languageSwitchReachesToolWindows_data();
    void languageSwitchReachesToolWindows();
};

void TestToolWindows::windowTreeUnchanged()
{
    QMainWindow formOnly;
    Ui::MainWindow form;
    form.setupUi(&formOnly);
    MainWindow window;
    MainWindowTestAccess access(window);
    QCOMPARE(namedWidgets(window), namedWidgets(formOnly));
    // A tool window is a window of its own, never a child of the main window.
    contextmenu::open(access.ui()->textEditRegularData->viewport(),
                      middleOf(access.ui()->textEditRegularData),
                      QStringLiteral("通信统计与报文…"));
    auto *link = contextmenu::topLevel<LinkStatisticsWindow>();
    QVERIFY(link);
    QVERIFY(link->isWindow());
    QVERIFY(!window.findChildren<QWidget *>().contains(link));
    QCOMPARE(namedWidgets(window), namedWidgets(formOnly));
    QVERIFY(link->testAttribute(Qt::WA_DeleteOnClose));
    // A second request brings back the same window.
    contextmenu::open(access.ui()->textEditEnergyData->viewport(),
                      middleOf(access.ui()->textEditEnergyData), QStringLiteral("通信统计与报文…"));
    QCOMPARE(contextmenu::topLevel<LinkStatisticsWindow>(), link);
    // Closed, it goes, and a request right after it (before the closed one
    // is deleted) opens a new one where the old one was left.
    link->move(123, 145);
    const QRect left = link->geometry();
    QPointer<LinkStatisticsWindow> closed(link);
    link->close();
    QPointer<ToolWindow> reopened(access.toolMenus()->openLinkStatistics());
    QVERIFY(reopened);
    QVERIFY(reopened != closed);
    QTRY_VERIFY(closed.isNull());
    QVERIFY(reopened && reopened->isVisible());
    QCOMPARE(reopened->geometry(), left);
}

void TestToolWindows::menuEntries()
{
    MainWindow window;
    MainWindowTestAccess access(window);
    window.show();
    QTextEdit *view = access.ui()->textEditRegularData;
    view->setPlainText(QStringLiteral("text"));
    QStringList standard;
    {
        QScopedPointer<QMenu> own(view->createStandardContextMenu(middleOf(view)));
        for (QAction *action : own->actions())
            standard << (action->isSeparator()
                             ? QString()
                             : (action->isEnabled() ? QString() : QStringLiteral("-")) +
                                   action->text());
    }
    QVERIFY(standard.size() > 2);
    const QStringList entries = contextmenu::open(view->viewport(), middleOf(view));
    const QStringList tools = {QString(), QStringLiteral("接线检查…"), QStringLiteral("查找仪表…"),
                               QStringLiteral("通信统计与报文…")};
    QCOMPARE(entries, standard + tools);

    // The history table's menu: the trend of the column under the pointer,
    // disabled on the time and address columns, in the current language.
    QTableWidget *table = access.ui()->textEditContinuousData;
    QHeaderView *header = table->horizontalHeader();
    QCOMPARE(contextmenu::open(header->viewport(), headerPoint(table, 0)).value(0),
             QStringLiteral("-时间 的趋势…"));
    QCOMPARE(contextmenu::open(header->viewport(), headerPoint(table, 1)).value(0),
             QStringLiteral("-地址 的趋势…"));
    access.ui()->comboBoxLanguage->setCurrentIndex(1);
    const QStringList english = contextmenu::open(header->viewport(), headerPoint(table, 5));
    QCOMPARE(english,
             (QStringList{QStringLiteral("Trend of I Avg (A)..."), QString(),
                          QStringLiteral("Wiring check..."), QStringLiteral("Find meters..."),
                          QStringLiteral("Link statistics and frames...")}));
}

void TestToolWindows::wiringCheckShowsReversedCt()
{
    WindowFixture f({"--electrical", "u=230 i=5 phi=20 fault=reversed-ct:B"});
    QVERIFY2(f.connectMeter(1), qPrintable(f.sim.lastError()));
    contextmenu::open(f.ui()->textEditRegularData->viewport(),
                      middleOf(f.ui()->textEditRegularData), QStringLiteral("接线检查…"));
    auto *check = contextmenu::topLevel<WiringCheckWindow>();
    QVERIFY(check);
    // Opened after the read that connecting made, it judges that read.
    QCOMPARE(check->state(), WiringCheckWindow::State::Judged);
    QVERIFY(!check->findChild<QLabel *>()->text().contains(QStringLiteral("尚未判断")));

    f.ui()->readDataButton->click();
    QTRY_COMPARE_WITH_TIMEOUT(check->state(), WiringCheckWindow::State::Judged, 10000);
    QCOMPARE(check->report().findings.size(), wiringCheckIds().size());
    auto *table = check->findChild<QTableWidget *>();
    QCOMPARE(table->rowCount(), wiringCheckIds().size());
    const int reversedRow = wiringCheckIds().indexOf(QStringLiteral("ct_reversed"));
    QCOMPARE(table->item(reversedRow, 1)->text(), QStringLiteral("电流互感器反向"));
    const CheckFinding &reversed = check->report().findings.at(reversedRow);
    QCOMPARE(reversed.severity, CheckSeverity::Fault);
    QCOMPARE(reversed.subjects, QStringList{QStringLiteral("B")});
    QCOMPARE(table->item(reversedRow, 0)->text(), QStringLiteral("故障"));
    QVERIFY(table->item(reversedRow, 2)->text().contains(QLatin1Char('B')));

    // The language switch reaches the open tool window.
    f.ui()->comboBoxLanguage->setCurrentIndex(1);
    QCOMPARE(check->windowTitle(), QStringLiteral("Wiring check - address 1"));
    QCOMPARE(table->item(reversedRow, 0)->text(), QStringLiteral("fault"));

    // The saved report is the command line's JSON.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("report.json"));
    f.dialogs.answer(DialogDriver::Accept, path);
    for (QPushButton *button : check->findChildren<QPushButton *>())
        if (button->text() == QLatin1String("Save report..."))
            button->click();
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QByteArray json = saved.readAll();
    QCOMPARE(QString::fromUtf8(json), checkReportJson(check->report()));
    QVERIFY(json.contains("\"id\": \"ct_reversed\"") || json.contains("\"id\":\"ct_reversed\""));

    // A chain that gets no answer says so.
    QVERIFY(f.sim.command(QStringLiteral("silent 1 on")));
    f.client()->setResponseTimeout(300);
    f.ui()->readDataButton->click();
    QTRY_COMPARE_WITH_TIMEOUT(check->state(), WiringCheckWindow::State::NoAnswer, 10000);
    QVERIFY(
        check->findChild<QLabel *>()->text().contains(QStringLiteral("the meter did not answer")));
}

void TestToolWindows::wiringCheckChainEndsUnjudged_data()
{
    QTest::addColumn<QString>("fault"); // the simulator's command
    QTest::addColumn<WiringCheckWindow::State>("state");
    QTest::addColumn<QString>("shown");
    QTest::newRow("regular block refused")
        << "exception 0x0100:2" << WiringCheckWindow::State::Refused << "仪表拒绝了读取";
    QTest::newRow("frequency refused after the power factors")
        << "exception 0x01B0:4" << WiringCheckWindow::State::Refused << "仪表拒绝了读取";
    QTest::newRow("garbled answers")
        << "bad-crc on" << WiringCheckWindow::State::NoAnswer << "仪表未应答";
}

void TestToolWindows::wiringCheckChainEndsUnjudged()
{
    // A chain of the meter that ends short of its frequency leaves the
    // earlier cycle's findings in the table, but says that this cycle was
    // not judged, and why.
    QFETCH(QString, fault);
    QFETCH(WiringCheckWindow::State, state);
    QFETCH(QString, shown);
    WindowFixture f({"--electrical", "u=230 i=5 phi=20"});
    QVERIFY2(f.connectMeter(1), qPrintable(f.sim.lastError()));
    contextmenu::open(f.ui()->textEditRegularData->viewport(),
                      middleOf(f.ui()->textEditRegularData), QStringLiteral("接线检查…"));
    auto *check = contextmenu::topLevel<WiringCheckWindow>();
    QVERIFY(check);
    auto *summary = check->findChild<QLabel *>();
    f.ui()->readDataButton->click();
    QTRY_COMPARE_WITH_TIMEOUT(check->state(), WiringCheckWindow::State::Judged, 10000);
    QVERIFY(f.waitIdle());
    const QDateTime judgedAt = check->report().time;
    QVERIFY(!summary->text().contains(shown));

    QVERIFY(f.sim.command(fault));
    f.client()->setResponseTimeout(300);
    f.ui()->readDataButton->click();
    QTRY_COMPARE_WITH_TIMEOUT(check->state(), state, 10000);
    QVERIFY(f.waitIdle());
    QVERIFY2(summary->text().contains(shown), qPrintable(summary->text()));
    QCOMPARE(check->report().time, judgedAt);
    QCOMPARE(check->report().findings.size(), wiringCheckIds().size());
    // The failure was the window's to report too (a box, accepted).
    QVERIFY(f.dialogs.waitForDialogs(1));
    // A new load range judges the kept cycle again, still as the earlier one.
    auto *loadRange = check->findChild<QLineEdit *>();
    loadRange->setText(QStringLiteral("0.5lag:1"));
    emit loadRange->editingFinished();
    QCOMPARE(check->state(), state);
    QCOMPARE(check->report().time, judgedAt);
    QVERIFY(summary->text().contains(shown));

    // The next whole chain is judged again.
    QVERIFY(f.sim.command(QStringLiteral("clear-faults")));
    f.ui()->readDataButton->click();
    QTRY_COMPARE_WITH_TIMEOUT(check->state(), WiringCheckWindow::State::Judged, 10000);
    QVERIFY(!summary->text().contains(shown));
}

void TestToolWindows::trendKeepsEverySample()
{
    WindowFixture f({"--static", "--address", "1,2,3"});
    QVERIFY2(f.connectMeter(1), qPrintable(f.sim.lastError()));
    QTableWidget *table = f.ui()->textEditContinuousData;
    contextmenu::open(table->horizontalHeader()->viewport(), headerPoint(table, 2),
                      QStringLiteral("A相电流(A) 的趋势…"));
    auto *trend = contextmenu::topLevel<TrendWindow>();
    QVERIFY(trend);
    QVERIFY(trend->store().series().isEmpty());

    const int cycles = 4;
    startPolling(f, 1, 3, true, 0.1);
    QVERIFY(QTest::qWaitFor([&f] { return f.access.history().size() >= 3 * cycles; }, 20000));
    QVERIFY(stopBetweenCycles(f));
    QVERIFY(f.waitIdle());
    const SampleHistory &history = f.access.history();
    QMap<int, int> perAddress;
    for (int i = 0; i < history.size(); ++i)
        ++perAddress[history.at(i).address];
    QCOMPARE(perAddress.keys(), QList<int>({1, 2, 3}));
    QCOMPARE(trend->store().series().keys(), perAddress.keys());
    for (auto it = perAddress.cbegin(); it != perAddress.cend(); ++it) {
        const TrendSeries &series = trend->store().series().value(it.key());
        QVERIFY(it.value() >= cycles);
        QCOMPARE(series.size(), it.value());
        QCOMPARE(series.at(0).y(), staticValue(it.key(), QStringLiteral("Phase A Current")));
    }
    trend->redraw();
    QCOMPARE(trend->drawnPoints(), history.size());

    // A trend opened now starts with what the history holds; asking again
    // for the same quantity brings back the same window.
    contextmenu::open(table->viewport(), QPoint(table->columnViewportPosition(30) + 5, 5),
                      QStringLiteral("频率(Hz) 的趋势…"));
    TrendWindow *frequency = nullptr;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *t = qobject_cast<TrendWindow *>(widget); t && t != trend)
            frequency = t;
    QVERIFY(frequency);
    int points = 0;
    for (const TrendSeries &s : frequency->store().series())
        points += s.size();
    QCOMPARE(points, history.size());
    contextmenu::open(table->horizontalHeader()->viewport(), headerPoint(table, 2),
                      QStringLiteral("A相电流(A) 的趋势…"));
    int trends = 0;
    for (QWidget *widget : QApplication::topLevelWidgets())
        trends += qobject_cast<TrendWindow *>(widget) ? 1 : 0;
    QCOMPARE(trends, 2);
}

void TestToolWindows::trendDrawsAShortHistoryWhole()
{
    // A trend opened from the history's menu starts before it has a size;
    // the points it draws of a short history are still all of them, and
    // stay so when the window is resized. The simulator's values do not
    // change, so decimation to too few pixel columns would merge them.
    WindowFixture f;
    QVERIFY2(f.connectMeter(1), qPrintable(f.sim.lastError()));
    const int samples = 8;
    startPolling(f, 1, 1, true, 0.1);
    QVERIFY(QTest::qWaitFor([&f] { return f.access.history().size() >= samples; }, 30000));
    QVERIFY(stopBetweenCycles(f));
    QVERIFY(f.waitIdle());
    const int kept = f.access.history().size();
    QTableWidget *table = f.ui()->textEditContinuousData;
    contextmenu::open(table->horizontalHeader()->viewport(), headerPoint(table, 2),
                      QStringLiteral("A相电流(A) 的趋势…"));
    auto *trend = contextmenu::topLevel<TrendWindow>();
    QVERIFY(trend);
    QTRY_COMPARE_WITH_TIMEOUT(trend->drawnPoints(), kept, 5000);
    for (const QSize &size : {QSize(520, 340), QSize(1000, 600)}) {
        const int before = trend->plotColumns();
        trend->resize(size);
        QTRY_VERIFY_WITH_TIMEOUT(trend->plotColumns() != before, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(trend->drawnPoints(), kept, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(trend->drawnColumns(), trend->plotColumns(), 5000);
    }
}

void TestToolWindows::trendSaves_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("file"); // in a temporary directory
    QTest::addColumn<bool>("written");
    QTest::newRow("png") << "保存为 PNG…"
                         << "trend.png" << true;
    QTest::newRow("csv") << "保存为 CSV…"
                         << "trend.csv" << true;
    QTest::newRow("png into a missing directory") << "保存为 PNG…"
                                                  << "missing/trend.png" << false;
    QTest::newRow("csv into a missing directory") << "保存为 CSV…"
                                                  << "missing/trend.csv" << false;
}

void TestToolWindows::trendSaves()
{
    // A file that could not be written says so in a box; one that was, not.
    QFETCH(QString, button);
    QFETCH(QString, file);
    QFETCH(bool, written);
    WindowFixture f;
    QTableWidget *table = f.ui()->textEditContinuousData;
    contextmenu::open(table->horizontalHeader()->viewport(), headerPoint(table, 2),
                      QStringLiteral("A相电流(A) 的趋势…"));
    auto *trend = contextmenu::topLevel<TrendWindow>();
    QVERIFY(trend);
    QTemporaryDir dir;
    const QString path = dir.filePath(file);
    f.dialogs.answer(DialogDriver::Accept, path);
    QPushButton *save = nullptr;
    for (QPushButton *candidate : trend->findChildren<QPushButton *>())
        if (candidate->text() == button)
            save = candidate;
    QVERIFY(save);
    save->click();
    QCOMPARE(QFileInfo(path).size() > 0, written);
    QCOMPARE(f.dialogs.seen.size(), written ? 1 : 2);
    QCOMPARE(f.dialogs.seen.first().kind, QStringLiteral("file"));
    if (!written) {
        // The file dialog may hand back the missing directory under a path
        // of its own; the box names the file it was given.
        const QString text = f.dialogs.last().text;
        QCOMPARE(f.dialogs.last().kind, QStringLiteral("warning"));
        QVERIFY2(text.startsWith(QStringLiteral("无法写入文件 /")) && text.endsWith(file),
                 qPrintable(text));
    }
}

void TestToolWindows::findMetersAtTheirBaudRate()
{
    WindowFixture f({"--static", "--address", "1,2,3", "--line-baud", "19200"});
    QVERIFY(f.sim.start());
    f.ui()->comboBoxPort->setCurrentText(f.sim.portPath());
    contextmenu::open(f.ui()->textEditEnergyData->viewport(), middleOf(f.ui()->textEditEnergyData),
                      QStringLiteral("查找仪表…"));
    auto *find = contextmenu::topLevel<FindMetersWindow>();
    QVERIFY(find);
    find->firstAddressBox()->setValue(1);
    find->lastAddressBox()->setValue(5);
    QStringList rates;
    for (QCheckBox *check : find->baudChecks()) {
        rates << check->text();
        check->setChecked(check->text() == QLatin1String("9600") ||
                          check->text() == QLatin1String("19200"));
    }
    QCOMPARE(rates, (QStringList{"9600", "19200", "38400", "57600", "115200"}));
    QVERIFY(find->startButton()->isEnabled());
    find->startButton()->click();
    QVERIFY(find->isScanning());
    QTRY_VERIFY_WITH_TIMEOUT(!find->isScanning(), 20000);
    QTableWidget *results = find->resultTable();
    QCOMPARE(results->rowCount(), 3);
    for (int row = 0; row < 3; ++row) {
        QCOMPARE(results->item(row, 0)->text(), QString::number(row + 1));
        QCOMPARE(results->item(row, 1)->text(), QStringLiteral("19200"));
        QVERIFY(results->item(row, 2)->text() != QLatin1String("?"));
    }
    // No address outside the range, and never the broadcast, was probed.
    for (const QByteArray &frame : f.sim.receivedFrames())
        QVERIFY(quint8(frame.at(0)) >= 1 && quint8(frame.at(0)) <= 5);

    // A double click fills the communication group.
    QCOMPARE(f.ui()->comboBoxBaudRate->currentText(), QStringLiteral("9600"));
    const QRect cell = results->visualItemRect(results->item(2, 0));
    QTest::mouseClick(results->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    QTest::mouseDClick(results->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    QCOMPARE(f.ui()->comboBoxBaudRate->currentText(), QStringLiteral("19200"));
    QCOMPARE(f.ui()->comboReadAddress->currentData().toInt(), 3);

    // With those, the window connects to meter 3; a scan then waits for a disconnection.
    QVERIFY(f.connectMeter(3) || f.client()->isConnected());
    QVERIFY(!find->startButton()->isEnabled());
    QVERIFY(find->findChild<QLabel *>(QString(), Qt::FindDirectChildrenOnly));
    f.ui()->disconnectButton->click();
    QVERIFY(find->startButton()->isEnabled());
}

void TestToolWindows::findMetersThroughAGateway()
{
    WindowFixture f({"--static", "--address", "1,2,3", "--tcp", "0"});
    QVERIFY(f.sim.start());
    f.ui()->comboBoxPort->setCurrentText(f.sim.tcpUrl());
    contextmenu::open(f.ui()->textEditEnergyData->viewport(), middleOf(f.ui()->textEditEnergyData),
                      QStringLiteral("查找仪表…"));
    auto *find = contextmenu::topLevel<FindMetersWindow>();
    QVERIFY(find);
    find->firstAddressBox()->setValue(1);
    find->lastAddressBox()->setValue(4);
    // Whatever the rates ticked, a gateway's line is tried once, at its own
    // speed.
    for (QCheckBox *check : find->baudChecks())
        check->setChecked(true);
    find->startButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(!find->isScanning(), 20000);
    QTableWidget *results = find->resultTable();
    QCOMPARE(results->rowCount(), 3);
    for (int row = 0; row < 3; ++row) {
        QCOMPARE(results->item(row, 0)->text(), QString::number(row + 1));
        QCOMPARE(results->item(row, 1)->text(), QStringLiteral("-"));
        QCOMPARE(results->item(row, 2)->text(), QStringLiteral("TM8215C"));
    }
    // Each address was probed once: one pass, not one per rate.
    int probes = 0;
    for (const QByteArray &frame : f.sim.receivedFrames())
        probes += frame.size() == 12 && frame.mid(7) == QByteArray::fromHex("03092a0001");
    QCOMPARE(probes, 4);

    // While a long scan runs the window does not connect to the same bus
    // (two masters would talk over each other): Connect waits for the scan,
    // which Cancel ends.
    find->lastAddressBox()->setValue(247);
    find->startButton()->click();
    QVERIFY(find->isScanning());
    QVERIFY(!f.ui()->connectButton->isEnabled());
    QVERIFY(!f.connectMeter(1));
    QVERIFY(find->isScanning());
    find->cancelButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(!find->isScanning(), 5000);
    QVERIFY(f.connectMeter(1));
    QVERIFY(!find->startButton()->isEnabled());
}

void TestToolWindows::findMetersFailureFollowsLanguage_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("chinese"); // how the status starts in each language
    QTest::addColumn<QString>("english");
    QTest::newRow("serial port missing") << "/dev/tm8215c-no-such-port"
                                         << "无法打开串口 /dev/tm8215c-no-such-port"
                                         << "cannot open serial port /dev/tm8215c-no-such-port";
    QTest::newRow("gateway address malformed") << "tcp://:502"
                                               << "网关地址无效：tcp://:502（缺少主机）"
                                               << "Invalid gateway address: tcp://:502 (no host)";
    // The socket's reason is Qt's own text.
    QTest::newRow("gateway refuses") << "tcp://127.0.0.1:1"
                                     << "无法连接网关："
                                     << "Cannot connect to the gateway: ";
}

void TestToolWindows::findMetersFailureFollowsLanguage()
{
    // A scan that could not open its line says why, in the language shown.
    QFETCH(QString, port);
    QFETCH(QString, chinese);
    QFETCH(QString, english);
    WindowFixture f;
    f.ui()->comboBoxPort->setCurrentText(port);
    contextmenu::open(f.ui()->textEditEnergyData->viewport(), middleOf(f.ui()->textEditEnergyData),
                      QStringLiteral("查找仪表…"));
    auto *find = contextmenu::topLevel<FindMetersWindow>();
    QVERIFY(find);
    find->lastAddressBox()->setValue(2);
    find->startButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(!find->isScanning(), 20000);
    QLabel *status = find->statusLabel();
    QVERIFY2(status->text().startsWith(chinese), qPrintable(status->text()));
    f.ui()->comboBoxLanguage->setCurrentIndex(1);
    QVERIFY2(status->text().startsWith(english), qPrintable(status->text()));
    f.ui()->comboBoxLanguage->setCurrentIndex(0);
    QVERIFY2(status->text().startsWith(chinese), qPrintable(status->text()));
}

void TestToolWindows::findMetersWhileConnected_data()
{
    // How the scan gives the line back.
    QTest::addColumn<QString>("end");
    QTest::newRow("scan ends") << "ends";
    QTest::newRow("scan cancelled") << "cancel";
    QTest::newRow("window closed") << "close";
}

void TestToolWindows::findMetersWhileConnected()
{
    // Connected, the window offers the main window's Disconnect; while its
    // scan holds the line the main window's Connect waits, saying why, in
    // either language.
    QFETCH(QString, end);
    WindowFixture f;
    QVERIFY2(f.connectMeter(1), qPrintable(f.sim.lastError()));
    contextmenu::open(f.ui()->textEditEnergyData->viewport(), middleOf(f.ui()->textEditEnergyData),
                      QStringLiteral("查找仪表…"));
    QPointer<FindMetersWindow> find = contextmenu::topLevel<FindMetersWindow>();
    QVERIFY(find);
    QVERIFY(!find->startButton()->isEnabled());
    QCOMPARE(find->statusLabel()->text(), QStringLiteral("已连接：请先断开设备再查找仪表"));
    QPushButton *disconnect = find->disconnectWindowButton();
    QVERIFY(disconnect->isVisible());
    QCOMPARE(disconnect->text(), QStringLiteral("断开设备"));
    disconnect->click();
    QVERIFY(!f.client()->isConnected());
    QCOMPARE(f.status(), QStringLiteral("设备已断开"));
    QVERIFY(f.ui()->connectButton->isEnabled());
    QVERIFY(!f.ui()->disconnectButton->isEnabled());
    QVERIFY(!disconnect->isVisible());
    QVERIFY(find->startButton()->isEnabled());

    // The simulated meter answers at 115200 baud; the other addresses are
    // waited for in turn, long enough for what follows.
    for (QCheckBox *check : find->baudChecks())
        check->setChecked(check->text() == QLatin1String("115200"));
    find->lastAddressBox()->setValue(end == QLatin1String("ends") ? 2 : 247);
    find->startButton()->click();
    QVERIFY(find->isScanning());
    const QString held = QStringLiteral("查找仪表正在使用此线路：查找结束或取消后才能连接");
    QVERIFY(!f.ui()->connectButton->isEnabled());
    QCOMPARE(f.status(), held);
    f.ui()->connectButton->click();
    QVERIFY(!f.client()->isConnected());
    if (end != QLatin1String("ends")) {
        // The language switch keeps both, in the other language.
        f.ui()->comboBoxLanguage->setCurrentIndex(1);
        QVERIFY(!f.ui()->connectButton->isEnabled());
        QCOMPARE(f.status(), QStringLiteral("Find meters is using the line: connect once the "
                                            "scan has ended or been cancelled."));
        f.ui()->comboBoxLanguage->setCurrentIndex(0);
        QVERIFY(!f.ui()->connectButton->isEnabled());
        QCOMPARE(f.status(), held);
        QVERIFY(find->isScanning());
    }

    if (end == QLatin1String("cancel"))
        find->cancelButton()->click();
    else if (end == QLatin1String("close"))
        find->close();
    QTRY_VERIFY_WITH_TIMEOUT(f.ui()->connectButton->isEnabled(), 20000);
    if (end == QLatin1String("close"))
        QTRY_VERIFY(find.isNull());
    else
        QVERIFY(!find->isScanning());
    QCOMPARE(f.status(), QStringLiteral("就绪"));
    QVERIFY2(f.connectMeter(1), qPrintable(f.status()));
}

void TestToolWindows::qtOwnTextsFollowLanguage()
{
    // Qt's own texts, a view's standard menu entries and dialog buttons, are
    // in the interface's language, and an open dialog's follow the switch.
    WindowFixture f;
    QTextEdit *view = f.ui()->textEditRegularData;
    view->setPlainText(QStringLiteral("text"));
    QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QMessageBox question(QMessageBox::Question, QString(), QString(),
                         QMessageBox::Yes | QMessageBox::No);
    // Copy (disabled: nothing is selected) and Select All, without their
    // shortcuts; then the buttons.
    const auto shown = [&] {
        const QStringList entries = contextmenu::open(view->viewport(), middleOf(view));
        return QStringList{entries.value(0).section(QLatin1Char('\t'), 0, 0),
                           entries.value(2).section(QLatin1Char('\t'), 0, 0),
                           buttons.button(QDialogButtonBox::Cancel)->text(),
                           question.button(QMessageBox::Yes)->text()};
    };
    const QStringList chinese = {"-复制(&C)", "全选", "取消", "是(&Y)"};
    const QStringList english = {"-&Copy", "Select All", "Cancel", "&Yes"};
    QCOMPARE(shown(), chinese);
    f.ui()->comboBoxLanguage->setCurrentIndex(1);
    QTRY_COMPARE(shown(), english);
    f.ui()->comboBoxLanguage->setCurrentIndex(0);
    QTRY_COMPARE(shown(), chinese);
}

void TestToolWindows::qtCatalogueMissing()
{
    // Without Qt's catalogue file Qt's texts just stay English, in either
    // language and after any number of switches.
    QtCatalogue::forProcess().follow(true);
    QTemporaryDir empty;
    QtCatalogue catalogue(empty.path());
    QDialogButtonBox buttons(QDialogButtonBox::Cancel);
    for (bool english : {false, true, false}) {
        catalogue.follow(english);
        QVERIFY(!catalogue.isInstalled());
        QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Cancel"));
        QDialogButtonBox opened(QDialogButtonBox::Cancel);
        QCOMPARE(opened.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Cancel"));
    }
    // The real one installs and removes.
    QtCatalogue::forProcess().follow(false);
    QVERIFY(QtCatalogue::forProcess().isInstalled());
    QTRY_COMPARE(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
    QtCatalogue::forProcess().follow(true);
    QVERIFY(!QtCatalogue::forProcess().isInstalled());
    QTRY_COMPARE(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Cancel"));
}

void TestToolWindows::linkStatisticsCountTimeouts()
{
    WindowFixture f({"--static", "--address", "1,2,3"});
    QVERIFY2(f.connectMeter(1), qPrintable(f.sim.lastError()));
    contextmenu::open(f.ui()->textEditRegularData->viewport(),
                      middleOf(f.ui()->textEditRegularData), QStringLiteral("通信统计与报文…"));
    auto *link = contextmenu::topLevel<LinkStatisticsWindow>();
    QVERIFY(link);
    QCOMPARE(link->frames().rowCount(), 0);

    QVERIFY(f.sim.command(QStringLiteral("silent 2 on")));
    f.client()->setResponseTimeout(300);
    startPolling(f, 1, 3, true, 0.1);
    QVERIFY(QTest::qWaitFor([&f] { return f.client()->statistics().forAddress(2).timeouts >= 1; },
                            20000));
    QVERIFY(stopBetweenCycles(f));
    QVERIFY(f.waitIdle());
    QTest::qWait(400);

    QTableWidget *table = link->statisticsTable();
    const QMap<int, AddressStatistics> &stats = f.client()->statistics().perAddress();
    QCOMPARE(table->rowCount(), stats.size());
    for (int row = 0; row < table->rowCount(); ++row) {
        const int address = table->item(row, 0)->text().toInt();
        const AddressStatistics &s = stats[address];
        QCOMPARE(table->item(row, 1)->text(), QString::number(s.requests));
        QCOMPARE(table->item(row, 2)->text(), QString::number(s.answers));
        QCOMPARE(table->item(row, 3)->text(), QString::number(s.timeouts));
        QCOMPARE(s.timeouts > 0, address == 2);
        // Round trips show only where answers came back.
        QCOMPARE(table->item(row, 7)->text() == QLatin1String("-"), address == 2);
    }

    // The frames seen are those the meters saw, told in words.
    const FrameLog &frames = link->frames();
    QVERIFY(frames.rowCount() > 0);
    int requestsTo2 = 0;
    for (int row = 0; row < frames.rowCount(); ++row) {
        const LoggedFrame &frame = frames.frame(row);
        if (frame.sent && quint8(frame.bytes.at(0)) == 2) {
            ++requestsTo2;
            QVERIFY(frames.data(frames.index(row, FrameLog::MeaningColumn))
                        .toString()
                        .startsWith(QStringLiteral("地址 2，读寄存器 0x0100")));
        }
        QVERIFY(frame.sent || quint8(frame.bytes.at(0)) != 2);
    }
    QCOMPARE(quint64(requestsTo2), stats[2].requests);

    // Paused, it takes no frames.
    for (QPushButton *button : link->findChildren<QPushButton *>())
        if (button->text() == QStringLiteral("暂停"))
            button->click();
    const int before = frames.rowCount();
    f.ui()->readDataButton->click();
    QVERIFY(f.waitIdle());
    QCOMPARE(frames.rowCount(), before);

    // Cleared, everything the window shows goes, the counters too; the
    // client's own figures, which the command line and the exporter report,
    // stay.
    const AddressStatistics clientTotal = f.client()->statistics().total();
    for (QPushButton *button : link->findChildren<QPushButton *>())
        if (button->text() == QStringLiteral("清空"))
            button->click();
    QCOMPARE(frames.rowCount(), 0);
    QCOMPARE(table->rowCount(), 0);
    QCOMPARE(f.client()->statistics().total().requests, clientTotal.requests);
    QCOMPARE(f.client()->statistics().total().timeouts, clientTotal.timeouts);

    // Counted again from there, paused or not: one regular read of meter 1
    // is three requests.
    f.ui()->readDataButton->click();
    QVERIFY(f.waitIdle());
    QTRY_COMPARE_WITH_TIMEOUT(table->rowCount(), 1, 5000);
    QCOMPARE(table->item(0, 0)->text(), QStringLiteral("1"));
    QCOMPARE(table->item(0, 1)->text(), QStringLiteral("3"));
    QCOMPARE(table->item(0, 2)->text(), QStringLiteral("3"));
    QCOMPARE(table->item(0, 3)->text(), QStringLiteral("0"));
    QCOMPARE(f.client()->statistics().total().requests, clientTotal.requests + 3);
}

void TestToolWindows::linkStatisticsTimeOnlyAnswers_data()
{
    QTest::addColumn<bool>("gateway"); // through the simulator's Modbus TCP side
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("timed"); // a last answer and a round trip show
    QTest::newRow("gateway: the meter did not answer (0x0B)")
        << true << "exception 0x0923:11" << false;
    QTest::newRow("gateway: no path to the meter (0x0A)") << true << "exception 0x0923:10" << false;
    QTest::newRow("gateway: the meter's own exception") << true << "exception 0x0923:2" << true;
    QTest::newRow("gateway: the meter's values") << true << "clear-faults" << true;
    QTest::newRow("serial: the meter's own exception") << false << "exception 0x0923:2" << true;
    // On the meter's own line, a gateway's code is the meter's answer.
    QTest::newRow("serial: the meter's exception 0x0B") << false << "exception 0x0923:11" << true;
    QTest::newRow("serial: corrupted answer") << false << "bad-crc on" << false;
    QTest::newRow("serial: no answer") << false << "silent 1 on" << false;
}

void TestToolWindows::linkStatisticsTimeOnlyAnswers()
{
    QFETCH(bool, gateway);
    QFETCH(QString, fault);
    QFETCH(bool, timed);
    WindowFixture f({"--static", "--tcp", "0"});
    QVERIFY2(f.sim.start(), qPrintable(f.sim.lastError()));
    QVERIFY(connectLine(f, gateway ? f.sim.tcpUrl() : f.sim.portPath()));
    QCOMPARE(f.client()->isNetworkLink(), gateway);
    contextmenu::open(f.ui()->textEditRegularData->viewport(),
                      middleOf(f.ui()->textEditRegularData), QStringLiteral("通信统计与报文…"));
    auto *link = contextmenu::topLevel<LinkStatisticsWindow>();
    QVERIFY(link);

    QVERIFY2(f.sim.command(fault), qPrintable(f.sim.lastError()));
    f.client()->setResponseTimeout(300);
    const quint64 before = f.client()->statistics().forAddress(1).requests;
    f.ui()->readRatioButton->click();
    QVERIFY(f.waitIdle());
    QCOMPARE(f.client()->statistics().forAddress(1).requests, before + 1);

    // The window's figures for meter 1 are those of this one read.
    QTableWidget *table = link->statisticsTable();
    QTRY_VERIFY_WITH_TIMEOUT(statisticsRow(table, 1) >= 0 &&
                                 table->item(statisticsRow(table, 1), 1)->text() ==
                                     QString::number(before + 1),
                             5000);
    const int row = statisticsRow(table, 1);
    QCOMPARE(table->item(row, 6)->text() != QLatin1String("-"), timed);
    QCOMPARE(table->item(row, 7)->text() != QLatin1String("-"), timed);
    QCOMPARE(std::isnan(link->frames().medianRoundTripMs(1)), !timed);
}

void TestToolWindows::linkStatisticsPauseForgetsTheRequest()
{
    WindowFixture f;
    QVERIFY2(f.connectMeter(1), qPrintable(f.sim.lastError()));
    contextmenu::open(f.ui()->textEditRegularData->viewport(),
                      middleOf(f.ui()->textEditRegularData), QStringLiteral("通信统计与报文…"));
    auto *link = contextmenu::topLevel<LinkStatisticsWindow>();
    QVERIFY(link);
    const FrameLog &frames = link->frames();
    QPushButton *pause = nullptr;
    for (QPushButton *button : link->findChildren<QPushButton *>())
        if (button->text() == QStringLiteral("暂停"))
            pause = button;
    QVERIFY(pause);
    QVERIFY(f.sim.command(QStringLiteral("delay-ms 100")));
    f.client()->setResponseTimeout(1500);
    // Pause is pressed (again) right after the next requests went out, long
    // before their answers come.
    int toggles = 0;
    connect(f.client(), &ModbusRtuClient::frameSeen, link, [&toggles, pause](bool sent) {
        if (sent && toggles > 0) {
            --toggles;
            QMetaObject::invokeMethod(pause, &QPushButton::click, Qt::QueuedConnection);
        }
    });

    // Paused while one read is on the line, resumed while the next one is:
    // the window saw the first request and the second answer, which are not
    // a round trip.
    toggles = 2;
    f.ui()->readRatioButton->click();
    QTRY_VERIFY_WITH_TIMEOUT(pause->isChecked(), 5000);
    QVERIFY(f.waitIdle());
    f.ui()->readRatioButton->click();
    QTRY_VERIFY_WITH_TIMEOUT(!pause->isChecked(), 5000);
    QVERIFY(f.waitIdle());
    QTRY_COMPARE_WITH_TIMEOUT(frames.rowCount(), 2, 5000);
    QVERIFY(frames.frame(0).sent);
    QVERIFY(!frames.frame(1).sent);
    QVERIFY(std::isnan(frames.medianRoundTripMs(1)));
    QVERIFY(!frames.lastAnswer(1).isValid());

    // Paused while a read is on the line, which never ends: the port is
    // closed under it. Connected again, the window resumes as the first read
    // goes out; its answer is not timed from the read that went with the
    // port. The read after it gets no answer, so no round trip is timed.
    QVERIFY(f.sim.command(QStringLiteral("silent-register 0x0180")));
    toggles = 1;
    f.ui()->readRatioButton->click();
    QTRY_VERIFY_WITH_TIMEOUT(pause->isChecked(), 5000);
    QVERIFY(f.client()->isBusy());
    f.ui()->disconnectButton->click();
    toggles = 1;
    f.ui()->connectButton->click();
    QTRY_VERIFY_WITH_TIMEOUT(!pause->isChecked(), 10000);
    QVERIFY(QTest::qWaitFor(
        [&f] {
            return f.client()->statistics().forAddress(1).timeouts > 0 && !f.client()->isBusy();
        },
        20000));
    // The read that went with the port, the answer after resuming, the read of
    // the silent block.
    QTRY_COMPARE_WITH_TIMEOUT(frames.rowCount(), 5, 5000);
    QVERIFY(std::isnan(frames.medianRoundTripMs(1)));
    QVERIFY(!frames.lastAnswer(1).isValid());

    // Taking frames all along, a read is timed.
    QVERIFY(f.sim.command(QStringLiteral("silent-register clear")));
    f.ui()->readRatioButton->click();
    QVERIFY(f.waitIdle());
    QTRY_VERIFY_WITH_TIMEOUT(!std::isnan(frames.medianRoundTripMs(1)), 5000);
    QVERIFY(frames.medianRoundTripMs(1) >= 100);
    QVERIFY(frames.lastAnswer(1).isValid());
}

void TestToolWindows::languageSwitchReachesToolWindows_data()
{
    // Each window is opened from its menu: the regular view's, or the history
    // header's over the column of the quantity.
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QStringList>("chinese"); // the title, then a button
    QTest::addColumn<QStringList>("english");
    QTest::newRow("wiring check") << "接线检查…" << QStringList{"接线检查 - 地址 1", "复制报告"}
                                  << QStringList{"Wiring check - address 1", "Copy report"};
    QTest::newRow("trend") << "A相电流(A) 的趋势…"
                           << QStringList{"A相电流(A) 的趋势", "保存为 PNG…"}
                           << QStringList{"Trend of IA (A)", "Save as PNG..."};
    QTest::newRow("find meters") << "查找仪表…" << QStringList{"查找仪表", "开始查找"}
                                 << QStringList{"Find meters", "Start"};
    QTest::newRow("link statistics") << "通信统计与报文…" << QStringList{"通信统计与报文", "清空"}
                                     << QStringList{"Link statistics and frames", "Clear"};
}

void TestToolWindows::languageSwitchReachesToolWindows()
{
    QFETCH(QString, entry);
    QFETCH(QStringList, chinese);
    QFETCH(QStringList, english);
    WindowFixture f;
    QTableWidget *table = f.ui()->textEditContinuousData;
    if (entry.endsWith(QStringLiteral(" 的趋势…")))
        contextmenu::open(table->horizontalHeader()->viewport(), headerPoint(table, 2), entry);
    else
        contextmenu::open(f.ui()->textEditRegularData->viewport(),
                          middleOf(f.ui()->textEditRegularData), entry);
    auto *tool = contextmenu::topLevel<ToolWindow>();
    QVERIFY(tool);
    const auto texts = [tool] {
        QStringList buttons;
        for (const QPushButton *button : tool->findChildren<QPushButton *>())
            buttons << button->text();
        return buttons;
    };
    QCOMPARE(tool->windowTitle(), chinese.at(0));
    QVERIFY2(texts().contains(chinese.at(1)), qPrintable(texts().join(" | ")));

    f.ui()->comboBoxLanguage->setCurrentIndex(1);
    QCOMPARE(tool->windowTitle(), english.at(0));
    QVERIFY2(texts().contains(english.at(1)), qPrintable(texts().join(" | ")));
    QVERIFY(!texts().contains(chinese.at(1)));

    f.ui()->comboBoxLanguage->setCurrentIndex(0);
    QCOMPARE(tool->windowTitle(), chinese.at(0));
    QVERIFY2(texts().contains(chinese.at(1)), qPrintable(texts().join(" | ")));
}

QTEST_MAIN(TestToolWindows)
#include "tst_toolwindows.moc"
