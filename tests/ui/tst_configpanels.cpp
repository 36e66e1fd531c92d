// The ratio, address, energy-control and device-information panels of the
// main window against the simulated meter: what the operator sees and what
// reaches the meter.
#include "modbus/modbusframe.h"
#include "paneltesthelpers.h"
#include "texts/languagestate.h"
#include "windowfixture.h"

#include <QLabel>
#include <QMessageBox>
#include <QStatusBar>
#include <QtTest>

namespace {

// Expected warning whenever an address outside 1..247 is involved. It covers both the new address
// chosen for a write and the address the client currently talks to, so two tests share it.
const QString rangeText = QStringLiteral("设备地址必须在 1-247 之间");

// Records how each message box presents its text when it appears, before the
// dialog driver answers it.
class MessageBoxProbe : public QObject
{
public:
    // Snapshot of one message box as it appeared. It holds the text format and text of its label,
    // its buttons and its icon.
    struct Shown
    {
        // Taken from the box's label when that label is found, because the label's format governs
        // how the text is rendered. Otherwise it falls back to the box's own setting.
        Qt::TextFormat format;
        // Left empty when the label named qt_msgbox_label is not found.
        QString labelText;
        QMessageBox::StandardButtons buttons;
        QMessageBox::Icon icon;
    };
    // One entry per Show event of any QMessageBox, in the order they appeared.
    QList<Shown> shown;

    // A filter on the application object sees events of every object, so boxes created inside the
    // window's slots are caught without the probe knowing them in advance.
    MessageBoxProbe() { qApp->installEventFilter(this); }
    // The filter is removed in the destructor so that qApp never calls into a probe that no longer
    // exists.
    ~MessageBoxProbe() override { qApp->removeEventFilter(this); }

protected:
    // Only Show events of QMessageBox instances are recorded; every other event and object passes
    // untouched.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto *box = qobject_cast<QMessageBox *>(watched)) {
                auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
                shown.append({label ? label->textFormat() : box->textFormat(),
                              label ? label->text() : QString(), box->standardButtons(),
                              box->icon()});
            }
        }
        // Returning false lets each event reach its target, so the probe only observes and never
        // changes what the box does.
        return false;
    }
};

} // namespace

// Each test builds its own WindowFixture on the stack, so window, simulated meter and client start
// fresh for every test and every data row.
class TestConfigPanels : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void ratioReadFillsLabelsAndDialogs_data();
    void ratioReadFillsLabelsAndDialogs();
    void debugLinesNameTheirLayer();
    void ratioWriteSendsBothAndReadsBack_data();
    void ratioWriteSendsBothAndReadsBack();
    void refusedFirstRatioWriteSendsNoSecond();
    void readOnlyAddressRegisterKeepsAddress();
    void addressWriteAdoptsConfirmedAddress_data();
    void addressWriteAdoptsConfirmedAddress();
    void addressWriteRefusesNewAddressOutsideRange_data();
    void addressWriteRefusesNewAddressOutsideRange();
    void addressRead_data();
    void addressRead();
    void energyControlClearResetsCounters();
    void unknownEnergyControlValue();
    void deviceInformation_data();
    void deviceInformation();
    void cancelAndNoChangeNothing_data();
    void cancelAndNoChangeNothing();
    void languageChangeKeepsSelections();
    void nothingSentToAddressOutsideRange_data();
    void nothingSentToAddressOutsideRange();
    void resultsWhilePollingKeepButtonsDisabled_data();
    void resultsWhilePollingKeepButtonsDisabled();
};

// Every expected text below assumes the Chinese texts that setEnglish(false) selects, so each test
// starts there.
void TestConfigPanels::init()
{
    LanguageState::instance().setEnglish(false);
}

// Reset again after each test, so a test that switches the language combo to English cannot leave
// the next test with English texts.
void TestConfigPanels::cleanup()
{
    LanguageState::instance().setEnglish(false);
}

void TestConfigPanels::ratioReadFillsLabelsAndDialogs_data()
{
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("voltage");
    // The "limits" row uses both ends of the 0-9999 range the input dialogs state.
    QTest::newRow("limits") << 0 << 9999;
    QTest::newRow("ordinary") << 1234 << 7;
}

