// The alarm settings panel of the main window against the simulated meter:
// reading fills the panel, writing sends the converted values, and refused
// input sends nothing.
#include "modbus/modbusframe.h"
#include "paneltesthelpers.h"
#include "texts/languagestate.h"
#include "windowfixture.h"

#include <QStatusBar>
#include <QtTest>

namespace {

// %1 to %6 are filled with the parameter name, the upper and lower limits with their units, the
// delay, the zero-alarm text and the flash text, in that order.
const QString confirmationText = QStringLiteral(
    "确认设置以下报警参数：\n\n报警参数：%1\n上限值：%2\n下限值：%3\n延时：%4 秒\n零值报警：%5\n"
    "报警闪烁：%6\n\n确定写入设备？");

// Sets every input of the panel. selectData fails the test when a combo lacks the value, so param
// must already be in comboAlarmParamSelect; refusedInputSendsNothing adds 30 for that reason.
void fillPanel(Ui::MainWindow *ui, int param, const QString &upper, const QString &lower,
               const QString &delay, int zeroAlarm, int displayFlash)
{
    selectData(ui->comboAlarmParamSelect, param);
    ui->editAlarmUpperLimit->setText(upper);
    ui->editAlarmLowerLimit->setText(lower);
    ui->editAlarmDelay->setText(delay);
    selectData(ui->comboZeroAlarm, zeroAlarm);
    selectData(ui->comboDisplayFlash, displayFlash);
}

} // namespace

class TestAlarmPanel : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void readFillsPanel_data();
    void readFillsPanel();
    void writeSendsConvertedValues_data();
    void writeSendsConvertedValues();
    void refusedInputSendsNothing_data();
    void refusedInputSendsNothing();
    void confirmationNoSendsNothing();
};

// Every expected dialog, status and hint text is the non-English one, so each test starts with
// setEnglish(false).
void TestAlarmPanel::init()
{
    LanguageState::instance().setEnglish(false);
}

void TestAlarmPanel::readFillsPanel_data()
{
    // Each entry is sent as "set 1 " plus the entry. For example, "0x0A20 28" sets register 0x0A20
    // of meter 1 to 28 before the panel reads.
    QTest::addColumn<QStringList>("registers"); // "REG VALUE" set at meter 1 before the read
    QTest::addColumn<int>("selected");
    QTest::addColumn<QString>("upper");
    QTest::addColumn<QString>("lower");
    QTest::addColumn<QString>("delay");
    QTest::addColumn<int>("zeroAlarm");
    QTest::addColumn<int>("displayFlash");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("hint");

    // With no registers set, the panel shows what the static meter serves by default.
    QTest::newRow("static meter")
        << QStringList() << 5 << "253.0"
        << "207.0"
        << "5" << 0 << 1
        << "报警参数读取完成：A相电压(UAN)，上限:253.0 V，下限:207.0 V，延时:5秒，零值报警:无报警，"
           "闪烁:闪烁"
        << "单位：V，范围 0~999.9（直接输入实际值）";
    // Raw limits are scaled by their parameter's decimals: 5000 shows as 50.00 and 4505 as 45.05.
    // The delay 9999 is shown as it is.
    QTest::newRow("frequency")
        << QStringList({"0x0A20 28", "0x0A21 5000", "0x0A22 4505", "0x0A23 9999"}) << 28 << "50.00"
        << "45.05"
        << "9999" << 0 << 1
        << "报警参数读取完成：频率(F)，上限:50.00 Hz，下限:45.05 Hz，延时:9999秒，零值报警:无报警，"
           "闪烁:闪烁"
        << "单位：Hz，范围 0~99.99（直接输入实际值）";
    // Any zero-alarm value but 0 means on.
    QTest::newRow("alarm off, zero alarm 5")
        << QStringList({"0x0A20 29", "0x0A21 1234", "0x0A22 7", "0x0A24 5", "0x0A25 0"}) << 29
        << "1234"
        << "7"
        << "5" << 1 << 0
        << "报警参数读取完成：报警关闭(OFF)，上限:1234，下限:7，延时:5秒，零值报警:报警，闪烁:"
           "无闪烁"
        << "报警已关闭，无需填上下限";
    // An unknown parameter selects the entry with data 0 and shows its limits raw, yet the status
    // still names the raw value 40.
    QTest::newRow("unknown parameter")
        << QStringList({"0x0A20 40"}) << 0 << "2530"
        << "2070"
        << "5" << 0 << 1
        << "报警参数读取完成：未知参数(40)，上限:2530，下限:2070，延时:5秒，零值报警:无报警，"
           "闪烁:闪烁"
        << "单位：A，范围 0~9.999（直接输入实际值）";
}

