// Hostile input at every text field and dialog of the window: each is refused
// with its warning and nothing reaches the meter, or, where the text is a
// number the operator plausibly meant, exactly that number is written.
#include "modbus/modbusframe.h"
#include "modbus/modbusrtuclient.h"
#include "paneltesthelpers.h"
#include "texts/languagestate.h"
#include "windowfixture.h"

#include <QDialogButtonBox>
#include <QInputDialog>
#include <QSpinBox>
#include <QtTest>

#include <memory>

namespace {

// Feeds the main window, through a fixture with simulated meters 1 and 247 on one line, malformed
// or out-of-range text at the alarm fields, the current-ratio spin box, the port combo and the
// address inputs. Each data-driven test reads the dialogs the fixture's dialog driver recorded and
// the frames the simulator received. It then checks either the exact warning with nothing sent
// beyond a harmless sentinel read, or the exact write request for the number meant. One fixture,
// built in initTestCase, is shared by every row: init empties the dialog and frame logs, and
// cleanup returns the window to meter 1, connected and idle. These constants are the expected
// Chinese warning texts.
const QString rangeText = QStringLiteral("设备地址必须在 1-247 之间");
const QString numberText = QStringLiteral("请输入数字");
const QString delayText = QStringLiteral("延时值必须在 0-9999 之间");
const QString openPrefix = QStringLiteral("无法打开串口：");

// Builds the expected out-of-range warning for one scale, e.g. outOfRange("9.999") for current.
// Passing the maximum as text keeps exactly the decimals the window prints.
QString outOfRange(const char *maximum)
{
    return QStringLiteral("超出范围：0 ~ %1").arg(QLatin1String(maximum));
}

// Types text into a widget one character at a time, as a keyboard with an
// input method would deliver it; QTest::keyClicks knows only ASCII.
void typeText(QWidget *widget, const QString &text)
{
    // Each character goes out as a press and a release with Key_unknown and the character as event
    // text, so the widget takes the text itself and full-width digits reach it unchanged.
    for (const QChar c : text) {
        QTest::sendKeyEvent(QTest::Press, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

// Takes over the next integer input dialog from the dialog driver: replaces
// the spin box text by typing, notes what the box shows, and presses OK, or
// Cancel when the dialog does not let OK be pressed.
class SpinBoxTyper : public QObject
{
public:
    // Filters the whole application, because the dialog does not exist yet when the test clicks.
    // The destructor removes the filter so later rows run without it.
    explicit SpinBoxTyper(const QString &text) : typed(text) { qApp->installEventFilter(this); }
    ~SpinBoxTyper() override { qApp->removeEventFilter(this); }

    // Set at the first input dialog shown, so a second input dialog opened in the same flow is
    // left to the dialog driver.
    bool done = false;
    QString shown; // the spin box text once typed
    // Read before any button is clicked. An empty box leaves it false.
    bool okEnabled = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *dialog = qobject_cast<QInputDialog *>(watched);
        // Only the Show event of a QInputDialog is taken. Everything else passes through
        // untouched, since the filter always returns false.
        if (done || !dialog || event->type() != QEvent::Show)
            return false;
        done = true;
        // The dialog driver leaves dialogs carrying this mark alone.
        dialog->setProperty("dialogDriverSeen", true);
        // Deferred to the dialog's own event loop, so typing happens once the modal dialog is
        // running. With the dialog as context, the lambda is dropped if the dialog goes away
        // first.
        QTimer::singleShot(0, dialog, [this, dialog] {
            auto *spin = dialog->findChild<QSpinBox *>();
            // Selecting everything first makes the typed text replace the opening value instead of
            // being inserted into it.
            spin->selectAll();
            if (typed.isEmpty())
                QTest::keyClick(spin, Qt::Key_Delete);
            else
                typeText(spin, typed);
            shown = spin->text();
            auto *buttons = dialog->findChild<QDialogButtonBox *>();
            okEnabled = buttons->button(QDialogButtonBox::Ok)->isEnabled();
            // A disabled OK cannot close the modal dialog, so Cancel is pressed instead and the
            // click in the test can return.
            buttons->button(okEnabled ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
        });
        return false;
    }

private:
    QString typed;
};

} // namespace

// Each data row runs between init and cleanup against the one shared fixture.
class TestBadInput : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void alarmInputRefused_data();
    void alarmInputRefused();
    void alarmInputTakenAsMeant_data();
    void alarmInputTakenAsMeant();
    void ratioDialogTyping_data();
    void ratioDialogTyping();
    void portRefused_data();
    void portRefused();
    void addressOutsideUnicastRange_data();
    void addressOutsideUnicastRange();

private:
    // Helpers that set up or check the connection state the rows rely on.
    bool reconnect();
    bool adoptReportedAddress(int reported);
    bool onlySentinelReceivedWhileClosed();

    // Meters 1 and 247 on one line; every test leaves the window connected
    // to meter 1 and idle, or cleanup() reconnects it.
    std::unique_ptr<WindowFixture> f;
};

void TestBadInput::initTestCase()
{
    // Chinese is chosen before the window exists, so every expected title and text in the rows is
    // the Chinese one.
    LanguageState::instance().setEnglish(false);
    // The simulator runs with meters at addresses 1 and 247. The window connects to meter 1.
    f.reset(new WindowFixture({"--static", "--address", "1,247"}));
    QVERIFY2(f->connectMeter(1), qPrintable(f->sim.lastError()));
}

void TestBadInput::init()
{
    // Every row counts dialogs and frames from zero.
    f->dialogs.clear();
    f->sim.clearFrameLog();
}

void TestBadInput::cleanup()
{
    // A polling row that failed midway may leave continuous reading running, and the window would
    // not go idle.
    if (f->access.continuousRunning())
        f->ui()->stopContinuousButton->click();
    QVERIFY(f->waitIdle());
    QVERIFY(f->sim.command("clear-faults"));
    // Puts meter 1's address register back to 1 in case a row stopped before adoptReportedAddress
    // restored it.
    QVERIFY(f->sim.command("set 1 0x092A 1"));
    // Port and connect rows end disconnected, and address rows can end on another meter.
    if (!f->client()->isConnected() || f->access.meterAddress() != 1)
        QVERIFY(reconnect());
}

bool TestBadInput::reconnect()
{
    // Connect is disabled while connected.
    f->ui()->disconnectButton->click();
    f->dialogs.clear();
    // Succeeds only if meter 1 connects without any dialog being raised.
    return f->connectMeter(1) && f->dialogs.seen.isEmpty();
}

// Lets the meter report an address the window will then hold in
// meterAddress and as the current entry of the address combo.
bool TestBadInput::adoptReportedAddress(int reported)
{
    // Meter 1 answers the address read with the given value, so even 0 or 256 can be brought into
    // the window.
    if (!f->sim.command(QStringLiteral("set 1 0x092A %1").arg(reported)))
        return false;
    f->ui()->readAddressButton->click();
    // The read counts only if the window went idle and both meterAddress and the combo's current
    // entry hold the reported value. For 256 the combo gains an entry it never listed.
    const bool read = f->waitIdle() && f->access.meterAddress() == reported &&
                      f->ui()->comboReadAddress->currentData().toInt() == reported;
    // The row's own checks then start with empty logs. The register is restored to 1 whether or
    // not the read matched, and failure in either step returns false.
    f->dialogs.clear();
    f->sim.clearFrameLog();
    return f->sim.command(QStringLiteral("set 1 0x092A 1")) && read;
}

// With the window's port closed, a client of the test's own sends the
// harmless read: it must be the only frame the meters received.
bool TestBadInput::onlySentinelReceivedWhileClosed()
{
    // The probe talks to the simulator directly, without the window's client.
    ModbusRtuClient probe;
    if (!probe.openPort(f->sim.portPath(), 115200))
        return false;
    QSignalSpy answered(&probe, &ModbusRtuClient::dataReceived);
    // A one-register read of meter 1, with a 3000 ms timeout, serves as the sentinel.
    probe.readHoldingRegisters(ReadGeneric, 1, 0x0924, 1, 3000);
    // The log was emptied at init, so it equals the one sentinel request only if the window sent
    // nothing during the row.
    const bool ok = answered.wait(5000) &&
                    f->sim.receivedFrames() == QList<QByteArray>({buildReadRequest(1, 0x0924, 1)});
    probe.closePort();
    return ok;
}

void TestBadInput::alarmInputRefused_data()
{
    // upper, lower and delay are the texts typed, and warning is the exact text expected.
    QTest::addColumn<int>("param");
    QTest::addColumn<QString>("upper");
    QTest::addColumn<QString>("lower");
    QTest::addColumn<QString>("delay");
    QTest::addColumn<QString>("warning");

    // 5000 characters; the digits overflow a double, as 1e309 does.
    const QString longDigits(5000, QLatin1Char('1'));
    const QString longText(5000, QLatin1Char('x'));
    const QString fullWidth = QStringLiteral("２２０");
    // Current (index 1), maximum 9.999 A.
    QTest::newRow("upper empty") << 1 << ""
                                 << "1"
                                 << "5" << numberText;
    QTest::newRow("upper blanks") << 1 << "   "
                                  << "1"
                                  << "5" << numberText;
    // Twenty digits still parse as a double, so the limit is refused by range. The same digits as
    // a delay get the delay warning.
    QTest::newRow("upper huge") << 1 << "99999999999999999999"
                                << "1"
                                << "5" << outOfRange("9.999");
    QTest::newRow("upper negative") << 1 << "-5"
                                    << "1"
                                    << "5" << outOfRange("9.999");
    QTest::newRow("upper just below zero") << 1 << "-0.0001"
                                           << "1"
                                           << "5" << outOfRange("9.999");
    // 1e3 parses as 1000, above the current maximum 9.999.
    QTest::newRow("upper exponent 1e3") << 1 << "1e3"
                                        << "1"
                                        << "5" << outOfRange("9.999");
    // Qt reports an overflowing or underflowing exponent as not a number.
    QTest::newRow("upper exponent 1e309") << 1 << "1e309"
                                          << "1"
                                          << "5" << numberText;
    QTest::newRow("upper exponent 1e-400") << 1 << "1e-400"
                                           << "1"
                                           << "5" << numberText;
    QTest::newRow("upper nan") << 1 << "nan"
                               << "1"
                               << "5" << numberText;
    // inf parses as a number and fails the range check. nan does not parse and gets the number
    // warning.
    QTest::newRow("upper inf") << 1 << "inf"
                               << "1"
                               << "5" << outOfRange("9.999");
    QTest::newRow("upper -inf") << 1 << "-inf"
                                << "1"
                                << "5" << outOfRange("9.999");
    // Index 5 is voltage. Full-width digits are not read as a number.
    QTest::newRow("upper full-width digits") << 5 << fullWidth << "1"
                                             << "5" << numberText;
    QTest::newRow("upper comma decimal") << 5 << "220,5"
                                         << "1"
                                         << "5" << numberText;
    // The limit is read as decimal, so a 0x prefix is refused.
    QTest::newRow("upper hex") << 12 << "0x10"
                               << "1"
                               << "5" << numberText;
    QTest::newRow("upper long digits") << 12 << longDigits << "1"
                                       << "5" << numberText;
    QTest::newRow("upper long text") << 12 << longText << "1"
                                     << "5" << numberText;
    // Every scale with its own maximum in the warning.
    QTest::newRow("voltage 1e3") << 5 << "1e3"
                                 << "1"
                                 << "5" << outOfRange("999.9");
    QTest::newRow("power huge") << 12 << "99999999999999999999"
                                << "1"
                                << "5" << outOfRange("9999");
    // Power factor gets lower 0 so that only the upper limit is at fault.
    QTest::newRow("power factor inf") << 24 << "inf"
                                      << "0"
                                      << "5" << outOfRange("9.999");
    // 99.9951 exceeds the frequency maximum 99.99 by 0.0051.
    QTest::newRow("frequency just above maximum") << 28 << "99.9951"
                                                  << "1"
                                                  << "5" << outOfRange("99.99");
    // The lower limit is checked the same way once the upper one passed.
    QTest::newRow("lower empty") << 1 << "5"
                                 << ""
                                 << "5" << numberText;
    QTest::newRow("lower nan") << 1 << "5"
                               << "nan"
                               << "5" << numberText;
    QTest::newRow("lower -inf") << 1 << "5"
                                << "-inf"
                                << "5" << outOfRange("9.999");
    QTest::newRow("lower 1e309") << 1 << "5"
                                 << "1e309"
                                 << "5" << numberText;
    QTest::newRow("lower full-width digits") << 5 << "1" << fullWidth << "5" << numberText;
    QTest::newRow("lower huge") << 5 << "1"
                                << "1e20"
                                << "5" << outOfRange("999.9");
    // The delay takes decimal digits only.
    QTest::newRow("delay empty") << 1 << "5"
                                 << "1"
                                 << "" << delayText;
    QTest::newRow("delay blanks") << 1 << "5"
                                  << "1"
                                  << "   " << delayText;
    QTest::newRow("delay huge") << 1 << "5"
                                << "1"
                                << "99999999999999999999" << delayText;
    QTest::newRow("delay 10000") << 1 << "5"
                                 << "1"
                                 << "10000" << delayText;
    QTest::newRow("delay negative") << 1 << "5"
                                    << "1"
                                    << "-3" << delayText;
    // -0 is refused as a delay, though -0 as an upper limit is taken as 0.
    QTest::newRow("delay minus zero") << 1 << "5"
                                      << "1"
                                      << "-0" << delayText;
    QTest::newRow("delay exponent 1e3") << 1 << "5"
                                        << "1"
                                        << "1e3" << delayText;
    QTest::newRow("delay exponent 1e309") << 1 << "5"
                                          << "1"
                                          << "1e309" << delayText;
    QTest::newRow("delay nan") << 1 << "5"
                               << "1"
                               << "nan" << delayText;
    QTest::newRow("delay inf") << 1 << "5"
                               << "1"
                               << "inf" << delayText;
    QTest::newRow("delay -inf") << 1 << "5"
                                << "1"
                                << "-inf" << delayText;
    QTest::newRow("delay full-width digits") << 1 << "5"
                                             << "1" << fullWidth << delayText;
    QTest::newRow("delay long digits") << 1 << "5"
                                       << "1" << longDigits << delayText;
    QTest::newRow("delay long text") << 1 << "5"
                                     << "1" << longText << delayText;
    // With the alarm off the limits are not read, but the delay still is.
    QTest::newRow("alarm off, delay nan") << 29 << "nan"
                                          << "-inf"
                                          << "nan" << delayText;
}

void TestBadInput::alarmInputRefused()
{
    QFETCH(int, param);
    QFETCH(QString, upper);
    QFETCH(QString, lower);
    QFETCH(QString, delay);
    QFETCH(QString, warning);
    Ui::MainWindow *ui = f->ui();
    // The parameter is picked by its item data, not by its position in the list.
    selectData(ui->comboAlarmParamSelect, param);
    ui->editAlarmUpperLimit->setText(upper);
    ui->editAlarmLowerLimit->setText(lower);
    ui->editAlarmDelay->setText(delay);
    // The status line is captured so a refused input can be shown to leave it unchanged.
    const QString status = f->status();

    ui->setAlarmButton->click();
    // A refusal raises exactly one warning with the expected text.
    QCOMPARE(f->dialogs.seen.size(), 1);
    QCOMPARE(f->dialogs.last().kind, QString("warning"));
    QCOMPARE(f->dialogs.last().title, QString("警告"));
    QCOMPARE(f->dialogs.last().text, warning);
    QCOMPARE(f->status(), status);
    // The fields keep the text as typed; nothing is trimmed or cleared.
    QCOMPARE(ui->editAlarmUpperLimit->text(), upper);
    QCOMPARE(ui->editAlarmLowerLimit->text(), lower);
    QCOMPARE(ui->editAlarmDelay->text(), delay);
    QVERIFY(ui->setAlarmButton->isEnabled());
    QVERIFY(ui->readAlarmButton->isEnabled());
    // The shared helper checks that only the sentinel read reached the meters.
    QVERIFY(onlySentinelReceived(*f));
}

void TestBadInput::alarmInputTakenAsMeant_data()
{
    QTest::addColumn<int>("param");
    QTest::addColumn<QString>("upper");
    QTest::addColumn<QString>("delay");
    // upperRaw is the register value written for the limit, and delayValue is the delay in
    // seconds.
    QTest::addColumn<int>("upperRaw");
    QTest::addColumn<int>("delayValue");
    QTest::addColumn<QString>("shownUpper"); // in the confirmation, after rounding

    // Numbers in another spelling are still the number the operator meant.
    QTest::newRow("exponent within range") << 5 << "2.2e2"
                                           << "5" << 2200 << 5 << "220.0 V";
    QTest::newRow("plus sign") << 12 << "+5"
                               << "+5" << 5 << 5 << "5 W";
    QTest::newRow("no leading zero") << 24 << ".5"
                                     << "5" << 500 << 5 << "0.500 PF";
    QTest::newRow("frequency") << 28 << "5e1"
                               << "007" << 5000 << 7 << "50.00 Hz";
    // 5000 zeros before 9 and 7 still read as 9 W and 7 seconds.
    QTest::newRow("long leading zeros") << 12 << QString(5000, QLatin1Char('0')) + "9"
                                        << QString(5000, QLatin1Char('0')) + "7" << 9 << 7 << "9 W";
    QTest::newRow("minus zero") << 1 << "-0"
                                << "0" << 0 << 0 << "0.000 A";
    // Below the register's resolution: rounds to the nearest step, shown so.
    QTest::newRow("tiny but positive") << 1 << "1e-300"
                                       << "0" << 0 << 0 << "0.000 A";
}

void TestBadInput::alarmInputTakenAsMeant()
{
    QFETCH(int, param);
    QFETCH(QString, upper);
    QFETCH(QString, delay);
    QFETCH(int, upperRaw);
    QFETCH(int, delayValue);
    QFETCH(QString, shownUpper);
    Ui::MainWindow *ui = f->ui();
    selectData(ui->comboAlarmParamSelect, param);
    ui->editAlarmUpperLimit->setText(upper);
    ui->editAlarmLowerLimit->setText("0");
    ui->editAlarmDelay->setText(delay);
    // These two settings end the written block: zero alarm 0, display flash 1.
    selectData(ui->comboZeroAlarm, 0);
    selectData(ui->comboDisplayFlash, 1);

    ui->setAlarmButton->click();
    // Two dialogs are expected, the confirmation question and then the success message.
    QVERIFY(f->dialogs.waitForDialogs(2));
    QVERIFY(f->waitIdle());
    QCOMPARE(f->dialogs.seen[0].kind, QString("question"));
    // The trailing newline makes the shown value end exactly there, so "220.0 V" cannot match as
    // the start of a longer value.
    QVERIFY2(f->dialogs.seen[0].text.contains("上限值：" + shownUpper + "\n"),
             qPrintable(f->dialogs.seen[0].text));
    QVERIFY2(f->dialogs.seen[0].text.contains(QString("延时：%1 秒").arg(delayValue)),
             qPrintable(f->dialogs.seen[0].text));
    QCOMPARE(f->dialogs.seen[1].text, QString("报警参数设置成功"));
    const QList<QByteArray> frames = f->sim.receivedFrames();
    QVERIFY(!frames.isEmpty());
    // With limit "+5" W on index 12, the block is {12, 5, 0, 5, 0, 1}: parameter, upper, lower 0,
    // delay, zero alarm, flash.
    QCOMPARE(frames.first(),
             buildWriteRequest(1, 0x0A20,
                               {quint16(param), quint16(upperRaw), 0, quint16(delayValue), 0, 1}));
}

void TestBadInput::ratioDialogTyping_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    // shown is the spin box text after typing.
    QTest::addColumn<int>("value"); // what the dialog hands back; -1: OK cannot be pressed

    // The spin box refuses each keystroke that would leave 0..9999 or is no
    // digit; what it kept is what the confirmation then shows. The dialog
    // opened at 40, the ratio the static meter reports. An empty box keeps
    // OK disabled, so only Cancel leaves the dialog.
    QTest::newRow("cleared") << ""
                             << "" << -1;
    QTest::newRow("blanks") << "   "
                            << "" << -1;
    QTest::newRow("10000") << "10000"
                           << "1000" << 1000;
    QTest::newRow("negative") << "-1"
                              << "1" << 1;
    QTest::newRow("huge") << "99999999999"
                          << "9999" << 9999;
    QTest::newRow("very long") << QString(5000, QLatin1Char('9')) << "9999" << 9999;
    QTest::newRow("exponent") << "1e3"
                              << "13" << 13;
    QTest::newRow("nan") << "nan"
                         << "40" << 40;
    QTest::newRow("-inf") << "-inf"
                          << "40" << 40;
    QTest::newRow("full-width digits") << QStringLiteral("２２０") << "40" << 40;
    QTest::newRow("letters") << "abc"
                             << "40" << 40;
    QTest::newRow("maximum") << "9999"
                             << "9999" << 9999;
}

void TestBadInput::ratioDialogTyping()
{
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(int, value);
    // Created before the click, so its filter is already in place when the current-ratio dialog is
    // shown.
    SpinBoxTyper typer(typed);
    // Only after OK does the flow reach the voltage dialog and the confirmation. Declining the
    // confirmation means nothing is written, as the final check expects.
    if (value >= 0) {
        f->dialogs.answer(DialogDriver::Accept); // the voltage dialog keeps its value
        f->dialogs.answerNo();                   // the confirmation
    }
    const QString status = f->status();
    f->ui()->setRatioButton->click();
    QVERIFY(typer.done);
    QCOMPARE(typer.shown, shown);
    // OK is enabled exactly in the rows that expect a value.
    QCOMPARE(typer.okEnabled, value >= 0);
    QCOMPARE(f->status(), status);
    QVERIFY(f->ui()->setRatioButton->isEnabled());
    if (value < 0) {
        // After Cancel the driver recorded no dialog, since the typer's dialog carried the mark.
        QVERIFY(f->dialogs.seen.isEmpty());
        QVERIFY(onlySentinelReceived(*f));
        return;
    }
    // The driver saw the voltage dialog and then the confirmation.
    QCOMPARE(f->dialogs.seen.size(), 2);
    QCOMPARE(f->dialogs.seen[0].title, QString("设置电压倍率"));
    QCOMPARE(f->dialogs.seen[1].kind, QString("question"));
    // The confirmation carries the value the dialog handed back, e.g. 9999 for "huge", with
    // voltage ratio 1.
    QCOMPARE(
        f->dialogs.seen[1].text,
        QString("确认设置以下倍率：\n\n电流倍率：%1\n电压倍率：1\n\n确定写入设备？").arg(value));
    QVERIFY(f->ui()->setRatioButton->isEnabled());
    QVERIFY(onlySentinelReceived(*f));
}

void TestBadInput::portRefused_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("kind");
    // For the critical rows, text is only the start of the message, and a system reason follows
    // it.
    QTest::addColumn<QString>("text"); // the whole warning, or the start of the error