void TestConfigPanels::ratioReadFillsLabelsAndDialogs()
{
    QFETCH(int, current);
    QFETCH(int, voltage);
    WindowFixture f;
    QVERIFY(f.connectMeter(1));
    // The read after connecting filled the panel from the static meter.
    QCOMPARE(f.ui()->labelCurrentRatio->text(), QString("40"));
    QCOMPARE(f.ui()->labelVoltageRatio->text(), QString("1"));

    // The simulator is set directly, so the next read must bring new values that differ from the
    // connect-time 40 and 1.
    QVERIFY(f.sim.command(QString("set 1 0x0923 %1").arg(current)));
    QVERIFY(f.sim.command(QString("set 1 0x0925 %1").arg(voltage)));
    // The log is cleared so the comparison below sees only frames caused by the click.
    f.sim.clearFrameLog();
    f.ui()->readRatioButton->click();
    // Both ratio buttons and the status change on the click itself, before the meter's answer is
    // processed.
    QVERIFY(!f.ui()->readRatioButton->isEnabled());
    QVERIFY(!f.ui()->setRatioButton->isEnabled());
    QCOMPARE(f.status(), QString("倍率读取中..."));
    QVERIFY(f.waitIdle());
    // Exactly one request goes out: a single read of three registers starting at 0x0923, which
    // also covers 0x0925.
    QCOMPARE(f.sim.receivedFrames(), QList<QByteArray>({buildReadRequest(1, 0x0923, 3)}));
    QCOMPARE(f.ui()->labelCurrentRatio->text(), QString::number(current));
    QCOMPARE(f.ui()->labelVoltageRatio->text(), QString::number(voltage));
    QCOMPARE(f.status(), QString("倍率读取完成：电流=%1，电压=%2").arg(current).arg(voltage));
    QVERIFY(f.ui()->readRatioButton->isEnabled());
    QVERIFY(f.ui()->setRatioButton->isEnabled());

    // Both dialogs start from the values read; cancelling the second ends it.
    f.dialogs.answer(DialogDriver::Accept);
    f.dialogs.answer(DialogDriver::Reject);
    f.ui()->setRatioButton->click();
    QCOMPARE(f.dialogs.seen.size(), 2);
    QCOMPARE(f.dialogs.seen[0].kind, QString("input"));
    QCOMPARE(f.dialogs.seen[0].title, QString("设置电流倍率"));
    QCOMPARE(f.dialogs.seen[0].text, QString("电流倍率 (0-9999)："));
    QCOMPARE(f.dialogs.seen[0].value.toInt(), current);
    QCOMPARE(f.dialogs.seen[1].title, QString("设置电压倍率"));
    QCOMPARE(f.dialogs.seen[1].text, QString("电压倍率 (0-9999)："));
    QCOMPARE(f.dialogs.seen[1].value.toInt(), voltage);
    // The log is cleared right before the helper check, so only what follows the cancelled dialogs
    // is judged.
    f.sim.clearFrameLog();
    QVERIFY(onlySentinelReceived(f));
}

namespace {

// Collected debug lines in the form "category|message". The list is a global because a Qt message
// handler is a plain function with no object of its own.
QStringList capturedLines;

// Only QtDebugMsg lines are kept, so warnings from elsewhere cannot break the exact list
// comparison below. The category prefix shows which layer wrote each line.
void captureLine(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtDebugMsg)
        capturedLines << QString::fromLatin1(context.category) + QLatin1Char('|') + message;
}

} // namespace

void TestConfigPanels::debugLinesNameTheirLayer()
{
    WindowFixture f;
    QVERIFY(f.connectMeter(1));
    capturedLines.clear();
    // The handler is installed only around the click and the wait. The previous handler is
    // restored before any QVERIFY, since a failing check returns early and would otherwise leave
    // the capture in place.
    const QtMessageHandler previous = qInstallMessageHandler(captureLine);
    f.ui()->readRatioButton->click();
    const bool idle = f.waitIdle();
    qInstallMessageHandler(previous);
    QVERIFY(idle);
    // Exactly two lines, in order: the modbus parse line first, then the ui line. Both carry the
    // static values 40 and 1.
    QCOMPARE(capturedLines,
             QStringList({"tm8215c.modbus|Ratio parse completed - Current: 40 Voltage: 1",
                          "tm8215c.ui|Ratio read completed - Current: 40 Voltage: 1"}));
}

void TestConfigPanels::ratioWriteSendsBothAndReadsBack_data()
{
    QTest::addColumn<int>("typedCurrent");
    QTest::addColumn<int>("typedVoltage");
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("voltage");
    // Typed values go into the input dialogs; the last two columns are what the meter should
    // receive and show.
    QTest::newRow("in range") << 100 << 5 << 100 << 5;
    // The dialogs hold their values to 0..9999 whatever is typed.
    QTest::newRow("clamped by the dialogs") << 10000 << -3 << 9999 << 0;
}

void TestConfigPanels::ratioWriteSendsBothAndReadsBack()
{
    QFETCH(int, typedCurrent);
    QFETCH(int, typedVoltage);
    QFETCH(int, current);
    QFETCH(int, voltage);
    WindowFixture f;
    QVERIFY(f.connectMeter(1));
    f.sim.clearFrameLog();
    // The two answers feed the current and the voltage input in turn. The confirmation that
    // follows is evidently accepted, since the writes do go out.
    f.dialogs.answer(DialogDriver::Accept, typedCurrent);
    f.dialogs.answer(DialogDriver::Accept, typedVoltage);
    f.ui()->setRatioButton->click();
    QCOMPARE(f.status(), QString("倍率设置中..."));
    QVERIFY(!f.ui()->setRatioButton->isEnabled());
    // Four dialogs are expected: two inputs, the confirmation question and the success box. The
    // wait is needed because the last one follows the asynchronous writes.
    QVERIFY(f.dialogs.waitForDialogs(4));
    QVERIFY(f.waitIdle());

    QCOMPARE(f.dialogs.seen[2].kind, QString("question"));
    QCOMPARE(f.dialogs.seen[2].title, QString("确认设置"));
    QCOMPARE(f.dialogs.seen[2].text,
             QString("确认设置以下倍率：\n\n电流倍率：%1\n电压倍率：%2\n\n确定写入设备？")
                 .arg(current)
                 .arg(voltage));
    QCOMPARE(f.dialogs.seen[3].kind, QString("information"));
    QCOMPARE(f.dialogs.seen[3].title, QString("成功"));
    QCOMPARE(f.dialogs.seen[3].text, QString("倍率设置成功"));
    QCOMPARE(f.dialogs.seen.size(), 4);

    // The order is the current write, then the voltage write, then a read-back of both. In the
    // clamped row, 9999 goes to 0x0923 and 0 goes to 0x0925.
    const QList<QByteArray> expected = {buildWriteRequest(1, 0x0923, {quint16(current)}),
                                        buildWriteRequest(1, 0x0925, {quint16(voltage)}),
                                        buildReadRequest(1, 0x0923, 3)};
    QCOMPARE(f.sim.receivedFrames(), expected);
    // The read-back shows what the meter now holds.
    QCOMPARE(f.ui()->labelCurrentRatio->text(), QString::number(current));
    QCOMPARE(f.ui()->labelVoltageRatio->text(), QString::number(voltage));
    QCOMPARE(f.access.lastCurrentRatio(), quint16(current));
    QCOMPARE(f.status(), QString("倍率读取完成：电流=%1，电压=%2").arg(current).arg(voltage));
    QVERIFY(f.ui()->setRatioButton->isEnabled());
    QVERIFY(f.ui()->readRatioButton->isEnabled());
}

