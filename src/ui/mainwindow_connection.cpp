// The link, one-shot reads, the read chain, failures and the enabling rule.
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "meter/meteraddress.h"
#include "modbus/modbusrtuclient.h"
#include "texts/languagestate.h"

#include <QMessageBox>

namespace {

const char *const LineHeldText = "查找仪表正在使用此线路：查找结束或取消后才能连接";

} // namespace

void MainWindow::showWarning(const QString &text)
{
    QMessageBox::warning(this, translateText("警告"), text);
}

void MainWindow::showCritical(const QString &text)
{
    QMessageBox::critical(this, translateText("错误"), text);
}

void MainWindow::showInformation(const QString &title, const QString &text)
{
    QMessageBox::information(this, title, text);
}

bool MainWindow::confirm(const QString &title, const QString &text, bool asWarning)
{
    const auto buttons = QMessageBox::Yes | QMessageBox::No;
    const auto answer = asWarning ? QMessageBox::warning(this, title, text, buttons)
                                  : QMessageBox::question(this, title, text, buttons);
    return answer == QMessageBox::Yes;
}

bool MainWindow::checkMeterAddress(quint32 address)
{
    if (isAcceptedMeterAddress(address))
        return true;
    showWarning(meterAddressRangeText());
    return false;
}

bool MainWindow::checkMeterReachable()
{
    if (!modbusClient->isConnected()) {
        showWarning(translateText("请先连接设备"));
        return false;
    }
    return checkMeterAddress(meterAddress());
}

bool MainWindow::issueRequest(const OperatorRequest &request)
{
    for (QWidget *button : request.buttons)
        button->setEnabled(false);
    statusBar()->showMessage(translateText(request.busyText));
    if (request.send(static_cast<quint8>(meterAddress()))) {
        if (request.sentText)
            statusBar()->showMessage(translateText(request.sentText));
        return true;
    }
    if (request.failureText)
        showWarning(translateText(request.failureText));
    if (request.onRefused) {
        request.onRefused();
    } else {
        for (QWidget *button : request.buttons)
            button->setEnabled(isIdle());
    }
    return false;
}

bool MainWindow::isIdle() const
{
    return modbusClient->isConnected() && !session->isPolling();
}

void MainWindow::on_connectButton_clicked()
{
    modbusClient->closePort();
    const QString portName = ui->comboBoxPort->currentText();
    const int baudRate = ui->comboBoxBaudRate->currentText().toInt();
    if (portName == QStringLiteral("无可用串口") || portName == QStringLiteral("No serial port")) {
        showWarning(translateText("没有可用的串口设备"));
        return;
    }
    const quint16 address = static_cast<quint16>(ui->comboReadAddress->currentData().toUInt());
    if (!checkMeterAddress(address))
        return;
    session->setMeterAddress(address);
    if (!modbusClient->openPort(portName, baudRate))
        return;
    // Through a gateway the baud box means nothing: the gateway's RS-485 line
    // runs at the speed set in the gateway.
    if (modbusClient->isNetworkLink())
        statusBar()->showMessage(translateText("已连接网关 %1（地址：%2，经网关不使用波特率）")
                                     .arg(modbusClient->portName())
                                     .arg(address));
    else
        statusBar()->showMessage(translateText("设备连接成功（地址：%1）").arg(address));
}

void MainWindow::on_disconnectButton_clicked()
{
    modbusClient->closePort();
}

void MainWindow::onConnectionStatusChanged(bool connected)
{
    if (connected) {
        // The session has marked the configuration to be read and will ask
        // for the automatic read of everything (automaticReadDue).
        updateUiState();
        statusBar()->showMessage(translateText("设备已连接（地址：%1）").arg(meterAddress()));
        return;
    }
    // The session has stopped polling by itself.
    showPendingMeasurements();
    updateUiState();
    statusBar()->showMessage(translateText("设备已断开"));
}

void MainWindow::on_readDataButton_clicked()
{
    if (!checkMeterReachable())
        return;
    issueRequest({{ui->readDataButton},
                  "正在读取常规数据...",
                  "常规数据读取中...",
                  "常规数据读取失败",
                  [this](quint8 address) { return session->readMeasurements(address); }});
}

void MainWindow::on_testEnergyButton_clicked()
{
    if (!checkMeterReachable())
        return;
    issueRequest({{ui->testEnergyButton},
                  "开始读取电能数据...",
                  "电能数据读取中...",
                  "电能数据读取失败",
                  [this](quint8 address) { return session->readEnergy(address); }});
}

void MainWindow::on_readAllButton_clicked()
{
    if (!modbusClient->isConnected()) {
        showWarning(translateText("请先连接设备"));
        return;
    }
    if (!ui->readAllButton->isEnabled())
        return;
    if (!checkMeterAddress(meterAddress()))
        return;
    issueRequest(
        {{ui->readAllButton, ui->testEnergyButton, ui->startContinuousButton, ui->readDataButton},
         "开始读取全部数据...",
         "常规数据读取中...",
         "常规数据读取失败",
         [this](quint8 address) { return session->readAll(address); },
         [this] { updateUiState(); }});
}

