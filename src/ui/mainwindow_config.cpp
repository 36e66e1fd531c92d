// The ratio, address, energy-control and device-information panels.
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "modbus/modbusrtuclient.h"
#include "texts/languagestate.h"
#include "uilogging.h"

#include <QInputDialog>
#include <QMessageBox>
#include <QTimer>

namespace {

// Pause before the read-back after a successful address or energy-control write; the read is only
// issued if isIdle() still holds when the timer fires.
constexpr int readBackDelayMs = 500;
// Upper bound of both ratio dialogs, matching their 0-9999 prompts; it fits in quint16, so the
// later static_cast keeps the entered value.
constexpr int maximumRatio = 9999;

// Upper-case hex digits, at least four, as the register value reads in the
// meter's documentation.
QString energyControlHex(quint16 value)
{
    // Hex, upper-cased, then left-padded with zeros to four digits: 42 gives "2a", then "2A", then
    // "002A"; 0x1234 already has four digits and stays "1234", and a quint16 never needs more than
    // four.
    return QString::number(value, 16).toUpper().rightJustified(4, QLatin1Char('0'));
}

// Name of a known command, empty for values the meter does not define.
QString energyControlName(quint16 value)
{
    // The combo boxes match commands by item data; this name only feeds the status line and the
    // confirmation question, and an empty result makes callers fall back to showing numbers.
    switch (value) {
    case 0:
        return translateText("停止");
    case 1:
        return translateText("启动");
    case 2:
        return translateText("清零");
    default:
        return QString();
    }
}

} // namespace

void MainWindow::on_readRatioButton_clicked()
{
    // checkMeterReachable shows its own warning when the link is down or the meter address is out
    // of range, so returning here needs no further message.
    if (!checkMeterReachable())
        return;
    // Both ratio buttons are disabled while the read is in flight and onRatioRead enables them
    // again; if sending is refused, issueRequest shows the failure text and restores them from
    // isIdle(). The texts are untranslated keys that issueRequest passes through translateText.
    issueRequest({{ui->readRatioButton, ui->setRatioButton},
                  "正在读取倍率...",
                  "倍率读取中...",
                  "倍率读取失败",
                  [this](quint8 address) { return modbusClient->readRatio(address); }});
}

// The buttons follow isIdle() rather than becoming plainly enabled, so they stay off if polling
// began or the link dropped while the read was outstanding.
void MainWindow::onRatioRead(ushort currentRatio, ushort voltageRatio)
{
    ui->labelCurrentRatio->setText(QString::number(currentRatio));
    ui->labelVoltageRatio->setText(QString::number(voltageRatio));
    qCDebug(lcUi) << "Ratio read completed - Current:" << currentRatio
                  << "Voltage:" << voltageRatio;
    statusBar()->showMessage(
        translateText("倍率读取完成：电流=%1，电压=%2").arg(currentRatio).arg(voltageRatio));
    ui->readRatioButton->setEnabled(isIdle());
    ui->setRatioButton->setEnabled(isIdle());
}

void MainWindow::on_setRatioButton_clicked()
{
    if (!checkMeterReachable())
        return;

    // One flag serves both dialogs; cancelling either one returns before anything is confirmed or
    // sent.
    bool accepted = false;
    // Prefilled with the session's last known ratio, limited to 0..maximumRatio in steps of 1, so
    // the quint16 cast below cannot wrap.
    const int currentRatio = QInputDialog::getInt(
        this, translateText("设置电流倍率"), translateText("电流倍率 (0-9999)："),
        session->ratios().current, 0, maximumRatio, 1, &accepted);
    if (!accepted)
        return;
    const int voltageRatio = QInputDialog::getInt(
        this, translateText("设置电压倍率"), translateText("电压倍率 (0-9999)："),
        session->ratios().voltage, 0, maximumRatio, 1, &accepted);
    if (!accepted)
        return;

    const QString question =
        translateText("确认设置以下倍率：\n\n电流倍率：%1\n电压倍率：%2\n\n确定写入设备？")
            .arg(currentRatio)
            .arg(voltageRatio);
    if (!confirm(translateText("确认设置"), question))
        return;

    // The lambda captures by reference; issueRequest calls send before it returns, while
    // currentRatio and voltageRatio are still in scope.
    const bool sent = issueRequest(
        {{ui->setRatioButton, ui->readRatioButton},
         "正在设置倍率...",
         "倍率设置中...",
         "倍率设置失败",
         [&](quint8 address) {
             qCDebug(lcUi) << "Start setting ratios - Current:" << currentRatio
                           << "Voltage:" << voltageRatio;
             return modbusClient->writeRatio(address, static_cast<quint16>(currentRatio),
                                             static_cast<quint16>(voltageRatio));
         },
         [this] {
             // Runs after the failure warning, in place of issueRequest's default button restore;
             // it also replaces the busy text with the failure status.
             statusBar()->showMessage(translateText("倍率设置失败"));
             ui->setRatioButton->setEnabled(isIdle());
             ui->readRatioButton->setEnabled(isIdle());
         }});
    // A false result has already been reported to the operator by issueRequest, so only success is
    // logged here.
    if (sent)
        qCDebug(lcUi) << "Ratio set command sent successfully";
}