void TestConfigPanels::refusedFirstRatioWriteSendsNoSecond()
{
    WindowFixture f;
    QVERIFY(f.connectMeter(1));
    // The simulator answers writes to 0x0923 with exception code 2, which the dialog and status
    // report as 0x02.
    QVERIFY(f.sim.command("exception 0x0923:2"));
    f.sim.clearFrameLog();
    f.dialogs.answer(DialogDriver::Accept, 100);
    f.dialogs.answer(DialogDriver::Accept, 5);
    f.ui()->setRatioButton->click();
    QVERIFY(f.dialogs.waitForDialogs(4));
    QVERIFY(f.waitIdle());
    QCOMPARE(f.dialogs.last().kind, QString("critical"));
    QCOMPARE(f.dialogs.last().title, QString("错误"));
    QCOMPARE(f.dialogs.last().text, QString("设备返回异常码 0x02"));
    QCOMPARE(f.status(), QString("错误：设备返回异常码 0x02"));
    // Only the first write is sent. After the refusal, the voltage write and the read-back are
    // both skipped.
    QCOMPARE(f.sim.receivedFrames(), QList<QByteArray>({buildWriteRequest(1, 0x0923, {100})}));
    // The label and the cached ratio keep the 40 from the connect-time read.
    QCOMPARE(f.ui()->labelCurrentRatio->text(), QString("40"));
    QCOMPARE(f.access.lastCurrentRatio(), quint16(40));
    QVERIFY(f.ui()->setRatioButton->isEnabled());

    // Faults are cleared first, so the final check runs against a meter without the injected
    // exception.
    QVERIFY(f.sim.command("clear-faults"));
    f.sim.clearFrameLog();
    QVERIFY(onlySentinelReceived(f));
}

// Unlike the later tests, this fixture is built without "--address-writable", and the meter
// refuses the write to 0x092A.
void TestConfigPanels::readOnlyAddressRegisterKeepsAddress()
{
    WindowFixture f;
    QVERIFY(f.connectMeter(1));
    f.sim.clearFrameLog();
    // The selection in comboReadAddress is the new address the write will send.
    selectData(f.ui()->comboReadAddress, 5);
    f.ui()->setAddressButton->click();
    QCOMPARE(f.status(), QString("设备地址设置中..."));
    QVERIFY(f.dialogs.waitForDialogs(2));
    QVERIFY(f.waitIdle());

    QCOMPARE(f.dialogs.seen[0].kind, QString("warning"));
    QCOMPARE(f.dialogs.seen[0].title, QString("警告"));
    // The warning is shown before anything is sent and already notes that the register may be
    // refused.
    QCOMPARE(f.dialogs.seen[0].text,
             QString("确定要将设备地址修改为 5 吗？\n\n注意：此操作将永久修改设备的地址。\n"
                     "请确保您清楚自己在做什么！\n\n"
                     "注意：C2.02 规约将通讯地址（092A）标为只读，写入可能被仪表拒绝。"));
    // A refused address write gets this specific text, not the generic exception-code message the
    // ratio write shows.
    const QString refusal = "仪表拒绝写入通讯地址：C2.02 规约把 0x092A 标为只读，请在仪表面板设置";
    QCOMPARE(f.dialogs.seen[1].kind, QString("critical"));
    QCOMPARE(f.dialogs.seen[1].text, refusal);
    QCOMPARE(f.status(), "错误：" + refusal);
    // The client keeps address 1, so later requests still reach the meter.
    QCOMPARE(f.access.meterAddress(), quint16(1));
    QCOMPARE(f.sim.receivedFrames(), QList<QByteArray>({buildWriteRequest(1, 0x092A, {5})}));
    QVERIFY(f.ui()->setAddressButton->isEnabled());
    QVERIFY(f.ui()->readAddressButton->isEnabled());
}

void TestConfigPanels::addressWriteAdoptsConfirmedAddress_data()
{
    QTest::addColumn<int>("selectedDuringWrite");
    QTest::newRow("selection kept") << 0;
    QTest::newRow("another address picked") << 9;
    // An entry an address read appended; its low byte would address every meter.
    QTest::newRow("appended entry 256") << 256;
}

