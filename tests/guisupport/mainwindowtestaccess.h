// Gives tests a look at the window state the widgets do not show.
#pragma once

#include "meter/metersession.h"
#include "modbus/modbusrtuclient.h"
#include "ui/mainwindow.h"
#include "ui/tools/toolmenus.h"
#include "ui_mainwindow.h"

#include <QTimer>

class MainWindowTestAccess
{
public:
    explicit MainWindowTestAccess(MainWindow &window) : w(window) {}

    Ui::MainWindow *ui() const { return w.ui; }
    ModbusRtuClient *client() const { return w.modbusClient; }
    MeterSession *session() const { return w.session; }
    quint16 meterAddress() const { return w.session->meterAddress(); }
    int deviceAddress() const { return w.session->chainAddress(); }
    bool continuousRunning() const { return w.session->isPolling(); }
    bool readAllPending() const { return w.session->isReadAllPending(); }
    bool configReadPending() const { return w.configReadPending; }
    int intervalMs() const { return w.session->pollingPlan().pauseMs; }
    int currentAddress() const { return w.session->nextPollingAddress(); }
    const MeasurementMap &regularData() const { return w.session->measurements(); }
    const MeasurementMap &energyData() const { return w.session->energy(); }
    const SampleHistory &history() const { return w.history; }
    QList<MeasurementMap> historyMaps() const
    {
        QList<MeasurementMap> maps;
        for (int i = 0; i < w.history.size(); ++i)
            maps << w.history.at(i).values;
        return maps;
    }
    QStringList historyTimes() const
    {
        QStringList times;
        for (int i = 0; i < w.history.size(); ++i)
            times << w.history.rowTexts(i).at(0);
        return times;
    }
    QList<int> historyAddresses() const
    {
        QList<int> addresses;
        for (int i = 0; i < w.history.size(); ++i)
            addresses << w.history.at(i).address;
        return addresses;
    }
    quint16 lastCurrentRatio() const { return w.lastCurrentRatio; }
    quint16 lastVoltageRatio() const { return w.lastVoltageRatio; }
    QTimer *continuousTimer() const
    {
        return w.session->findChild<QTimer *>(QStringLiteral("pollingPauseTimer"));
    }
    bool exportBusy() const { return w.exportBusy; }
    ToolMenus *toolMenus() const { return w.toolMenus.get(); }
    // Hands the window one finished polling cycle at address with the given
    // merged values, as the session announces it (sample, table, status),
    // for benchmarks that time this work without a meter.
    void recordPollingSample(const MeasurementMap &values, int address)
    {
        w.onSampleTaken(MeterSample{QDateTime::currentDateTime(), address, values});
    }

private:
    MainWindow &w;
};
