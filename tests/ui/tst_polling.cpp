// Continuous polling through the real window against simulated meters: start
// checks, the cyclic walk through a range, the 100-sample history and its
// table, stop and restart, failures while polling, and the integrity of the
// samples when other requests share the line.
#include "pollingtestsupport.h"
#include "texts/languagestate.h"

#include <QHeaderView>
#include <QLabel>
#include <QtTest>

#include <memory>

using namespace pollingtest;

class TestPolling : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void historyTableSetup();
    void startRefused_data();
    void startRefused();
    void intervalConversion_data();
    void intervalConversion();
    void cyclicRangeSkipsSilentAddress();
    void historyKeepsLast100_data();
    void historyKeepsLast100();
    void stopAndRestart();
    void errorStopsPolling_data();
    void errorStopsPolling();
    void unusedRangeDoesNotBlockOneMeter();
    void firstCycleStartsWhenLineFrees();
    // The tests below run their own windows.
    void startRefusedWhenNotConnected();
    void integrity_data();
    void integrity();

private:
    // Only one window at a time: every dialog driver answers every dialog.
    void releaseSharedWindow() { shared.reset(); }

    // Three static meters on one line, shared by the tests that leave the
    // line as they found it.
    std::unique_ptr<WindowFixture> shared;
};

void TestPolling::initTestCase()
{
    LanguageState::instance().setEnglish(false);
    shared.reset(new WindowFixture({"--static", "--address", "1,2,3"}));
    QVERIFY2(shared->connectMeter(1), qPrintable(shared->sim.lastError()));
}

void TestPolling::init()
{
    if (shared)
        shared->dialogs.clear();
}

void TestPolling::cleanup()
{
    if (!shared)
        return;
    if (shared->access.continuousRunning())
        QVERIFY(stopBetweenCycles(*shared));
    QVERIFY(shared->waitIdle(10000));
    QVERIFY(shared->sim.command("clear-faults"));
    shared->sim.clearFrameLog();
}

