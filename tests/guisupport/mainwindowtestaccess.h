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
    QTimer *continuousTimer() const { return w.continuousTimer; }
    bool exportBusy() const { return w.exportBusy; }
    // Ends a polling cycle at address with the given merged values as the
    // read chain does (sample, table, status, next address), for benchmarks
    // that time this work without a meter.
    void recordPollingSample(const MeasurementMap &values, int address)
    {
        w.regularData = values;
        w.deviceAddress = address;
        w.pollingCycleAddress = address;
        w.pollingCycleInFlight = true;
        w.recordContinuousSample();
    }

private:
    MainWindow &w;
};