    QTest::newRow("empty") << ""
                           << "critical" << openPrefix;
    QTest::newRow("blanks") << "   "
                            << "critical" << openPrefix;
    QTest::newRow("very long") << QString(4000, QLatin1Char('x')) << "critical" << openPrefix;
    QTest::newRow("does not exist") << "/dev/ttyNOSUCHPORT"
                                    << "critical" << openPrefix;
    QTest::newRow("not a serial port") << "/dev/null"
                                       << "critical" << openPrefix;
    QTest::newRow("a directory") << "/tmp"
                                 << "critical" << openPrefix;
    // The simulator's own port with a stray blank is another name.
    QTest::newRow("right port, trailing blank") << "<sim> "
                                                << "critical" << openPrefix;
    // Typing either placeholder text raises a warning instead of an attempt to open the port, even
    // with the Chinese UI.
    QTest::newRow("placeholder typed") << "无可用串口"
                                       << "warning"
                                       << "没有可用的串口设备";
    QTest::newRow("placeholder in English typed") << "No serial port"
                                                  << "warning"
                                                  << "没有可用的串口设备";
}

void TestBadInput::portRefused()
{
    QFETCH(QString, port);
    QFETCH(QString, kind);
    QFETCH(QString, text);
    // "<sim>" stands for the simulator's port path, filled in here.
    port.replace("<sim>", f->sim.portPath());
    Ui::MainWindow *ui = f->ui();
    // Disconnecting enables the port combo for editing.
    ui->disconnectButton->click();
    QVERIFY(ui->comboBoxPort->isEnabled());
    ui->comboBoxPort->setCurrentText(port);
    // Confirms that the editable combo took the text exactly as given, blanks included.
    QCOMPARE(ui->comboBoxPort->currentText(), port);

    ui->connectButton->click();
    QCOMPARE(f->dialogs.seen.size(), 1);
    QCOMPARE(f->dialogs.last().kind, kind);
    QVERIFY(!f->client()->isConnected());
    if (kind == "warning") {
        QCOMPARE(f->dialogs.last().title, QString("警告"));
        QCOMPARE(f->dialogs.last().text, text);
        QCOMPARE(f->status(), QString("设备已断开"));
    } else {
        // The rest of the text is the system's reason, as the port reports it.
        const QString error = f->dialogs.last().text;
        QCOMPARE(f->dialogs.last().title, QString("错误"));
        // The error must be longer than the prefix, so a reason follows it.
        QVERIFY2(error.startsWith(text) && error.size() > text.size(), qPrintable(error));
        // The status line repeats the whole error after a prefix.
        QCOMPARE(f->status(), "错误：" + error);
    }
    QVERIFY(ui->connectButton->isEnabled());
    QVERIFY(!ui->disconnectButton->isEnabled());
    QVERIFY(!ui->readAllButton->isEnabled());
    // A refused port leaves its text in the combo.
    QCOMPARE(ui->comboBoxPort->currentText(), port);
    // Since the window's port is closed, a probe client checks that the failed attempt sent
    // nothing.
    QVERIFY(onlySentinelReceivedWhileClosed());
}