void TestAlarmPanel::readFillsPanel()
{
    QFETCH(QStringList, registers);
    QFETCH(int, selected);
    QFETCH(QString, upper);
    QFETCH(QString, lower);
    QFETCH(QString, delay);
    QFETCH(int, zeroAlarm);
    QFETCH(int, displayFlash);
    QFETCH(QString, status);
    QFETCH(QString, hint);

    WindowFixture f;
    QVERIFY(f.connectMeter(1));
    Ui::MainWindow *ui = f.ui();
    for (const QString &reg : registers)
        QVERIFY2(f.sim.command("set 1 " + reg), qPrintable(f.sim.lastError()));
    // The panel is first filled with values unlike every expected one, with opposite combo
    // entries, so each later comparison proves that the read overwrote that input.
    fillPanel(ui, 12, "x", "y", "z", 1 - zeroAlarm, 1 - displayFlash);
    // Cleared after connecting, so that only the read's own frames are compared.
    f.sim.clearFrameLog();

    ui->readAlarmButton->click();
    // Checked right after the click, before events run, so these states belong to the read in
    // flight.
    QVERIFY(!ui->readAlarmButton->isEnabled());
    QVERIFY(ui->setAlarmButton->isEnabled()); // a read holds back only its own button
    QCOMPARE(f.status(), QString("报警参数读取中..."));
    QVERIFY(f.waitIdle());

    // Exactly one read of six registers from 0x0A20, the same block the write covers.
    QCOMPARE(f.sim.receivedFrames(), QList<QByteArray>({buildReadRequest(1, 0x0A20, 6)}));
    // The list keeps 30 entries; reading an unknown value such as 40 adds none.
    QCOMPARE(ui->comboAlarmParamSelect->count(), 30);
    QCOMPARE(ui->comboAlarmParamSelect->currentData().toInt(), selected);
    QCOMPARE(ui->editAlarmUpperLimit->text(), upper);
    QCOMPARE(ui->editAlarmLowerLimit->text(), lower);
    QCOMPARE(ui->editAlarmDelay->text(), delay);
    QCOMPARE(ui->comboZeroAlarm->currentData().toInt(), zeroAlarm);
    QCOMPARE(ui->comboDisplayFlash->currentData().toInt(), displayFlash);
    QCOMPARE(f.status(), status);
    QCOMPARE(ui->labelAlarmScale->text(), hint);
    QVERIFY(ui->readAlarmButton->isEnabled());
    QVERIFY(f.dialogs.seen.isEmpty());
}

void TestAlarmPanel::writeSendsConvertedValues_data()
{
    QTest::addColumn<int>("param");
    QTest::addColumn<QString>("upperText");
    QTest::addColumn<QString>("lowerText");
    QTest::addColumn<QString>("delayText");
    QTest::addColumn<int>("zeroAlarm");
    QTest::addColumn<int>("displayFlash");
    QTest::addColumn<QString>("upperShown");
    QTest::addColumn<QString>("lowerShown");
    QTest::addColumn<int>("upperRaw");
    QTest::addColumn<int>("lowerRaw");

    // Current limits are multiplied by 1000: "5" becomes 5000, and " 1.5 " is trimmed and sent as
    // 1500. Both are shown with three decimals.
    QTest::newRow("current, blanks around") << 1 << "5"
                                            << " 1.5 "
                                            << "10" << 1 << 0 << "5.000 A"
                                            << "1.500 A" << 5000 << 1500;
    // 220.05 times 10 is 2200.5, which rounds up to 2201 and shows as 220.1 V. "-0" is accepted as
    // 0.
    QTest::newRow("voltage rounds half up") << 5 << "220.05"
                                            << "-0"
                                            << "0" << 0 << 1 << "220.1 V"
                                            << "0.0 V" << 2201 << 0;
    // The upper bound itself is accepted: 9.999 becomes 9999.
    QTest::newRow("power factor at maximum") << 24 << "9.999"
                                             << "0.5"
                                             << "9999" << 0 << 0 << "9.999 PF"
                                             << "0.500 PF" << 9999 << 500;
    // Power limits are unscaled. 9999.0000000005 goes over 9999 by less than the tolerance, so it
    // is sent as 9999.
    QTest::newRow("power within tolerance") << 12 << "9999.0000000005"
                                            << "1"
                                            << "1" << 1 << 1 << "9999 W"
                                            << "1 W" << 9999 << 1;
    // 45.004 times 100 is 4500.4, which is sent as 4500 and shown as 45.00 Hz.
    QTest::newRow("frequency") << 28 << "50"
                               << "45.004"
                               << "3" << 0 << 1 << "50.00 Hz"
                               << "45.00 Hz" << 5000 << 4500;
    // With the alarm off the limit fields are not read at all.
    QTest::newRow("alarm off") << 29 << "abc"
                               << ""
                               << "5" << 0 << 0 << "-"
                               << "-" << 0 << 0;
}