void TestConfigPanels::addressWriteAdoptsConfirmedAddress()
{
    QFETCH(int, selectedDuringWrite);
    WindowFixture f({"--static", "--address-writable"});
    QVERIFY(f.connectMeter(1));
    // The 200 ms answer delay keeps the write pending long enough to change the combo before the
    // reply arrives.
    QVERIFY(f.sim.command("delay-ms 200"));
    f.sim.clearFrameLog();
    selectData(f.ui()->comboReadAddress, 5);
    f.ui()->setAddressButton->click();
    // Only the warning dialog has appeared so far; the write is still in flight.
    QCOMPARE(f.dialogs.seen.size(), 1);
    // Changing the selection while the write is pending must not change which address is adopted.
    // Only the confirmed 5 counts.
    if (selectedDuringWrite == 256)
        f.ui()->comboReadAddress->addItem("256", 256);
    if (selectedDuringWrite)
        selectData(f.ui()->comboReadAddress, selectedDuringWrite);

    QVERIFY(f.dialogs.waitForDialogs(2));
    QCOMPARE(f.dialogs.last().kind, QString("information"));
    QCOMPARE(f.dialogs.last().title, QString("成功"));
    QCOMPARE(f.dialogs.last().text, QString("设备地址已成功修改为 5"));
    QCOMPARE(f.access.meterAddress(), quint16(5));
    QCOMPARE(f.status(), QString("设备地址已设置为 5"));

    // The read-back goes to the new address half a second later.
    QVERIFY(f.sim.waitForReceivedFrames(2));
    QVERIFY(f.waitIdle());
    QCOMPARE(f.sim.receivedFrames(), QList<QByteArray>({buildWriteRequest(1, 0x092A, {5}),
                                                        buildReadRequest(5, 0x092A, 1)}));
    const QList<MeterSim::Frame> log = f.sim.frameLog();
    // echoUs becomes the time of the first frame the simulator sent after the log was cleared,
    // which is its answer to the write.
    qint64 echoUs = -1;
    qint64 readBackUs = -1;
    for (const MeterSim::Frame &frame : log) {
        if (!frame.received && echoUs < 0)
            echoUs = frame.us;
        // readBackUs becomes the time at which the read addressed to the new address 5 arrived.
        if (frame.received && frame.bytes == buildReadRequest(5, 0x092A, 1))
            readBackUs = frame.us;
    }
    QVERIFY(echoUs >= 0 && readBackUs >= 0);
    // Example: an echo at 1 200 000 us requires the read-back at 1 700 000 us or later. The
    // difference is printed if the check fails.
    QVERIFY2(readBackUs - echoUs >= 500000, qPrintable(QString::number(readBackUs - echoUs)));
    QCOMPARE(f.status(), QString("设备地址读取完成：5"));
    // The read-back selects 5 in the combo, replacing the 9 or 256 picked during the write.
    QCOMPARE(f.ui()->comboReadAddress->currentData().toInt(), 5);
    QCOMPARE(f.access.meterAddress(), quint16(5));
    QVERIFY(f.ui()->setAddressButton->isEnabled());
}

void TestConfigPanels::addressWriteRefusesNewAddressOutsideRange_data()
{
    QTest::addColumn<int>("newAddress");
    QTest::newRow("248") << 248;
    QTest::newRow("255") << 255;
}

void TestConfigPanels::addressWriteRefusesNewAddressOutsideRange()
{
    QFETCH(int, newAddress);
    WindowFixture f({"--static", "--address-writable"});
    QVERIFY(f.connectMeter(1));
    f.sim.clearFrameLog();
    selectData(f.ui()->comboReadAddress, newAddress);
    f.ui()->setAddressButton->click();
    QCOMPARE(f.dialogs.seen.size(), 1);
    QCOMPARE(f.dialogs.last().kind, QString("warning"));
    QCOMPARE(f.dialogs.last().text, rangeText);
    QCOMPARE(f.access.meterAddress(), quint16(1));
    QVERIFY(f.ui()->setAddressButton->isEnabled());
    QVERIFY(onlySentinelReceived(f));
}

void TestConfigPanels::addressRead_data()
{
    QTest::addColumn<int>("reported");
    QTest::addColumn<int>("entries");
    QTest::addColumn<int>("index");
    // In the 255-entry list, address 7 sits at index 6, so entries run upward from 1. Address 300
    // is missing and gets appended as entry 256, at index 255.
    QTest::newRow("in the list") << 7 << 255 << 6;
    QTest::newRow("missing from the list") << 300 << 256 << 255;
}