void TestBadInput::addressOutsideUnicastRange_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("address");
    // accepted: the window goes ahead with the address instead of warning.
    QTest::addColumn<bool>("accepted");

    // At connect: the address chosen in the combo.
    QTest::newRow("connect 247") << "connect" << 247 << true;
    QTest::newRow("connect 248") << "connect" << 248 << false;
    QTest::newRow("connect 255") << "connect" << 255 << false;
    // Entries an address read appended: the broadcast address, and 256,
    // whose low byte is the broadcast address again.
    QTest::newRow("connect appended 0") << "connect" << 0 << false;
    QTest::newRow("connect appended 256") << "connect" << 256 << false;
    QTest::newRow("connect appended 300") << "connect" << 300 << false;
    // At the address write: the new address selected in the combo.
    QTest::newRow("write 247") << "write" << 247 << true;
    QTest::newRow("write 248") << "write" << 248 << false;
    QTest::newRow("write 255") << "write" << 255 << false;
    QTest::newRow("write appended 0") << "write" << 0 << false;
    QTest::newRow("write appended 256") << "write" << 256 << false;
    // At polling start: the range in cyclic mode, from and to the address
    // or from 1 to it ...
    QTest::newRow("range 247") << "range" << 247 << true;
    QTest::newRow("range 248") << "range" << 248 << false;
    QTest::newRow("range 255") << "range" << 255 << false;
    QTest::newRow("range 1 to 248") << "range-end" << 248 << false;
    QTest::newRow("range 1 to 255") << "range-end" << 255 << false;
    // ... and the connected meter in single-meter mode.
    QTest::newRow("meter 247") << "meter" << 247 << true;
    QTest::newRow("meter reported 0") << "meter" << 0 << false;
    QTest::newRow("meter reported 256") << "meter" << 256 << false;
}