void TestPolling::historyTableSetup()
{
    MainWindow window;
    MainWindowTestAccess access(window);
    QTableWidget *table = access.ui()->textEditContinuousData;
    QCOMPARE(table->columnCount(), 31);
    QCOMPARE(table->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(table->selectionBehavior(), QAbstractItemView::SelectRows);
    QVERIFY(table->alternatingRowColors());
    QCOMPARE(table->horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    QCOMPARE(table->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    QVERIFY(table->verticalHeader()->isHidden());
    // Wider when the time stamp needs it in the font in use (tst_windowwidths).
    QVERIFY(table->columnWidth(0) >= 140);
    QCOMPARE(table->columnWidth(1), 70);
    for (int column = 2; column < 31; ++column)
        QCOMPARE(table->columnWidth(column), 95);
    QCOMPARE(table->styleSheet(),
             QString("QHeaderView::section {    background-color: #4CAF50;    color: white;    "
                     "padding: 4px;    border: 1px solid #ddd;    font-weight: bold;}"
                     "QTableWidget {    gridline-color: #ddd;}"
                     "QTableWidget::item {    padding: 2px;}"
                     "QTableWidget::item:selected {    background-color: #e8f4f8;}"));
    QCOMPARE(table->horizontalHeaderItem(0)->text(), QString("时间"));
    QCOMPARE(table->horizontalHeaderItem(30)->text(), QString("频率(Hz)"));
    QCOMPARE(table->rowCount(), 0);
}

void TestPolling::startRefusedWhenNotConnected()
{
    releaseSharedWindow();
    WindowFixture f;
    // The rule keeps Start disabled while disconnected; the slot refuses too.
    QVERIFY(!f.ui()->startContinuousButton->isEnabled());
    QMetaObject::invokeMethod(&f.window, "on_startContinuousButton_clicked");
    QVERIFY(f.dialogs.waitForDialogs(1));
    QCOMPARE(f.dialogs.last().kind, QString("warning"));
    QCOMPARE(f.dialogs.last().title, QString("警告"));
    QCOMPARE(f.dialogs.last().text, QString("请先连接设备"));
    QVERIFY(!f.access.continuousRunning());
}

void TestPolling::startRefused_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<bool>("cyclic");
    QTest::addColumn<QString>("warning");
    const QString order = "起始地址必须小于等于结束地址";
    const QString range = "设备地址必须在 1-247 之间";
    QTest::newRow("start after end") << 10 << 9 << true << order;
    QTest::newRow("start after end, one meter") << 10 << 9 << false << order;
    QTest::newRow("end beyond 247") << 1 << 248 << true << range;
    QTest::newRow("start beyond 247") << 250 << 255 << true << range;
    // The order is checked before the range it may lie in.
    QTest::newRow("start after end, both beyond 247") << 250 << 249 << true << order;
}

void TestPolling::startRefused()
{
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(bool, cyclic);
    QFETCH(QString, warning);
    WindowFixture &f = *shared;
    // The history of earlier tests survives a refusal.
    const int samplesBefore = f.access.historyMaps().size();
    const QString statusBefore = f.status();
    startPolling(f, start, end, cyclic);
    QVERIFY(f.dialogs.waitForDialogs(1));
    QCOMPARE(f.dialogs.seen.size(), 1);
    QCOMPARE(f.dialogs.last().kind, QString("warning"));
    QCOMPARE(f.dialogs.last().title, QString("警告"));
    QCOMPARE(f.dialogs.last().text, warning);
    QVERIFY(!f.access.continuousRunning());
    // Nothing was queued: a request would be on the client's queue at once.
    QVERIFY(!f.client()->isBusy());
    QCOMPARE(f.access.historyMaps().size(), samplesBefore);
    QCOMPARE(f.status(), statusBefore);
    QVERIFY(f.ui()->startContinuousButton->isEnabled());
}

void TestPolling::intervalConversion_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<int>("expectedMs");
    QTest::addColumn<QString>("shown");
    QTest::newRow("0.1 s") << 0.1 << 100 << "0.1";
    QTest::newRow("2.5 s") << 2.5 << 2500 << "2.5";
    // 2.01 times 1000 gives 2009.9999...; the pause must not lose a millisecond.
    QTest::newRow("2.01 s") << 2.01 << 2010 << "2.01";
    QTest::newRow("1 s") << 1.0 << 1000 << "1";
    QTest::newRow("3600 s") << 3600.0 << 3600000 << "3600";
}

void TestPolling::intervalConversion()
{
    QFETCH(double, seconds);
    QFETCH(int, expectedMs);
    QFETCH(QString, shown);
    WindowFixture &f = *shared;
    StatusLog log(f.window.statusBar());
    startPolling(f, 1, 1, false, seconds);
    QVERIFY(f.access.continuousRunning());
    QCOMPARE(f.access.intervalMs(), expectedMs);
    QCOMPARE(log.texts.value(0), QString("开始连续读取，间隔 %1 秒").arg(shown));
    // The first step does not wait for the timer.
    QCOMPARE(log.texts.value(1), QString("连续读取中... 第 1 次采集（地址：1）"));
    QVERIFY(f.client()->isBusy());
    QVERIFY(QTest::qWaitFor([&] { return f.access.historyMaps().size() == 1; }, 10000));
    QCOMPARE(log.texts.value(2), QString("连续读取完成 - 第 1 次"));
    QCOMPARE(f.access.continuousTimer()->interval(), expectedMs);
    QVERIFY(f.access.continuousTimer()->isActive());
}

void TestPolling::cyclicRangeSkipsSilentAddress()
{
    // Meters 1 to 3 are on the line; address 4 is nobody's.
    WindowFixture &f = *shared;
    StatusLog log(f.window.statusBar());
    startPolling(f, 2, 4, true);
    QVERIFY(QTest::qWaitFor([&] { return f.access.historyMaps().size() >= 3; }, 20000));
    QVERIFY(stopBetweenCycles(f));

    const QStringList expected = {
        "开始连续读取，间隔 0.1 秒", "连续读取中... 地址 2/1（共 3 个）",
        "连续读取完成 - 地址 2",     "连续读取中... 地址 3/2（共 3 个）",
        "连续读取完成 - 地址 3",     "连续读取中... 地址 4/3（共 3 个）",
        "地址 4 无响应，跳过...",    "连续读取中... 地址 2/1（共 3 个）",
        "连续读取完成 - 地址 2",
    };
    QCOMPARE(log.texts.mid(0, expected.size()), expected);
    QVERIFY2(f.dialogs.seen.isEmpty(), qPrintable(f.dialogs.texts().join(" | ")));
    QCOMPARE(f.access.historyAddresses().mid(0, 3), QList<int>({2, 3, 2}));
    QCOMPARE(polledAddresses(f.sim).mid(0, 4), QList<int>({2, 3, 4, 2}));
    QTableWidget *table = f.ui()->textEditContinuousData;
    QCOMPARE(table->rowCount(), f.access.historyMaps().size());
    for (int row = 0; row < table->rowCount(); ++row)
        QVERIFY2(
            rowProblem(table, row, f.access.historyTimes()[row], f.access.historyAddresses()[row])
                .isEmpty(),
            qPrintable(rowProblem(table, row, f.access.historyTimes()[row],
                                  f.access.historyAddresses()[row])));
    QCOMPARE(f.status(), QString("已停止连续读取"));
    QCOMPARE(f.ui()->labelCurrentAddress->text(), QString::number(f.access.currentAddress()));
}

void TestPolling::historyKeepsLast100_data()
{
    QTest::addColumn<bool>("cyclic");
    QTest::newRow("one meter") << false;
    QTest::newRow("range 1-3") << true;
}

void TestPolling::historyKeepsLast100()
{
    QFETCH(bool, cyclic);
    WindowFixture &f = *shared;
    StatusLog log(f.window.statusBar());
    startPolling(f, 1, 3, cyclic);
    const QString done = cyclic ? "连续读取完成 - 地址" : "连续读取完成 - 第";
    // The pause is cut short: what is tested is the bookkeeping of 101
    // samples, not 10 s of waiting.
    QTimer *timer = f.access.continuousTimer();
    QVERIFY(QTest::qWaitFor(
        [&] {
            if (log.countStartingWith(done) >= 101) {
                f.ui()->stopContinuousButton->click();
                return true;
            }
            if (timer->isActive() && timer->remainingTime() > 0)
                timer->start(0);
            return false;
        },
        60000));
    const int recorded = log.countStartingWith(done);

    QCOMPARE(f.access.historyMaps().size(), 100);
    QCOMPARE(f.access.historyTimes().size(), 100);
    QCOMPARE(f.access.historyAddresses().size(), 100);
    QTableWidget *table = f.ui()->textEditContinuousData;
    QCOMPARE(table->rowCount(), 100);
    if (cyclic) {
        // Sample n (from 1) came from address (n - 1) % 3 + 1; the oldest
        // samples are gone.
        QList<int> expected;
        for (int n = recorded - 99; n <= recorded; ++n)
            expected << (n - 1) % 3 + 1;
        QCOMPARE(f.access.historyAddresses(), expected);
    } else {
        QCOMPARE(f.access.historyAddresses(), QList<int>(QVector<int>(100, 1).toList()));
        QStringList dones;
        for (const QString &text : log.texts)
            if (text.startsWith(done))
                dones << text;
        QCOMPARE(dones.value(98), QString("连续读取完成 - 第 99 次"));
        QCOMPARE(dones.value(99), QString("连续读取完成 - 第 100 次"));
        QCOMPARE(dones.value(100), QString("连续读取完成 - 第 100 次"));
        // Every step after the 100th sample announces sample 101.
        const int announced101 = log.count("连续读取中... 第 101 次采集（地址：1）");
        QVERIFY(announced101 >= recorded - 100 && announced101 <= recorded - 99);
        QCOMPARE(log.count("连续读取中... 第 102 次采集（地址：1）"), 0);
    }
    for (int row = 0; row < 100; ++row) {
        const QString problem =
            rowProblem(table, row, f.access.historyTimes()[row], f.access.historyAddresses()[row]);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
}

void TestPolling::stopAndRestart()
{
    WindowFixture &f = *shared;
    Ui::MainWindow *ui = f.ui();
    startPolling(f, 1, 1, false);
    // A fresh run has no samples to export yet.
    QVERIFY(!ui->exportButton->isEnabled());
    QVERIFY(QTest::qWaitFor([&] { return f.access.historyMaps().size() >= 1; }, 10000));
    QVERIFY(ui->exportButton->isEnabled());
    QVERIFY(QTest::qWaitFor([&] { return f.access.historyMaps().size() >= 3; }, 10000));
    QVERIFY(stopBetweenCycles(f));
    const int kept = f.access.historyMaps().size();
    QCOMPARE(f.status(), QString("已停止连续读取"));
    QVERIFY(!f.access.continuousRunning());
    QVERIFY(!f.access.continuousTimer()->isActive());
    QCOMPARE(ui->textEditContinuousData->rowCount(), kept);
    QVERIFY(ui->startContinuousButton->isEnabled());
    QVERIFY(!ui->stopContinuousButton->isEnabled());
    QVERIFY(ui->exportButton->isEnabled());
    QVERIFY(ui->readAllButton->isEnabled());
    QVERIFY(ui->spinBoxInterval->isEnabled());

    // The meter answers late now, so the restarted run has no sample for a while.
    QVERIFY(f.sim.command("delay-ms 400"));
    startPolling(f, 1, 1, false);
    QVERIFY(f.access.historyMaps().isEmpty());
    QVERIFY(f.access.historyTimes().isEmpty());
    QVERIFY(f.access.historyAddresses().isEmpty());
    QCOMPARE(ui->textEditContinuousData->rowCount(), kept);
    QVERIFY(!ui->exportButton->isEnabled());
    QVERIFY(!ui->startContinuousButton->isEnabled());
    QVERIFY(ui->stopContinuousButton->isEnabled());
    QVERIFY(!ui->spinBoxInterval->isEnabled());
    QVERIFY(!ui->checkBoxCycleRead->isEnabled());
    QVERIFY(!ui->readAllButton->isEnabled());
    QVERIFY(QTest::qWaitFor([&] { return f.access.historyMaps().size() == 1; }, 10000));
    QCOMPARE(ui->textEditContinuousData->rowCount(), 1);
    QVERIFY(ui->exportButton->isEnabled());
    QVERIFY(stopBetweenCycles(f));
    QVERIFY(f.sim.command("delay-ms 0"));

    // Samples outlive the link.
    ui->disconnectButton->click();
    QVERIFY(!f.client()->isConnected());
    QVERIFY(ui->exportButton->isEnabled());
    QVERIFY(!ui->startContinuousButton->isEnabled());
    QVERIFY(f.connectMeter(1));
    QVERIFY(f.dialogs.seen.isEmpty());
}

void TestPolling::errorStopsPolling_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("exception 04") << 4 << "设备返回异常码 0x04";
    // A gateway's codes, sent by the meter on the serial line itself.
    QTest::newRow("exception 0A") << 10 << "设备返回异常码 0x0A";
    QTest::newRow("exception 0B") << 11 << "设备返回异常码 0x0B";
}

void TestPolling::errorStopsPolling()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    WindowFixture &f = *shared;
    // Meter 2 refuses its power-factor block.
    QVERIFY(f.sim.command(QStringLiteral("exception 0x0180:%1@2").arg(code)));
    StatusLog log(f.window.statusBar());
    startPolling(f, 1, 3, true);
    QVERIFY(f.dialogs.waitForDialogs(1, 20000));
    QCOMPARE(f.dialogs.last().kind, QString("critical"));
    QCOMPARE(f.dialogs.last().title, QString("错误"));
    QCOMPARE(f.dialogs.last().text, text);
    QVERIFY(log.texts.contains("错误：" + text));
    QVERIFY(!f.access.continuousRunning());
    QVERIFY(!f.access.continuousTimer()->isActive());
    QVERIFY(!f.ui()->stopContinuousButton->isEnabled());
    QVERIFY(f.ui()->startContinuousButton->isEnabled());
    QCOMPARE(f.access.historyAddresses(), QList<int>({1}));
    // The chain ended with the error: meter 2 got no frequency read.
    QVERIFY(f.waitIdle());
    QVERIFY(!polledAddresses(f.sim, 0x01B0).contains(2));
}