void TestConfigPanels::addressRead()
{
    QFETCH(int, reported);
    QFETCH(int, entries);
    QFETCH(int, index);
    // The simulator reports the given value when 0x092A is read, while still answering requests
    // sent to address 1.
    WindowFixture f({"--static", "--report-address", QString::number(reported)});
    QVERIFY(f.connectMeter(1));
    f.sim.clearFrameLog();
    f.ui()->readAddressButton->click();
    QVERIFY(!f.ui()->readAddressButton->isEnabled());
    QVERIFY(!f.ui()->setAddressButton->isEnabled());
    QCOMPARE(f.status(), QString("设备地址读取中..."));
    QVERIFY(f.waitIdle());
    QCOMPARE(f.sim.receivedFrames(), QList<QByteArray>({buildReadRequest(1, 0x092A, 1)}));
    // The client adopts the reported value as its address even when that value is 300.
    QCOMPARE(f.access.meterAddress(), quint16(reported));
    QCOMPARE(f.ui()->comboReadAddress->count(), entries);
    QCOMPARE(f.ui()->comboReadAddress->currentIndex(), index);
    QCOMPARE(f.ui()->comboReadAddress->currentText(), QString::number(reported));
    QCOMPARE(f.ui()->comboReadAddress->currentData().toInt(), reported);
    QCOMPARE(f.status(), QString("设备地址读取完成：%1").arg(reported));
    QVERIFY(f.ui()->readAddressButton->isEnabled());
    QVERIFY(f.ui()->setAddressButton->isEnabled());
}

void TestConfigPanels::energyControlClearResetsCounters()
{
    WindowFixture f;
    QVERIFY(f.connectMeter(1));
    // After connecting, energy control reads 1 and the status names it, while the counters are
    // above zero.
    QCOMPARE(f.ui()->comboEnergyControl->currentData().toInt(), 1);
    QCOMPARE(f.status(), QString("电能控制：启动"));
    QVERIFY(f.access.energyData().value("Input Active Energy") > 0);

    f.sim.clearFrameLog();
    // Value 2 is selected for the write; the confirmation names it as 清零 (2).
    selectData(f.ui()->comboEnergyControl, 2);
    f.ui()->setEnergyControlButton->click();
    // The confirmation appears on the click itself; the success box only appears after the write
    // completes, so that one is waited for.
    QCOMPARE(f.dialogs.seen.size(), 1);
    QCOMPARE(f.dialogs.seen[0].kind, QString("question"));
    QCOMPARE(f.dialogs.seen[0].title, QString("确认"));
    QCOMPARE(f.dialogs.seen[0].text, QString("确定将电能控制设置为 清零 (2)？"));
    QVERIFY(f.dialogs.waitForDialogs(2));
    QCOMPARE(f.dialogs.last().kind, QString("information"));
    QCOMPARE(f.dialogs.last().title, QString("成功"));
    QCOMPARE(f.dialogs.last().text, QString("电能控制设置成功"));
    QCOMPARE(f.status(), QString("电能控制设置成功"));

    // The read-back of 0x0934 follows the write, and its status replaces the success status.
    QVERIFY(f.sim.waitForReceivedFrames(2));
    QVERIFY(f.waitIdle());
    QCOMPARE(f.sim.receivedFrames(), QList<QByteArray>({buildWriteRequest(1, 0x0934, {2}),
                                                        buildReadRequest(1, 0x0934, 1)}));
    QCOMPARE(f.status(), QString("电能控制：清零"));
    QCOMPARE(f.ui()->comboEnergyControl->currentData().toInt(), 2);
    QVERIFY(f.ui()->setEnergyControlButton->isEnabled());

    // A full energy read follows, to show that the counters really went to zero.
    f.ui()->testEnergyButton->click();
    QVERIFY(f.waitIdle());
    QCOMPARE(f.status(), QString("全部数据读取完成"));
    const MeasurementMap energy = f.access.energyData();
    QVERIFY(!energy.isEmpty());
    // Every value must be exactly zero, and the key is printed for the first one that is not.
    for (auto it = energy.cbegin(); it != energy.cend(); ++it)
        QVERIFY2(it.value() == 0.0f, qPrintable(it.key()));
    QVERIFY(f.ui()->textEditEnergyData->toPlainText().contains("0.0000"));
    // The earlier nonzero reading no longer appears in the text box, which now shows zeros.
    QVERIFY(!f.ui()->textEditEnergyData->toPlainText().contains("1234567.8912"));
}

void TestConfigPanels::unknownEnergyControlValue()
{
    // The simulator reports 255 for energy control, a value without a named entry.
    WindowFixture f({"--static", "--energy-control", "255"});
    QVERIFY(f.connectMeter(1));
    QComboBox *combo = f.ui()->comboEnergyControl;
    QCOMPARE(combo->count(), 4);
    QCOMPARE(combo->currentText(), QString("未知 (255 / 0x00FF)"));
    QCOMPARE(combo->currentData().toInt(), 255);
    QCOMPARE(f.status(),
             QString("电能控制返回未知值 255 (0x00FF)，可能是 C2.01 固件或该寄存器未定义"));

    // A second read of the same value only selects the entry.
    selectData(combo, 0);
    f.ui()->readEnergyControlButton->click();
    QVERIFY(f.waitIdle());
    QCOMPARE(combo->count(), 4);
    QCOMPARE(combo->currentText(), QString("未知 (255 / 0x00FF)"));

    // The confirmation names an unknown value by its digits.
    f.sim.clearFrameLog();
    // The confirmation is answered No, so nothing is written.
    f.dialogs.answerNo();
    f.ui()->setEnergyControlButton->click();
    // An unknown value appears as digits in both places, where a named value shows its name and
    // its number.
    QCOMPARE(f.dialogs.last().text, QString("确定将电能控制设置为 255 (255)？"));

    // Switching to English refills the combo. The selected unknown entry survives, now as "Unknown
    // (255)" without the hexadecimal part.
    f.ui()->comboBoxLanguage->setCurrentIndex(1);
    QCOMPARE(combo->count(), 4);
    QCOMPARE(combo->itemText(0), QString("Stop (0)"));
    QCOMPARE(combo->currentText(), QString("Unknown (255)"));
    QCOMPARE(combo->currentData().toInt(), 255);

    // Unknown entries that are not selected do not survive a refill.
    selectData(combo, 1);
    // With 1 selected, switching back to Chinese drops the unselected unknown entry, leaving
    // three.
    f.ui()->comboBoxLanguage->setCurrentIndex(0);
    QCOMPARE(combo->count(), 3);
    QCOMPARE(combo->currentText(), QString("启动 (1)"));
    // The frame log was cleared before the refused confirmation, so only the sentinel may have
    // reached the meter since then.
    QVERIFY(onlySentinelReceived(f));
}