void MainWindow::onMeasurementsRead()
{
    statusBar()->showMessage(translateText("常规数据读取完成"));
    updateUiState();
}

void MainWindow::onEnergyStepStarted()
{
    statusBar()->showMessage(translateText("常规数据读取完成，开始读取电能数据..."));
}

void MainWindow::onEnergyStepRefused(int address)
{
    Q_UNUSED(address)
    // Nothing more goes out for this read, so nothing else would give the
    // buttons back; the status says why the energy values did not come.
    statusBar()->showMessage(meterAddressRangeText());
    updateUiState();
    showWarning(meterAddressRangeText());
}

void MainWindow::onEnergyRead(MeasurementMap values)
{
    updateEnergyDataView(values);
    statusBar()->showMessage(translateText("电能数据读取完成"));
    updateUiState();
}

void MainWindow::onAllDataParsed()
{
    updateUiState();
    statusBar()->showMessage(translateText("全部数据读取完成"));
    if (session->readPendingConfiguration() == MeterSession::ConfigurationRead::AddressRefused)
        showWarning(meterAddressRangeText());
}

void MainWindow::onRegularDataParsed(MeasurementMap data)
{
    session->takeRegularData(data);
}

void MainWindow::onPowerFactorDataParsed(MeasurementMap data)
{
    session->takePowerFactorData(data);
}

void MainWindow::onFrequencyDataParsed(MeasurementMap data)
{
    session->takeFrequencyData(data);
}

void MainWindow::onEnergyDataParsed(MeasurementMap data)
{
    session->takeEnergyData(data);
}

void MainWindow::onDataReceived(QVector<quint16> data)
{
    Q_UNUSED(data)
}

void MainWindow::onErrorOccurred(QString error)
{
    // The session has already ended a read of everything and stopped polling.
    showPendingMeasurements();
    statusBar()->showMessage(translateText("错误：") + error);
    updateUiState();
    showCritical(error);
}

void MainWindow::onRequestTimedOut(ushort startAddress, uchar deviceAddress)
{
    // Timeouts of the polling cycle's own reads arrive as skipped addresses;
    // this is any other request, such as a configuration read still queued
    // from before Start or the rest of a cycle an earlier run left on the
    // line. While polling it is only shown, in words of its own since
    // nothing is skipped: polling goes on, its walk stays where it is, and a
    // box per such timeout would stack up unattended.
    Q_UNUSED(startAddress)
    showPendingMeasurements();
    if (session->isPolling()) {
        statusBar()->showMessage(translateText("地址 %1 请求超时").arg(int(deviceAddress)));
        return;
    }
    statusBar()->showMessage(translateText("操作超时"));
    updateUiState();
    showWarning(translateText("操作超时"));
}

void MainWindow::updateUiState()
{
    const bool connected = modbusClient->isConnected();
    const bool polling = session->isPolling();
    const bool idle = connected && !polling;
    ui->connectButton->setEnabled(!connected && !lineHeldByTool);
    ui->disconnectButton->setEnabled(connected);
    ui->readDataButton->setEnabled(idle);
    ui->testEnergyButton->setEnabled(idle);
    ui->readAllButton->setEnabled(idle);
    ui->startContinuousButton->setEnabled(idle);
    ui->stopContinuousButton->setEnabled(polling);
    ui->exportButton->setEnabled(!history().isEmpty());
    ui->comboBoxPort->setEnabled(!connected);
    ui->comboBoxBaudRate->setEnabled(!connected);
    ui->spinBoxInterval->setEnabled(!polling);
    ui->readRatioButton->setEnabled(idle);
    ui->setRatioButton->setEnabled(idle);
    ui->readAlarmButton->setEnabled(idle);
    ui->setAlarmButton->setEnabled(idle);
    ui->readAddressButton->setEnabled(idle);
    ui->setAddressButton->setEnabled(idle);
    ui->spinBoxStartAddress->setEnabled(!polling);
    ui->spinBoxEndAddress->setEnabled(!polling);
    ui->checkBoxCycleRead->setEnabled(!polling);
    ui->readEnergyControlButton->setEnabled(idle);
    ui->setEnergyControlButton->setEnabled(idle);
    ui->deviceInfoButton->setEnabled(idle);
}

void MainWindow::holdLineForTool(bool held)
{
    lineHeldByTool = held;
    updateUiState();
    if (held)
        showLineHeld();
    else if (statusBar()->currentMessage() == translateText(LineHeldText))
        statusBar()->showMessage(translateText("就绪"));
}

void MainWindow::showLineHeld()
{
    statusBar()->showMessage(translateText(LineHeldText));
}