// Other requests sharing the line with polling. Expected in every case: one
// history row per completed cycle, each row holding one meter's values, read
// chains never interleaved, the address moving on in range order (never
// because of someone else's timeout), and that timeout reported as it would
// be outside polling.
void TestPolling::unusedRangeDoesNotBlockOneMeter()
{
    WindowFixture &f = *shared;
    // Without the tick only the connected meter is polled: a range the spin
    // boxes allow but the bus does not is not in the way.
    startPolling(f, 248, 255, false);
    QTRY_VERIFY_WITH_TIMEOUT(f.access.historyMaps().size() >= 1, 10000);
    QVERIFY(f.dialogs.seen.isEmpty());
    QCOMPARE(f.access.historyAddresses().first(), 1);
    QCOMPARE(polledAddresses(f.sim).first(), 1);
}

void TestPolling::firstCycleStartsWhenLineFrees()
{
    WindowFixture &f = *shared;
    // A device-information chain whose first answer takes 1.5 s is on the
    // line when Start is pressed with a 30 s pause.
    QVERIFY(f.sim.command("delay-ms 1500"));
    f.ui()->deviceInfoButton->click();
    QVERIFY(f.sim.waitForReceivedFrames(1));
    QVERIFY(f.sim.command("delay-ms 0"));
    StatusLog log(f.window.statusBar());
    startPolling(f, 1, 1, false, 30);
    QVERIFY(f.access.continuousRunning());
    QCOMPARE(log.texts.value(0), QString("开始连续读取，间隔 30 秒"));

    // The first cycle waits for the chain, then goes out at once rather than
    // a pause later, and never interleaves with it.
    QTRY_COMPARE_WITH_TIMEOUT(f.access.historyMaps().size(), 1, 8000);
    QVERIFY(f.dialogs.waitForDialogs(1));
    QCOMPARE(f.dialogs.last().title, QString("设备信息"));
    const QList<QByteArray> frames = f.sim.receivedFrames();
    QCOMPARE(readStart(frames.value(0)), quint16(0x0900));
    QCOMPARE(readStart(frames.value(3)), quint16(0x0916));
    QCOMPARE(readStart(frames.value(4)), quint16(0x0100));
    QCOMPARE(chainProblem(f.sim), QString());
    QVERIFY(sampleProblem(f.access.historyMaps().first(), 1).isEmpty());
}

