// The alarm settings panel and the option combos that follow the language.
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "meter/alarmparameters.h"
#include "modbus/modbusrtuclient.h"
#include "texts/languagestate.h"

#include <QComboBox>

namespace {

// Upper bound for the delay field, checked on write; a read value above it is still shown as it
// came.
constexpr unsigned maximumAlarmDelay = 9999;

// Each item's data is its index, which is what selectedValue and selectValue match on; callers
// clear the combo first, so nothing is listed twice.
void fillAlarmParameters(QComboBox *combo)
{
    for (int index = 0; index < alarmParameterCount; ++index)
        combo->addItem(alarmOptionText(index), index);
}

// The selection as an integer, or fallback when the combo holds none.
int selectedValue(const QComboBox *combo, int fallback)
{
    // An empty combo, or one with no current item, yields an invalid QVariant, and then the
    // fallback is used.
    const QVariant data = combo->currentData();
    bool ok = false;
    const int value = data.toInt(&ok);
    return data.isValid() && ok ? value : fallback;
}

// Selects the entry carrying value, or the first entry when none does.
void selectValue(QComboBox *combo, int value)
{
    // findData gives -1 for an absent value, which qMax turns into 0, so an unknown value selects
    // the first entry.
    combo->setCurrentIndex(qMax(0, combo->findData(value)));
}

// Rebuilds a two-way switch (0 off, 1 on) in the current language.
void refillSwitch(QComboBox *combo, const char *offText, const char *onText, int fallback)
{
    // The selection is read before clearing; on an empty combo it is the fallback, so a switch
    // showing on (1) still shows on after the rebuild.
    const int selected = selectedValue(combo, fallback);
    // Keeps clear and the new items from emitting index changes while the rebuild is half done.
    const QSignalBlocker blocker(combo);
    combo->clear();
    combo->addItem(translateText(offText), 0);
    combo->addItem(translateText(onText), 1);
    selectValue(combo, selected);
}

} // namespace

void MainWindow::on_readAlarmButton_clicked()
{
    if (!checkMeterReachable())
        return;
    // The reply comes back through onAlarmSettingsRead, which enables this button again.
    issueRequest({{ui->readAlarmButton},
                  "正在读取报警参数...",
                  "报警参数读取中...",
                  "报警参数读取失败",
                  [this](quint8 address) { return modbusClient->readAlarmSettings(address); }});
}

void MainWindow::onAlarmSettingsRead(ushort paramSelect, ushort upperLimit, ushort lowerLimit,
                                     ushort delay, ushort zeroAlarm, ushort displayFlash)
{
    {
        // Blocked so the hint is not worked out for an intermediate selection; it is updated once
        // at the end instead.
        const QSignalBlocker blocker(ui->comboAlarmParamSelect);
        ui->comboAlarmParamSelect->clear();
        fillAlarmParameters(ui->comboAlarmParamSelect);
        selectValue(ui->comboAlarmParamSelect, paramSelect);
    }

    // Formatted with paramSelect, the parameter the meter reported, not the one the combo showed
    // before the read.
    ui->editAlarmUpperLimit->setText(formatAlarmValue(upperLimit, paramSelect));
    ui->editAlarmLowerLimit->setText(formatAlarmValue(lowerLimit, paramSelect));
    ui->editAlarmDelay->setText(QString::number(delay));

    ui->comboZeroAlarm->clear();
    ui->comboZeroAlarm->addItem(translateText("无报警"), 0);
    ui->comboZeroAlarm->addItem(translateText("报警"), 1);
    // Any nonzero value reads as on, so a value of 5 selects the second entry.
    ui->comboZeroAlarm->setCurrentIndex(zeroAlarm != 0 ? 1 : 0);
    ui->comboDisplayFlash->clear();
    ui->comboDisplayFlash->addItem(translateText("无闪烁"), 0);
    ui->comboDisplayFlash->addItem(translateText("闪烁"), 1);
    ui->comboDisplayFlash->setCurrentIndex(displayFlash != 0 ? 1 : 0);

    statusBar()->showMessage(
        translateText("报警参数读取完成：%1，上限:%2，下限:%3，延时:%4秒，零值报警:%5，闪烁:%6")
            .arg(alarmOptionText(paramSelect), formatAlarmValueWithUnit(upperLimit, paramSelect),
                 formatAlarmValueWithUnit(lowerLimit, paramSelect), QString::number(delay),
                 zeroAlarmText(zeroAlarm), displayFlashText(displayFlash)));
    // issueRequest disabled the button; it stays disabled while polling or another request keeps
    // the window busy.
    ui->readAlarmButton->setEnabled(isIdle());
    updateAlarmHint();
}