void TestAlarmPanel::writeSendsConvertedValues()
{
    QFETCH(int, param);
    QFETCH(QString, upperText);
    QFETCH(QString, lowerText);
    QFETCH(QString, delayText);
    QFETCH(int, zeroAlarm);
    QFETCH(int, displayFlash);
    QFETCH(QString, upperShown);
    QFETCH(QString, lowerShown);
    QFETCH(int, upperRaw);
    QFETCH(int, lowerRaw);

    WindowFixture f;
    QVERIFY(f.connectMeter(1));
    Ui::MainWindow *ui = f.ui();
    fillPanel(ui, param, upperText, lowerText, delayText, zeroAlarm, displayFlash);
    f.sim.clearFrameLog();
    // The question dialog is recorded during the click. The success dialog comes only after the
    // write and the read-back, hence waitForDialogs(2).
    ui->setAlarmButton->click();
    QCOMPARE(f.dialogs.seen.size(), 1);
    QCOMPARE(f.status(), QString("报警参数设置中..."));
    // A write disables both buttons, unlike a read, which disables only its own.
    QVERIFY(!ui->setAlarmButton->isEnabled());
    QVERIFY(!ui->readAlarmButton->isEnabled());
    QVERIFY(f.dialogs.waitForDialogs(2));
    QVERIFY(f.waitIdle());

    // The confirmation shows the delay as a number, not as typed.
    const QString delay = QString::number(delayText.toUInt());
    QCOMPARE(f.dialogs.seen[0].kind, QString("question"));
    QCOMPARE(f.dialogs.seen[0].title, QString("确认设置"));
    QCOMPARE(f.dialogs.seen[0].text,
             confirmationText.arg(ui->comboAlarmParamSelect->itemText(param), upperShown,
                                  lowerShown, delay, zeroAlarm ? "报警" : "无报警",
                                  displayFlash ? "闪烁" : "无闪烁"));
    QCOMPARE(f.dialogs.seen[1].kind, QString("information"));
    QCOMPARE(f.dialogs.seen[1].title, QString("成功"));
    QCOMPARE(f.dialogs.seen[1].text, QString("报警参数设置成功"));
    QCOMPARE(f.dialogs.seen.size(), 2);

    // Six registers go out in panel order: parameter, raw upper, raw lower, delay, zero alarm and
    // flash. These are the same six the read-back covers.
    const QVector<quint16> values = {quint16(param),     quint16(upperRaw),
                                     quint16(lowerRaw),  quint16(delayText.toUInt()),
                                     quint16(zeroAlarm), quint16(displayFlash)};
    // The write is followed by a read-back of the same block, and nothing else is sent.
    QCOMPARE(f.sim.receivedFrames(), QList<QByteArray>({buildWriteRequest(1, 0x0A20, values),
                                                        buildReadRequest(1, 0x0A20, 6)}));
    // The read-back shows what the meter now holds.
    QCOMPARE(ui->comboAlarmParamSelect->currentData().toInt(), param);
    QCOMPARE(ui->editAlarmDelay->text(), delay);
    // With parameter 29 the limit fields show whatever was read back, so they are not compared.
    if (param != 29) {
        // section keeps the number without its unit: "220.1 V" becomes "220.1".
        QCOMPARE(ui->editAlarmUpperLimit->text(), upperShown.section(' ', 0, 0));
        QCOMPARE(ui->editAlarmLowerLimit->text(), lowerShown.section(' ', 0, 0));
    }
    QVERIFY(f.status().startsWith("报警参数读取完成："));
    QVERIFY(ui->setAlarmButton->isEnabled());
    QVERIFY(ui->readAlarmButton->isEnabled());
}