void TestBadInput::addressOutsideUnicastRange()
{
    QFETCH(QString, operation);
    QFETCH(int, address);
    QFETCH(bool, accepted);
    Ui::MainWindow *ui = f->ui();
    // 0 and values above 255 are never combo entries of their own, so they are brought in through
    // an address read.
    const bool appended = address == 0 || address > 255;

    if (operation == "connect") {
        if (appended)
            QVERIFY(adoptReportedAddress(address));
        else
            selectData(ui->comboReadAddress, address);
        ui->disconnectButton->click();
        // Emptied so that the first frame logged is the one sent after connecting.
        f->sim.clearFrameLog();
        ui->connectButton->click();
        QCOMPARE(f->client()->isConnected(), accepted);
        if (accepted) {
            QVERIFY(f->dialogs.seen.isEmpty());
            QCOMPARE(f->access.meterAddress(), quint16(address));
            // The read of everything after connecting goes to that meter.
            QVERIFY(f->sim.waitForReceivedFrames(1));
            // The only accepted connect row is 247: a 124-register read from 0x0100 sent to meter
            // 247.
            QCOMPARE(f->sim.receivedFrames().first(), buildReadRequest(247, 0x0100, 124));
            return;
        }
        QCOMPARE(f->dialogs.seen.size(), 1);
        QCOMPARE(f->dialogs.last().kind, QString("warning"));
        QCOMPARE(f->dialogs.last().text, rangeText);
        QCOMPARE(f->status(), QString("设备已断开"));
        // The refused connect leaves the port closed, so a probe client does the check.
        QVERIFY(onlySentinelReceivedWhileClosed());
        return;
    }

    if (operation == "write") {
        if (appended) {
            // The entry stays in the combo after going back to meter 1.
            QVERIFY(adoptReportedAddress(address));
            // The entry stays in the combo after reconnecting to meter 1.
            QVERIFY(reconnect());
            f->sim.clearFrameLog();
        }
        selectData(ui->comboReadAddress, address);
        ui->setAddressButton->click();
        QVERIFY(f->dialogs.waitForDialogs(1));
        if (accepted) {
            // Confirmed and sent to meter 1, which keeps its read-only address.
            QVERIFY(f->dialogs.waitForDialogs(2));
            QVERIFY(f->waitIdle());
            QCOMPARE(f->dialogs.seen[0].kind, QString("warning"));
            QVERIFY(f->dialogs.seen[0].text.startsWith("确定要将设备地址修改为 247 吗？"));
            QCOMPARE(f->dialogs.seen[1].kind, QString("critical"));
            // The single frame is the write of 247 into meter 1's address register.
            QCOMPARE(f->sim.receivedFrames(),
                     QList<QByteArray>({buildWriteRequest(1, 0x092A, {247})}));
            QCOMPARE(f->access.meterAddress(), quint16(1));
            return;
        }
        QCOMPARE(f->dialogs.seen.size(), 1);
        QCOMPARE(f->dialogs.last().kind, QString("warning"));
        QCOMPARE(f->dialogs.last().text, rangeText);
        QCOMPARE(f->access.meterAddress(), quint16(1));
        QVERIFY(ui->setAddressButton->isEnabled());
        QVERIFY(onlySentinelReceived(*f));
        return;
    }

    // Polling: a range ending at that address, or the connected meter alone.
    const bool cyclic = operation != "meter";
    if (!cyclic) {
        if (appended) {
            // The address read leaves the window holding 0 or 256 as the connected meter's
            // address.
            QVERIFY(adoptReportedAddress(address));
        } else {
            ui->disconnectButton->click();
            QVERIFY(f->connectMeter(address));
            QCOMPARE(f->access.meterAddress(), quint16(address));
            f->sim.clearFrameLog();
        }
    }
    ui->checkBoxCycleRead->setChecked(cyclic);
    // "range" polls from the address to itself, "range-end" from 1 to the address, and "meter"
    // leaves both at 1 with cyclic reading off.
    ui->spinBoxStartAddress->setValue(operation == "range" ? address : 1);
    ui->spinBoxEndAddress->setValue(cyclic ? address : 1);
    ui->spinBoxInterval->setValue(0.1);
    ui->startContinuousButton->click();
    // A refused start never sets polling running.
    QCOMPARE(f->access.continuousRunning(), accepted);
    if (accepted) {
        // Waits up to 10 s for the first polled result before stopping.
        QTRY_VERIFY_WITH_TIMEOUT(!f->access.historyMaps().isEmpty(), 10000);
        ui->stopContinuousButton->click();
        QVERIFY(f->waitIdle());
        QVERIFY(f->dialogs.seen.isEmpty());
        // The first result belongs to the address, 247 in every accepted row, and so does the
        // first frame.
        QCOMPARE(f->access.historyAddresses().first(), address);
        QCOMPARE(f->sim.receivedFrames().first(), buildReadRequest(247, 0x0100, 124));
        return;
    }
    QCOMPARE(f->dialogs.seen.size(), 1);
    QCOMPARE(f->dialogs.last().kind, QString("warning"));
    QCOMPARE(f->dialogs.last().text, rangeText);
    QVERIFY(ui->startContinuousButton->isEnabled());
    // Nothing was sent besides the sentinel read.
    QVERIFY(onlySentinelReceived(*f));
}

QTEST_MAIN(TestBadInput)
#include "tst_badinput.moc"