void MainWindow::on_setAlarmButton_clicked()
{
    if (!checkMeterReachable())
        return;

    const int param = ui->comboAlarmParamSelect->currentData().toInt();
    const int zeroAlarm = ui->comboZeroAlarm->currentData().toInt();
    const int displayFlash = ui->comboDisplayFlash->currentData().toInt();
    // The unsigned cast turns a negative value into a huge one, so this single comparison refuses
    // both ends of the range.
    if (unsigned(param) > unsigned(alarmOffIndex)) {
        showWarning(translateText("报警参数选择必须在 0-29 之间"));
        return;
    }

    quint16 upperRaw = 0;
    quint16 lowerRaw = 0;
    // With alarms off the limit fields are not parsed, and both limits are written as 0.
    if (param != alarmOffIndex) {
        const AlarmValueParse upper = parseAlarmValue(ui->editAlarmUpperLimit->text(), param);
        if (!upper.ok) {
            showWarning(upper.error);
            return;
        }
        const AlarmValueParse lower = parseAlarmValue(ui->editAlarmLowerLimit->text(), param);
        if (!lower.ok) {
            showWarning(lower.error);
            return;
        }
        upperRaw = upper.raw;
        lowerRaw = lower.raw;
    }

    bool delayOk = false;
    // Base 10 only; empty text, a sign or any other character makes delayOk false. For example,
    // 10000 parses but is refused as above 9999.
    const unsigned delay = ui->editAlarmDelay->text().toUInt(&delayOk, 10);
    if (!delayOk || delay > maximumAlarmDelay) {
        showWarning(translateText("延时值必须在 0-9999 之间"));
        return;
    }

    // The limits are shown as they will be written, after rounding.
    const bool alarmOff = param == alarmOffIndex;
    const QString dash = QStringLiteral("-");
    const QString question =
        translateText("确认设置以下报警参数：\n\n报警参数：%1\n上限值：%2\n下限值：%3\n延时：%4 "
                      "秒\n零值报警：%5\n报警闪烁：%6\n\n确定写入设备？")
            .arg(alarmOptionText(param),
                 alarmOff ? dash : formatAlarmValueWithUnit(upperRaw, param),
                 alarmOff ? dash : formatAlarmValueWithUnit(lowerRaw, param),
                 QString::number(delay), zeroAlarmText(zeroAlarm), displayFlashText(displayFlash));
    if (!confirm(translateText("确认设置"), question))
        return;

    // Both alarm buttons stay disabled until onAlarmSettingsWritten, so no read can overlap the
    // write.
    issueRequest({{ui->setAlarmButton, ui->readAlarmButton},
                  "正在设置报警参数...",
                  "报警参数设置中...",
                  "报警参数设置失败",
                  [&](quint8 address) {
                      return modbusClient->writeAlarmSettings(
                          address, quint16(param), upperRaw, lowerRaw, quint16(delay),
                          quint16(zeroAlarm), quint16(displayFlash));
                  }});
}

void MainWindow::onAlarmSettingsWritten(bool success)
{
    if (success) {
        statusBar()->showMessage(translateText("报警参数设置成功"));
        showInformation(translateText("成功"), translateText("报警参数设置成功"));
        // The box runs its own event loop: polling may have started or the
        // link gone meanwhile, and then there is nothing to read back.
        if (isIdle())
            on_readAlarmButton_clicked();
    } else {
        showWarning(translateText("报警参数设置失败"));
        statusBar()->showMessage(translateText("报警参数设置失败"));
    }
    // Set after the box and the read-back; the read-back may have disabled the read button again,
    // and isIdle then keeps it off.
    ui->setAlarmButton->setEnabled(isIdle());
    ui->readAlarmButton->setEnabled(isIdle());
}

void MainWindow::refillOptionCombos()
{
    QComboBox *energy = ui->comboEnergyControl;
    // With an empty combo the energy control falls back to 0, the stop entry.
    const int energyValue = selectedValue(energy, 0);
    {
        const QSignalBlocker blocker(energy);
        energy->clear();
        energy->addItem(translateText("停止 (0)"), 0);
        energy->addItem(translateText("启动 (1)"), 1);
        energy->addItem(translateText("清零 (2)"), 2);
        // Only the selected unknown value survives a refill; it loses the hex
        // form the read gave it.
        if (energy->findData(energyValue) < 0)
            energy->addItem(translateText("未知 (%1)").arg(energyValue), energyValue);
        selectValue(energy, energyValue);
    }

    QComboBox *param = ui->comboAlarmParamSelect;
    // The selection in the panel wins; with none, the parameter from the session's last alarm read
    // is used.
    const int paramValue = selectedValue(param, session->alarmSettings().parameter);
    {
        const QSignalBlocker blocker(param);
        param->clear();
        fillAlarmParameters(param);
        selectValue(param, paramValue);
    }

    refillSwitch(ui->comboZeroAlarm, "无报警", "报警", session->alarmSettings().zeroAlarm);
    refillSwitch(ui->comboDisplayFlash, "无闪烁", "闪烁", session->alarmSettings().displayFlash);
    // Called directly because the blockers suppressed the index change that normally refreshes the
    // hint.
    updateAlarmHint();
}

void MainWindow::updateAlarmHint()
{
    // -1 stands for no selection, for example when the combo is empty.
    const int index = selectedValue(ui->comboAlarmParamSelect, -1);
    ui->labelAlarmScale->setText(alarmHintText(index));
}