void TestPolling::integrity_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    // Chains that are not polling cycles but end with a frequency answer
    // from a polled address after Start.
    QTest::addColumn<int>("otherChains");
    // Timeouts of requests that are not polling cycles, and their meter.
    QTest::addColumn<int>("foreignTimeouts");
    QTest::addColumn<int>("timeoutAddress");
    QTest::newRow("start while configuration reads are pending")
        << "config-reads"
        << QString("--static --address 1,2,3 --silent-register 0x0923@1 "
                   "--silent-register 0x0A20@1 --silent-register 0x0934@1")
               .split(' ')
        << 1 << 3 << 0 << 3 << 1;
    QTest::newRow("stop and start while a silent meter's read times out")
        << "restart-silent" << QStringList{"--static", "--address", "1,2"} << 1 << 2 << 0 << 1 << 2;
    QTest::newRow("configuration write timing out while polling")
        << "write" << QStringList{"--static", "--address", "1,2,3"} << 1 << 3 << 0 << 1 << 2;
    QTest::newRow("start during a one-shot regular read")
        << "one-shot" << QStringList{"--static", "--address", "1,2,3"} << 2 << 3 << 0 << 0 << 0;
    QTest::newRow("stop and start in the middle of a cycle")
        << "restart-mid-cycle" << QStringList{"--static", "--address", "1,2"} << 1 << 2 << 1 << 0
        << 0;
}