// On success the read-back goes through the click handler, which checks the link and the address
// again before sending.
void MainWindow::onRatioWritten(bool success)
{
    if (success) {
        qCDebug(lcUi) << "Ratio set successfully";
        statusBar()->showMessage(translateText("倍率设置成功"));
        showInformation(translateText("成功"), translateText("倍率设置成功"));
        // The box runs its own event loop: polling may have started or the
        // link gone meanwhile, and then there is nothing to read back.
        if (isIdle())
            on_readRatioButton_clicked();
    } else {
        qCDebug(lcUi) << "Ratio set failed";
        showWarning(translateText("倍率设置失败"));
        statusBar()->showMessage(translateText("倍率设置失败"));
    }
    ui->setRatioButton->setEnabled(isIdle());
    ui->readRatioButton->setEnabled(isIdle());
}

void MainWindow::on_readAddressButton_clicked()
{
    if (!checkMeterReachable())
        return;
    issueRequest({{ui->readAddressButton, ui->setAddressButton},
                  "正在读取设备地址...",
                  "设备地址读取中...",
                  "设备地址读取失败",
                  [this](quint8 address) { return modbusClient->readDeviceAddress(address); }});
}

void MainWindow::onAddressRead(ushort deviceAddress)
{
    // Taken as reported, even outside the range the tool sends to: the
    // operator then sees what the meter answered, and every later request is
    // refused until a usable address is chosen.
    session->setMeterAddress(deviceAddress);
    // Items are keyed by the int address in their data. An address not yet listed, for example
    // 247, is appended as a new item "247" and selected, so the combo always shows what the meter
    // reported.
    int index = ui->comboReadAddress->findData(int(deviceAddress));
    if (index < 0) {
        ui->comboReadAddress->addItem(QString::number(deviceAddress), int(deviceAddress));
        index = ui->comboReadAddress->count() - 1;
    }
    ui->comboReadAddress->setCurrentIndex(index);
    qCDebug(lcUi) << "Device address read completed:" << deviceAddress;
    statusBar()->showMessage(translateText("设备地址读取完成：%1").arg(deviceAddress));
    ui->readAddressButton->setEnabled(isIdle());
    ui->setAddressButton->setEnabled(isIdle());
}

void MainWindow::on_setAddressButton_clicked()
{
    if (!checkMeterReachable())
        return;
    // The address comes from the selected item's data, not its text, and is range-checked before
    // the confirmation appears.
    const quint16 newAddress = static_cast<quint16>(ui->comboReadAddress->currentData().toUInt());
    if (!checkMeterAddress(newAddress))
        return;

    const QString question =
        translateText("确定要将设备地址修改为 %1 吗？\n\n注意：此操作将永久修改设备的地址。\n"
                      "请确保您清楚自己在做什么！")
            .arg(newAddress) +
        QStringLiteral("\n\n") +
        translateText("注意：C2.02 规约将通讯地址（092A）标为只读，写入可能被仪表拒绝。");
    // Passing true makes the confirmation a warning box instead of a question, since the change is
    // permanent.
    if (!confirm(translateText("警告"), question, true))
        return;

    // The request still goes to the current meter address that issueRequest supplies; newAddress
    // is the payload. Sending through the session lets it keep newAddress as the write target that
    // onAddressWritten reads back.
    issueRequest({{ui->setAddressButton, ui->readAddressButton},
                  "正在设置设备地址...",
                  "设备地址设置中...",
                  "设备地址设置失败",
                  [&](quint8 address) { return session->writeDeviceAddress(address, newAddress); },
                  [this] {
                      statusBar()->showMessage(translateText("设备地址设置失败"));
                      ui->setAddressButton->setEnabled(isIdle());
                      ui->readAddressButton->setEnabled(isIdle());
                  }});
}

void MainWindow::onAddressWritten(bool success)
{
    if (success) {
        // The session has taken the confirmed address as the meter address.
        const quint16 address = session->addressWriteTarget();
        statusBar()->showMessage(translateText("设备地址已设置为 %1").arg(address));
        showInformation(translateText("成功"),
                        translateText("设备地址已成功修改为 %1").arg(address));
        // The timer is tied to this window, so the read-back is dropped if the window is gone. It
        // is addressed to the session's meter address, which by then is the new one.
        QTimer::singleShot(readBackDelayMs, this, [this] {
            if (isIdle())
                on_readAddressButton_clicked();
        });
    } else {
        showWarning(translateText("设备地址设置失败"));
        statusBar()->showMessage(translateText("设备地址设置失败"));
    }
    ui->setAddressButton->setEnabled(isIdle());
    ui->readAddressButton->setEnabled(isIdle());
}