void TestAlarmPanel::refusedInputSendsNothing_data()
{
    QTest::addColumn<int>("param");
    QTest::addColumn<QString>("upperText");
    QTest::addColumn<QString>("lowerText");
    QTest::addColumn<QString>("delayText");
    QTest::addColumn<QString>("warning");

    QTest::newRow("upper not a number") << 1 << "abc"
                                        << "1"
                                        << "5"
                                        << "请输入数字";
    QTest::newRow("upper empty") << 1 << ""
                                 << "1"
                                 << "5"
                                 << "请输入数字";
    QTest::newRow("nan") << 5 << "nan"
                         << "1"
                         << "5"
                         << "请输入数字";
    // 10 exceeds the current maximum of 9.999.
    QTest::newRow("current above maximum") << 1 << "10"
                                           << "1"
                                           << "5"
                                           << "超出范围：0 ~ 9.999";
    QTest::newRow("voltage below zero") << 5 << "-1"
                                        << "1"
                                        << "5"
                                        << "超出范围：0 ~ 999.9";
    // The lower limit is checked too; 99.995 exceeds 99.99.
    QTest::newRow("lower above maximum") << 28 << "50"
                                         << "99.995"
                                         << "5"
                                         << "超出范围：0 ~ 99.99";
    QTest::newRow("delay 10000") << 5 << "1"
                                 << "1"
                                 << "10000"
                                 << "延时值必须在 0-9999 之间";
    QTest::newRow("delay 99999") << 5 << "1"
                                 << "1"
                                 << "99999"
                                 << "延时值必须在 0-9999 之间";
    QTest::newRow("delay -1") << 5 << "1"
                              << "1"
                              << "-1"
                              << "延时值必须在 0-9999 之间";
    // The delay must be a whole number from 0 to 9999, so "1.5" is refused like the out-of-range
    // values.
    QTest::newRow("delay 1.5") << 5 << "1"
                               << "1"
                               << "1.5"
                               << "延时值必须在 0-9999 之间";
    // With parameter 29 the empty limits are not checked, so only the empty delay triggers the
    // warning.
    QTest::newRow("delay empty") << 29 << ""
                                 << ""
                                 << ""
                                 << "延时值必须在 0-9999 之间";
    // Only a selection from elsewhere than the panel's own list can be out of range.
    QTest::newRow("parameter 30") << 30 << "1"
                                  << "1"
                                  << "5"
                                  << "报警参数选择必须在 0-29 之间";
}

void TestAlarmPanel::refusedInputSendsNothing()
{
    QFETCH(int, param);
    QFETCH(QString, upperText);
    QFETCH(QString, lowerText);
    QFETCH(QString, delayText);
    QFETCH(QString, warning);

    WindowFixture f;
    QVERIFY(f.connectMeter(1));
    Ui::MainWindow *ui = f.ui();
    // The out-of-range entry is added so that selectData can pick it.
    if (param >= 30)
        ui->comboAlarmParamSelect->addItem(QString::number(param), param);
    fillPanel(ui, param, upperText, lowerText, delayText, 1, 0);
    // Captured before the click to prove that a refusal leaves the status untouched.
    const QString status = f.status();
    f.sim.clearFrameLog();

    ui->setAlarmButton->click();
    // Only the warning appears; refused input never reaches the confirmation question.
    QCOMPARE(f.dialogs.seen.size(), 1);
    QCOMPARE(f.dialogs.last().kind, QString("warning"));
    QCOMPARE(f.dialogs.last().title, QString("警告"));
    QCOMPARE(f.dialogs.last().text, warning);
    QCOMPARE(f.status(), status);
    // The fields keep exactly what was typed.
    QCOMPARE(ui->editAlarmUpperLimit->text(), upperText);
    QCOMPARE(ui->editAlarmLowerLimit->text(), lowerText);
    QCOMPARE(ui->editAlarmDelay->text(), delayText);
    QCOMPARE(ui->comboAlarmParamSelect->currentData().toInt(), param);
    QVERIFY(ui->setAlarmButton->isEnabled());
    QVERIFY(ui->readAlarmButton->isEnabled());
    // The sentinel read must be the only frame received, so no write left the window.
    QVERIFY(onlySentinelReceived(f));
}

void TestAlarmPanel::confirmationNoSendsNothing()
{
    WindowFixture f;
    QVERIFY(f.connectMeter(1));
    Ui::MainWindow *ui = f.ui();
    fillPanel(ui, 1, "5", "1", "3", 1, 1);
    const QString status = f.status();
    f.sim.clearFrameLog();
    // Set before the click so that the confirmation question is refused.
    f.dialogs.answerNo();
    ui->setAlarmButton->click();
    QCOMPARE(f.dialogs.seen.size(), 1);
    QCOMPARE(f.dialogs.last().kind, QString("question"));
    QCOMPARE(f.status(), status);
    QVERIFY(ui->setAlarmButton->isEnabled());
    QVERIFY(onlySentinelReceived(f));
    // Counted again after the sentinel wait, so that no dialog arrived late.
    QCOMPARE(f.dialogs.seen.size(), 1);
}

QTEST_MAIN(TestAlarmPanel)
#include "tst_alarmpanel.moc"
