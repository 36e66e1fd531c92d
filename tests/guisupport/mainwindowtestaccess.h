// Gives tests a look at the window's form, client and timer, and at the state
// its meter session keeps for it.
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
    bool configReadPending() const { return w.session->isConfigurationReadPending(); }
    int intervalMs() const { return w.session->pollingPlan().pauseMs; }
    int currentAddress() const { return w.session->nextPollingAddress(); }
    const MeasurementMap &regularData() const { return w.session->measurements(); }
    const MeasurementMap &energyData() const { return w.session->energy(); }
    const SampleHistory &history() const { return w.session->history(); }
    QList<MeasurementMap> historyMaps() const
    {
        QList<MeasurementMap> maps;
        for (int i = 0; i < history().size(); ++i)
            maps << history().at(i).values;
        return maps;
    }
    QStringList historyTimes() const
    {
        QStringList times;
        for (int i = 0; i < history().size(); ++i)
            times << history().rowTexts(i).at(0);
        return times;
    }
    QList<int> historyAddresses() const
    {
        QList<int> addresses;
        for (int i = 0; i < history().size(); ++i)
            addresses << history().at(i).address;
        return addresses;
    }
    quint16 lastCurrentRatio() const { return w.session->ratios().current; }
    quint16 lastVoltageRatio() const { return w.session->ratios().voltage; }
    QTimer *continuousTimer() const { return w.continuousTimer; }
    bool exportBusy() const { return w.exportBusy; }
    ToolMenus *toolMenus() const { return w.toolMenus.get(); }
    // Records one finished polling cycle at address with the given merged
    // values, as the session does at a cycle's end (history, then the
    // window's table and status), for benchmarks that time this work without
    // a meter.
    void recordPollingSample(const MeasurementMap &values, int address)
    {
        w.session->recordSample(MeterSample{QDateTime::currentDateTime(), address, values});
    }

private:
    MainWindow &w;
};