void TestPolling::integrity()
{
    QFETCH(QString, scenario);
    QFETCH(QStringList, simArgs);
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(int, otherChains);
    QFETCH(int, foreignTimeouts);
    QFETCH(int, timeoutAddress);
    releaseSharedWindow();
    WindowFixture f(simArgs);
    Ui::MainWindow *ui = f.ui();
    StatusLog log(f.window.statusBar());
    QSignalSpy timeouts(f.client(), &ModbusRtuClient::requestTimedOut);
    bool written = false;
    QObject context;

    if (scenario == "config-reads") {
        // Connect by hand: Start must come while the reads after the
        // automatic read of everything are still queued.
        QVERIFY2(f.sim.start(), qPrintable(f.sim.lastError()));
        ui->comboBoxPort->setCurrentText(f.sim.portPath());
        ui->comboBoxBaudRate->setCurrentText("115200");
        ui->connectButton->click();
        QVERIFY(f.client()->isConnected());
        QVERIFY(QTest::qWaitFor([&] { return !f.access.configReadPending(); }, 20000));
        QVERIFY(f.client()->isBusy());
        f.sim.clearFrameLog();
        startPolling(f, start, end, true);
    } else if (scenario.startsWith("restart")) {
        const bool silent = scenario == "restart-silent";
        QVERIFY(f.connectMeter(1));
        QVERIFY(f.sim.command(silent ? "silent 2 on" : "delay-ms 100"));
        startPolling(f, start, end, true);
        QVERIFY(QTest::qWaitFor(
            [&] { return log.texts.contains("连续读取中... 地址 2/2（共 2 个）"); }, 10000));
        QVERIFY(f.client()->isBusy());
        ui->stopContinuousButton->click();
        f.sim.clearFrameLog();
        log.texts.clear();
        startPolling(f, start, end, true);
        QVERIFY(f.sim.command(silent ? "silent 2 off" : "delay-ms 0"));
    } else if (scenario == "write") {
        QVERIFY(f.connectMeter(1));
        QVERIFY(f.sim.command("silent-register 0x0923"));
        // The write goes out right after meter 2's regular block, so that
        // the rest of that cycle waits behind it.
        connect(f.client(), &ModbusRtuClient::regularDataParsed, &context, [&] {
            if (!written && f.access.deviceAddress() == 2) {
                written = true;
                QVERIFY(f.client()->writeRatio(2, 40, 1));
            }
        });
        f.sim.clearFrameLog();
        startPolling(f, start, end, true);
        QVERIFY(QTest::qWaitFor([&] { return written; }, 10000));
    } else {
        QVERIFY(f.connectMeter(1));
        f.sim.clearFrameLog();
        ui->readDataButton->click();
        QVERIFY(f.client()->isBusy());
        startPolling(f, start, end, true);
    }

    // Wait until the other requests' timeouts have been dealt with,
    // whichever way, so that polling goes on after them below.
    QVERIFY(QTest::qWaitFor([&] { return timeouts.count() >= foreignTimeouts; }, 20000));
    const int rowsBefore = f.access.historyMaps().size();
    QVERIFY(QTest::qWaitFor(
        [&] { return f.access.historyMaps().size() >= qMax(4, rowsBefore + 2); }, 20000));
    QVERIFY(stopBetweenCycles(f));

    // Each row holds the values of the meter it names.
    const QList<int> addresses = f.access.historyAddresses();
    for (int i = 0; i < addresses.size(); ++i) {
        const QString problem = sampleProblem(f.access.historyMaps()[i], addresses[i]);
        QVERIFY2(problem.isEmpty(), qPrintable(QString("row %1: %2").arg(i).arg(problem)));
        const QString rowCheck =
            rowProblem(ui->textEditContinuousData, i, f.access.historyTimes()[i], addresses[i]);
        QVERIFY2(rowCheck.isEmpty(), qPrintable(rowCheck));
    }
    // No chain's requests went to another chain's meter.
    const QString interleaved = chainProblem(f.sim);
    QVERIFY2(interleaved.isEmpty(), qPrintable(interleaved));
    // One row per cycle that got its frequency answer.
    const int expectedAnswers = addresses.size() + otherChains;
    QVERIFY(QTest::qWaitFor(
        [&] { return answeredReads(f.sim, 0x01B0, start, end) >= expectedAnswers; }, 5000));
    QCOMPARE(answeredReads(f.sim, 0x01B0, start, end), expectedAnswers);
    // The address moved on in range order only: no address was skipped.
    QCOMPARE(addresses, cyclicSequence(start, end, addresses.size()));
    // Someone else's timeout shows in the status bar (the same text twice in
    // a row is one change of it) as a timeout, not a skip, with no box while
    // polling goes on.
    QCOMPARE(timeouts.count(), foreignTimeouts);
    const int shown = log.count(QString("地址 %1 请求超时").arg(timeoutAddress));
    QCOMPARE(shown > 0, foreignTimeouts > 0);
    QCOMPARE(log.countStartingWith("地址 "), shown);
    QCOMPARE(log.count("操作超时"), 0);
    QVERIFY2(f.dialogs.seen.isEmpty(), qPrintable(f.dialogs.texts().join(" | ")));
}

QTEST_MAIN(TestPolling)
#include "tst_polling.moc"
