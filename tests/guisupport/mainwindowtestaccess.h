// Gives tests a look at the window state the widgets do not show.
#pragma once

#include "ui/mainwindow.h"
#include "modbus/modbusrtuclient.h"
#include "ui_mainwindow.h"

class MainWindowTestAccess
{
public:
    explicit MainWindowTestAccess(MainWindow &window) : w(window) {}

    Ui::MainWindow *ui() const { return w.ui; }
    ModbusRtuClient *client() const { return w.modbusClient; }
    quint16 meterAddress() const { return w.meterAddress; }
    int deviceAddress() const { return w.deviceAddress; }
    bool continuousRunning() const { return w.continuousRunning; }
    bool readAllPending() const { return w.readAllPending; }
    bool configReadPending() const { return w.configReadPending; }
    int intervalMs() const { return w.intervalMs; }
    int currentAddress() const { return w.currentAddress; }
    const MeasurementMap &regularData() const { return w.regularData; }
    const MeasurementMap &energyData() const { return w.energyData; }
    const QList<MeasurementMap> &historyMaps() const { return w.historyMaps; }
    const QStringList &historyTimes() const { return w.historyTimes; }
    const QList<int> &historyAddresses() const { return w.historyAddresses; }
    quint16 lastCurrentRatio() const { return w.lastCurrentRatio; }
    quint16 lastVoltageRatio() const { return w.lastVoltageRatio; }

private:
    MainWindow &w;
};
