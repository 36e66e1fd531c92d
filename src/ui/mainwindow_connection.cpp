// The link, one-shot reads, the read chain, failures and the enabling rule.
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "app/languagestate.h"
#include "meteraddress.h"
#include "modbus/modbusrtuclient.h"

#include <QMessageBox>
#include <QTimer>

QString meterAddressRangeText()
{
    return translateText("设备地址必须在 1-247 之间");
}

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

bool MainWindow::isIdle() const
{
    return modbusClient->isConnected() && !continuousRunning;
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
    meterAddress = address;
    if (modbusClient->openPort(portName, baudRate))
        statusBar()->showMessage(translateText("设备连接成功（地址：%1）").arg(address));
}

void MainWindow::on_disconnectButton_clicked()
{
    modbusClient->closePort();
}

void MainWindow::onConnectionStatusChanged(bool connected)
{
    if (connected) {
        updateUiState();
        configReadPending = true;
        statusBar()->showMessage(translateText("设备已连接（地址：%1）").arg(meterAddress));
        QTimer::singleShot(500, this, [this] {
            if (modbusClient->isConnected() && !continuousRunning)
                on_readAllButton_clicked();
        });
        return;
    }
    continuousRunning = false;
    continuousTimer->stop();
    updateUiState();
    statusBar()->showMessage(translateText("设备已断开"));
}

void MainWindow::on_readDataButton_clicked()
{
    if (!modbusClient->isConnected()) {
        showWarning(translateText("请先连接设备"));
        return;
    }
    if (!checkMeterAddress(meterAddress))
        return;
    deviceAddress = meterAddress;
    ui->readDataButton->setEnabled(false);
    statusBar()->showMessage(translateText("正在读取常规数据..."));
    if (modbusClient->readRegularData(static_cast<quint8>(meterAddress))) {
        statusBar()->showMessage(translateText("常规数据读取中..."));
    } else {
        showWarning(translateText("常规数据读取失败"));
        ui->readDataButton->setEnabled(isIdle());
    }
}

void MainWindow::on_testEnergyButton_clicked()
{
    if (!modbusClient->isConnected()) {
        showWarning(translateText("请先连接设备"));
        return;
    }
    if (!checkMeterAddress(meterAddress))
        return;
    ui->testEnergyButton->setEnabled(false);
    statusBar()->showMessage(translateText("开始读取电能数据..."));
    if (modbusClient->readEnergyData(static_cast<quint8>(meterAddress))) {
        statusBar()->showMessage(translateText("电能数据读取中..."));
    } else {
        showWarning(translateText("电能数据读取失败"));
        ui->testEnergyButton->setEnabled(isIdle());
    }
}

void MainWindow::on_readAllButton_clicked()
{
    if (!modbusClient->isConnected()) {
        showWarning(translateText("请先连接设备"));
        return;
    }
    if (!ui->readAllButton->isEnabled())
        return;
    if (!checkMeterAddress(meterAddress))
        return;
    deviceAddress = meterAddress;
    ui->readAllButton->setEnabled(false);
    ui->testEnergyButton->setEnabled(false);
    ui->startContinuousButton->setEnabled(false);
    ui->readDataButton->setEnabled(false);
    statusBar()->showMessage(translateText("开始读取全部数据..."));
    readAllPending = false;
    if (modbusClient->readRegularData(static_cast<quint8>(meterAddress))) {
        statusBar()->showMessage(translateText("常规数据读取中..."));
        readAllPending = true;
    } else {
        showWarning(translateText("常规数据读取失败"));
        updateUiState();
    }
}

void MainWindow::onRegularDataParsed(MeasurementMap data)
{
    regularData = data;
    if (modbusClient->isConnected())
        modbusClient->readPowerFactorData(static_cast<quint8>(deviceAddress));
}

void MainWindow::onPowerFactorDataParsed(MeasurementMap data)
{
    for (auto it = data.cbegin(); it != data.cend(); ++it)
        regularData.insert(it.key(), it.value());
    updateRegularDataView(regularData);
    if (modbusClient->isConnected())
        modbusClient->readFrequencyData(static_cast<quint8>(deviceAddress));
}