void TestConfigPanels::deviceInformation_data()
{
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<QString>("text");
    QTest::newRow("static texts")
        << QStringList() << "型号：TM8215C\n软件版本：V1.03\n硬件版本：V2.1\n规约版本：C2.02";
    // Empty meter texts appear as (空) in place of the empty value.
    QTest::newRow("empty model and hardware")
        << QStringList({"--model", "", "--hardware", ""})
        << "型号：(空)\n软件版本：V1.03\n硬件版本：(空)\n规约版本：C2.02";
    // Meter texts are shown as they are: no second substitution, no markup.
    QTest::newRow("placeholder and markup")
        << QStringList({"--model", "A%2<b>B</b>", "--software", "%1"})
        << "型号：A%2<b>B</b>\n软件版本：%1\n硬件版本：V2.1\n规约版本：C2.02";
}

void TestConfigPanels::deviceInformation()
{
    QFETCH(QStringList, simArgs);
    QFETCH(QString, text);
    // "--static" always comes first, and each row adds its own simulator arguments.
    WindowFixture f(QStringList({"--static"}) + simArgs);
    QVERIFY(f.connectMeter(1));
    f.sim.clearFrameLog();
    // The probe is created after connecting, so it records only the device-information box.
    MessageBoxProbe probe;
    f.ui()->deviceInfoButton->click();
    QVERIFY(!f.ui()->deviceInfoButton->isEnabled());
    QCOMPARE(f.status(), QString("正在读取设备信息..."));
    QVERIFY(f.dialogs.waitForDialogs(1));
    QVERIFY(f.waitIdle());
    QCOMPARE(f.dialogs.last().kind, QString("information"));
    QCOMPARE(f.dialogs.last().title, QString("设备信息"));
    QCOMPARE(f.dialogs.last().text, text);
    // Exactly one box appears, in plain text, with the same text in its label, only an OK button
    // and the information icon. PlainText is what keeps markup from being rendered.
    QCOMPARE(probe.shown.size(), 1);
    QCOMPARE(probe.shown[0].format, Qt::PlainText);
    QCOMPARE(probe.shown[0].labelText, text);
    QCOMPARE(probe.shown[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(probe.shown[0].icon, QMessageBox::Information);
    QCOMPARE(f.status(), QString("设备信息读取完成"));
    QVERIFY(f.ui()->deviceInfoButton->isEnabled());
    // Four reads go out in turn: 16 registers from 0x0900, then three registers each at 0x0910,
    // 0x0913 and 0x0916.
    QCOMPARE(f.sim.receivedFrames(),
             QList<QByteArray>({buildReadRequest(1, 0x0900, 16), buildReadRequest(1, 0x0910, 3),
                                buildReadRequest(1, 0x0913, 3), buildReadRequest(1, 0x0916, 3)}));
}

void TestConfigPanels::cancelAndNoChangeNothing_data()
{
    QTest::addColumn<QString>("button");
    // For the ratio rows, 0 rejects the current input, 1 accepts the current input with 77 and
    // rejects the voltage input, and 2 accepts both inputs and answers No to the confirmation.
    QTest::addColumn<int>("accepted"); // dialogs answered with OK / Yes before the refusal
    QTest::newRow("current ratio cancelled") << "setRatioButton" << 0;
    QTest::newRow("voltage ratio cancelled") << "setRatioButton" << 1;
    QTest::newRow("ratio confirmation No") << "setRatioButton" << 2;
    QTest::newRow("address confirmation No") << "setAddressButton" << 0;
    QTest::newRow("energy control confirmation No") << "setEnergyControlButton" << 0;
}

void TestConfigPanels::cancelAndNoChangeNothing()
{
    QFETCH(QString, button);
    QFETCH(int, accepted);
    WindowFixture f({"--static", "--address-writable"});
    QVERIFY(f.connectMeter(1));
    // Non-default selections are made so that any reset or change caused by the refusal would
    // show.
    selectData(f.ui()->comboReadAddress, 5);
    selectData(f.ui()->comboEnergyControl, 2);
    f.sim.clearFrameLog();
    // The status before the click is kept, to show that a refusal leaves it as it was.
    const QString status = f.status();
    for (int i = 0; i < accepted; ++i)
        f.dialogs.answer(DialogDriver::Accept, 77);
    f.dialogs.answer(DialogDriver::Reject);
    auto *push = f.window.findChild<QPushButton *>(button);
    QVERIFY(push);
    push->click();
    // One dialog more than the accepted ones means the flow stopped at the refusal.
    QCOMPARE(f.dialogs.seen.size(), accepted + 1);
    QCOMPARE(f.status(), status);
    QVERIFY(push->isEnabled());
    QCOMPARE(f.access.meterAddress(), quint16(1));
    QCOMPARE(f.access.lastCurrentRatio(), quint16(40));
    QCOMPARE(f.access.lastVoltageRatio(), quint16(1));
    QCOMPARE(f.ui()->labelCurrentRatio->text(), QString("40"));
    QCOMPARE(f.ui()->comboReadAddress->currentData().toInt(), 5);
    QCOMPARE(f.ui()->comboEnergyControl->currentData().toInt(), 2);
    QVERIFY(onlySentinelReceived(f));
    // The count is checked again after the sentinel check, so no late dialog may have appeared in
    // between.
    QCOMPARE(f.dialogs.seen.size(), accepted + 1);
}

void TestConfigPanels::languageChangeKeepsSelections()
{
    WindowFixture f;
    QVERIFY(f.connectMeter(1));
    Ui::MainWindow *ui = f.ui();
    // Parameter 28 is frequency, as the English text below confirms. The other selections are
    // chosen so that the refill must keep non-first entries.
    selectData(ui->comboAlarmParamSelect, 28);
    selectData(ui->comboZeroAlarm, 1);
    selectData(ui->comboDisplayFlash, 0);
    selectData(ui->comboEnergyControl, 2);
    selectData(ui->comboReadAddress, 9);
    QCOMPARE(ui->labelAlarmScale->text(), QString("单位：Hz，范围 0~99.99（直接输入实际值）"));

    ui->comboBoxLanguage->setCurrentIndex(1);
    // The refill keeps all 30 alarm parameters and restores each selection by its data value, not
    // by its position.
    QCOMPARE(ui->comboAlarmParamSelect->count(), 30);
    QCOMPARE(ui->comboAlarmParamSelect->currentData().toInt(), 28);
    QCOMPARE(ui->comboAlarmParamSelect->currentText(), QString("Frequency (F)"));
    QCOMPARE(ui->comboZeroAlarm->currentData().toInt(), 1);
    QCOMPARE(ui->comboZeroAlarm->currentText(), QString("Alarm"));
    QCOMPARE(ui->comboDisplayFlash->currentData().toInt(), 0);
    QCOMPARE(ui->comboDisplayFlash->currentText(), QString("No flash"));
    QCOMPARE(ui->comboEnergyControl->currentData().toInt(), 2);
    QCOMPARE(ui->comboEnergyControl->currentText(), QString("Clear (2)"));
    QCOMPARE(ui->comboReadAddress->currentData().toInt(), 9);
    QCOMPARE(ui->labelAlarmScale->text(),
             QString("Unit: Hz, range 0~99.99 (enter the actual value)"));
    // The ratio labels show numbers from the meter, not texts of the window.
    QCOMPARE(ui->labelCurrentRatio->text(), QString("40"));

    // Parameter 29 turns the alarm off, so the scale label switches to the "limits not used" text.
    selectData(ui->comboAlarmParamSelect, 29);
    QCOMPARE(ui->labelAlarmScale->text(), QString("Alarm is off; limits are not used."));
    // Switching back keeps selection 29 and translates the label that 29 selected.
    ui->comboBoxLanguage->setCurrentIndex(0);
    QCOMPARE(ui->comboAlarmParamSelect->currentData().toInt(), 29);
    QCOMPARE(ui->labelAlarmScale->text(), QString("报警已关闭，无需填上下限"));
    QCOMPARE(ui->comboEnergyControl->currentText(), QString("清零 (2)"));
}

void TestConfigPanels::nothingSentToAddressOutsideRange_data()
{
    QTest::addColumn<int>("reported");
    // The broadcast address 0 and the value 256 are both outside 1..247. For 256, the low byte
    // would be 0.
    QTest::newRow("broadcast 0") << 0;
    QTest::newRow("256, low byte 0") << 256;
}

void TestConfigPanels::nothingSentToAddressOutsideRange()
{
    QFETCH(int, reported);
    // The reported address becomes the client's own address, as the check after the read shows.
    WindowFixture f(
        {"--static", "--address-writable", "--report-address", QString::number(reported)});
    QVERIFY(f.connectMeter(1));
    f.ui()->readAddressButton->click();
    QVERIFY(f.waitIdle());
    QCOMPARE(f.access.meterAddress(), quint16(reported));
    QCOMPARE(f.ui()->comboReadAddress->currentData().toInt(), reported);
    f.sim.clearFrameLog();

    // The address write is refused for its target meter even with a usable
    // new address selected; no input dialog or confirmation comes first.
    selectData(f.ui()->comboReadAddress, 5);
    // Every meter-facing button on these panels must refuse in the same way.
    const QList<QPushButton *> buttons = {
        f.ui()->readAddressButton, f.ui()->setAddressButton,       f.ui()->readRatioButton,
        f.ui()->setRatioButton,    f.ui()->setEnergyControlButton, f.ui()->readEnergyControlButton,
        f.ui()->deviceInfoButton};
    for (QPushButton *button : buttons) {
        // Dialogs are cleared on each pass, so each button must produce exactly one warning on its
        // own.
        f.dialogs.clear();
        button->click();
        QCOMPARE(f.dialogs.seen.size(), 1);
        QCOMPARE(f.dialogs.last().kind, QString("warning"));
        QVERIFY2(f.dialogs.last().text == rangeText, qPrintable(button->objectName()));
        // A refused click leaves its button enabled, and the object name is printed if it does
        // not.
        QVERIFY2(button->isEnabled(), qPrintable(button->objectName()));
    }
    // Nothing sent, so the out-of-range address is still in use afterward.
    QCOMPARE(f.access.meterAddress(), quint16(reported));
    QVERIFY(onlySentinelReceived(f));
}

void TestConfigPanels::resultsWhilePollingKeepButtonsDisabled_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QByteArray>("signal"); // the client's result signal of the operation
    QTest::addColumn<QStringList>("heldButtons");
    QTest::addColumn<QByteArray>("readBack"); // must not follow once polling runs

    // The pair of buttons each operation disables, which must stay disabled while polling runs.
    const QStringList ratio = {"readRatioButton", "setRatioButton"};
    const QStringList alarm = {"readAlarmButton", "setAlarmButton"};
    const QStringList address = {"readAddressButton", "setAddressButton"};
    const QStringList energy = {"readEnergyControlButton", "setEnergyControlButton"};
    // Read rows have an empty readBack, because no follow-up read belongs to them.
    QTest::newRow("ratio read") << "readRatioButton"
                                << QByteArray(SIGNAL(ratioRead(ushort, ushort))) << ratio
                                << QByteArray();
    QTest::newRow("alarm read") << "readAlarmButton"
                                << QByteArray(SIGNAL(alarmSettingsRead(ushort, ushort, ushort,
                                                                       ushort, ushort, ushort)))
                                << alarm << QByteArray();
    QTest::newRow("address read") << "readAddressButton" << QByteArray(SIGNAL(addressRead(ushort)))
                                  << address << QByteArray();
    QTest::newRow("energy-control read")
        << "readEnergyControlButton" << QByteArray(SIGNAL(energyControlRead(ushort))) << energy
        << QByteArray();
    // Write rows carry the read-back request that would normally follow the write.
    QTest::newRow("ratio write") << "setRatioButton" << QByteArray(SIGNAL(ratioWritten(bool)))
                                 << ratio << buildReadRequest(1, 0x0923, 3);
    QTest::newRow("alarm write") << "setAlarmButton"
                                 << QByteArray(SIGNAL(alarmSettingsWritten(bool))) << alarm
                                 << buildReadRequest(1, 0x0A20, 6);
    QTest::newRow("address write") << "setAddressButton" << QByteArray(SIGNAL(addressWritten(bool)))
                                   << address << buildReadRequest(1, 0x092A, 1);
    QTest::newRow("energy-control write")
        << "setEnergyControlButton" << QByteArray(SIGNAL(energyControlWritten(bool))) << energy
        << buildReadRequest(1, 0x0934, 1);
}

void TestConfigPanels::resultsWhilePollingKeepButtonsDisabled()
{
    QFETCH(QString, button);
    QFETCH(QByteArray, signal);
    QFETCH(QStringList, heldButtons);
    QFETCH(QByteArray, readBack);
    WindowFixture f({"--static", "--address-writable"});
    QVERIFY(f.connectMeter(1));
    // The answer comes late enough for polling to start while it is pending.
    QVERIFY(f.sim.command("delay-ms 300"));
    // The spy watches the row's result signal, given in SIGNAL() string form, on the client.
    QSignalSpy result(f.client(), signal.constData());
    f.sim.clearFrameLog();

    auto *push = f.window.findChild<QPushButton *>(button);
    QVERIFY(push);
    push->click();
    // The operation is still pending while the start button is enabled, so polling can start
    // during the pending operation.
    QVERIFY(f.client()->isBusy());
    QVERIFY(f.ui()->startContinuousButton->isEnabled());
    f.ui()->startContinuousButton->click();
    QVERIFY(f.access.continuousRunning());

    // The result arrives within a 5 s ceiling. Even after it arrives, the panel's pair stays
    // disabled because polling is running.
    QVERIFY(result.wait(5000));
    for (const QString &name : heldButtons) {
        auto *held = f.window.findChild<QPushButton *>(name);
        QVERIFY2(!held->isEnabled(), qPrintable(name));
    }
    if (!readBack.isEmpty()) {
        // Past the moment a read-back would have gone out, the meter saw none.
        QVERIFY(f.dialogs.waitForDialogs(2));
        QTest::qWait(900);
        QVERIFY(!f.sim.receivedFrames().contains(readBack));
        for (const QString &name : heldButtons) {
            auto *held = f.window.findChild<QPushButton *>(name);
            QVERIFY2(!held->isEnabled(), qPrintable(name));
        }
    }
    QVERIFY(f.access.continuousRunning());

    // Stopping polling is what re-enables the held pair.
    f.ui()->stopContinuousButton->click();
    for (const QString &name : heldButtons)
        QVERIFY2(f.window.findChild<QPushButton *>(name)->isEnabled(), qPrintable(name));
}

// QTEST_MAIN creates the application object that the widgets need and that MessageBoxProbe
// filters.
QTEST_MAIN(TestConfigPanels)
#include "tst_configpanels.moc"