void MainWindow::on_readEnergyControlButton_clicked()
{
    if (!checkMeterReachable())
        return;
    issueRequest({{ui->readEnergyControlButton, ui->setEnergyControlButton},
                  "正在读取电能控制状态...",
                  "电能控制读取中...",
                  "电能控制读取失败",
                  [this](quint8 address) { return modbusClient->readEnergyControl(address); }});
}

void MainWindow::onEnergyControlRead(ushort energyControl)
{
    const QString hex = energyControlHex(energyControl);
    // An unknown value, for example 5, is appended as an item built from its decimal and hex forms
    // ("5" and "0x0005") with the value as data, so later reads of the same value find it.
    int index = ui->comboEnergyControl->findData(int(energyControl));
    if (index < 0) {
        ui->comboEnergyControl->addItem(
            translateText("未知 (%1 / 0x%2)").arg(QString::number(energyControl), hex),
            int(energyControl));
        index = ui->comboEnergyControl->count() - 1;
    }
    ui->comboEnergyControl->setCurrentIndex(index);

    // An empty name means the value lies outside 0-2; it is logged and the status line shows the
    // raw numbers instead of a name.
    const QString name = energyControlName(energyControl);
    if (!name.isEmpty()) {
        statusBar()->showMessage(translateText("电能控制：%1").arg(name));
    } else {
        qCDebug(lcUi) << "Energy control unknown:" << energyControl << hex;
        statusBar()->showMessage(
            translateText("电能控制返回未知值 %1 (0x%2)，可能是 C2.01 固件或该寄存器未定义")
                .arg(QString::number(energyControl), hex));
    }
    ui->readEnergyControlButton->setEnabled(isIdle());
    ui->setEnergyControlButton->setEnabled(isIdle());
}

void MainWindow::on_setEnergyControlButton_clicked()
{
    if (!checkMeterReachable())
        return;
    // For an unlisted value the name falls back to the decimal number, so the question shows it
    // twice, for example "7 (7)".
    const quint16 value = static_cast<quint16>(ui->comboEnergyControl->currentData().toUInt());
    QString name = energyControlName(value);
    if (name.isEmpty())
        name = QString::number(value);
    const QString question =
        translateText("确定将电能控制设置为 %1 (%2)？").arg(name, QString::number(value));
    if (!confirm(translateText("确认"), question))
        return;

    // value is captured by reference, which holds because issueRequest calls send before this
    // handler returns.
    issueRequest(
        {{ui->setEnergyControlButton, ui->readEnergyControlButton},
         "正在设置电能控制...",
         "电能控制设置中...",
         "电能控制设置失败",
         [&](quint8 address) { return modbusClient->writeEnergyControl(address, value); }});
}

void MainWindow::onEnergyControlWritten(bool success)
{
    if (success) {
        statusBar()->showMessage(translateText("电能控制设置成功"));
        showInformation(translateText("成功"), translateText("电能控制设置成功"));
        QTimer::singleShot(readBackDelayMs, this, [this] {
            if (isIdle())
                on_readEnergyControlButton_clicked();
        });
    } else {
        showWarning(translateText("电能控制设置失败"));
        statusBar()->showMessage(translateText("电能控制设置失败"));
    }
    ui->setEnergyControlButton->setEnabled(isIdle());
    ui->readEnergyControlButton->setEnabled(isIdle());
}

void MainWindow::on_deviceInfoButton_clicked()
{
    if (!checkMeterReachable())
        return;
    // No second status and, on refusal, no box: the result box says it all.
    issueRequest(
        {{ui->deviceInfoButton}, "正在读取设备信息...", nullptr, nullptr, [this](quint8 address) {
             return modbusClient->readDeviceInfo(address);
         }});
}

void MainWindow::onDeviceInfoRead(QString model, QString software, QString hardware,
                                  QString protocol)
{
    // Status and button are set before the modal box, because exec() blocks until the operator
    // closes it.
    ui->deviceInfoButton->setEnabled(isIdle());
    statusBar()->showMessage(translateText("设备信息读取完成"));
    const QString empty = translateText("(空)");
    // Pointers to the four by-value parameters let the loop replace empty texts in place before
    // they are formatted.
    for (QString *text : {&model, &software, &hardware, &protocol}) {
        if (text->isEmpty())
            *text = empty;
    }
    // The texts come from the meter: filled in one pass so that a "%2" in
    // them stays as it is, and shown as plain text so that markup does too.
    QMessageBox box(QMessageBox::Information, translateText("设备信息"),
                    translateText("型号：%1\n软件版本：%2\n硬件版本：%3\n规约版本：%4")
                        .arg(model, software, hardware, protocol),
                    QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}