void MainWindow::onFrequencyDataParsed(MeasurementMap data)
{
    const QString frequency = QStringLiteral("Frequency");
    regularData.insert(frequency, data.value(frequency, 0.0));
    updateRegularDataView(regularData);
    if (continuousRunning) {
        recordContinuousSample();
    } else if (readAllPending) {
        readAllPending = false;
        if (checkMeterAddress(meterAddress))
            modbusClient->readEnergyData(static_cast<quint8>(meterAddress));
        statusBar()->showMessage(translateText("常规数据读取完成，开始读取电能数据..."));
    } else {
        statusBar()->showMessage(translateText("常规数据读取完成"));
        updateUiState();
    }
}

void MainWindow::onEnergyDataParsed(MeasurementMap data)
{
    energyData = data;
    updateEnergyDataView(energyData);
    statusBar()->showMessage(translateText("电能数据读取完成"));
    updateUiState();
}

void MainWindow::onAllDataParsed()
{
    updateUiState();
    statusBar()->showMessage(translateText("全部数据读取完成"));
    if (!configReadPending)
        return;
    configReadPending = false;
    if (!checkMeterAddress(meterAddress))
        return;
    const auto address = static_cast<quint8>(meterAddress);
    modbusClient->readRatio(address);
    modbusClient->readAlarmSettings(address);
    modbusClient->readEnergyControl(address);
}

void MainWindow::onDataReceived(QVector<quint16> data)
{
    Q_UNUSED(data)
}

void MainWindow::onErrorOccurred(QString error)
{
    readAllPending = false;
    if (continuousRunning) {
        continuousRunning = false;
        continuousTimer->stop();
    }
    statusBar()->showMessage(translateText("错误：") + error);
    updateUiState();
    showCritical(error);
}

void MainWindow::onRequestTimedOut(ushort startAddress, uchar deviceAddress)
{
    // Only the polling cycle's own reads skip an address; any other request
    // that times out while polling is reported as it would be when idle.
    if (continuousRunning && isPollingCycleTimeout(startAddress, deviceAddress)) {
        pollingCycleInFlight = false;
        statusBar()->showMessage(translateText("地址 %1 无响应，跳过...").arg(deviceAddress));
        advanceCurrentAddress();
        if (continuousRunning)
            continuousTimer->start(intervalMs);
        return;
    }
    resumePollingAfterForeignTimeout();
    readAllPending = false;
    statusBar()->showMessage(translateText("操作超时"));
    updateUiState();
    showWarning(translateText("操作超时"));
}

void MainWindow::updateUiState()
{
    const bool connected = modbusClient->isConnected();
    const bool idle = connected && !continuousRunning;
    ui->connectButton->setEnabled(!connected);
    ui->disconnectButton->setEnabled(connected);
    ui->readDataButton->setEnabled(idle);
    ui->testEnergyButton->setEnabled(idle);
    ui->readAllButton->setEnabled(idle);
    ui->startContinuousButton->setEnabled(idle);
    ui->stopContinuousButton->setEnabled(continuousRunning);
    ui->exportButton->setEnabled(!historyMaps.isEmpty());
    ui->comboBoxPort->setEnabled(!connected);
    ui->comboBoxBaudRate->setEnabled(!connected);
    ui->spinBoxInterval->setEnabled(!continuousRunning);
    ui->readRatioButton->setEnabled(idle);
    ui->setRatioButton->setEnabled(idle);
    ui->readAlarmButton->setEnabled(idle);
    ui->setAlarmButton->setEnabled(idle);
    ui->readAddressButton->setEnabled(idle);
    ui->setAddressButton->setEnabled(idle);
    ui->spinBoxStartAddress->setEnabled(!continuousRunning);
    ui->spinBoxEndAddress->setEnabled(!continuousRunning);
    ui->checkBoxCycleRead->setEnabled(!continuousRunning);
    ui->readEnergyControlButton->setEnabled(idle);
    ui->setEnergyControlButton->setEnabled(idle);
    ui->deviceInfoButton->setEnabled(idle);
}
