// The operator console: one window around the form, wired to one Modbus client.
#pragma once

#include "modbus/measurementmap.h"

#include <QList>
#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <QVector>

class QCloseEvent;
class QTimer;
class ModbusRtuClient;

namespace Ui {
class MainWindow;
}

class MainWindow : public QMainWindow
{
    Q_OBJECT
    friend class MainWindowTestAccess;

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private slots:
    void on_connectButton_clicked();
    void on_disconnectButton_clicked();
    void onConnectionStatusChanged(bool connected);
    void on_readDataButton_clicked();
    void on_testEnergyButton_clicked();
    void on_readAllButton_clicked();
    void on_readRatioButton_clicked();
    void on_readAlarmButton_clicked();
    void on_readAddressButton_clicked();
    void on_setAddressButton_clicked();
    void on_startContinuousButton_clicked();
    void on_stopContinuousButton_clicked();
    void onContinuousReadTimeout();
    void on_exportButton_clicked();
    void on_setAlarmButton_clicked();
    void onDataReceived(QVector<quint16> data);
    void onErrorOccurred(QString error);
    void onAllDataParsed();
    void onRegularDataParsed(MeasurementMap data);
    void onEnergyDataParsed(MeasurementMap data);
    void onFrequencyDataParsed(MeasurementMap data);
    void onPowerFactorDataParsed(MeasurementMap data);
    void onRatioRead(ushort currentRatio, ushort voltageRatio);
    void onRatioWritten(bool success);
    void onAlarmSettingsRead(ushort paramSelect, ushort upperLimit, ushort lowerLimit,
                             ushort delay, ushort zeroAlarm, ushort displayFlash);
    void onAlarmSettingsWritten(bool success);
    void on_setRatioButton_clicked();
    void onAddressRead(ushort deviceAddress);
    void onAddressWritten(bool success);
    void on_readEnergyControlButton_clicked();
    void on_setEnergyControlButton_clicked();
    void onEnergyControlRead(ushort energyControl);
    void onEnergyControlWritten(bool success);
    void onRequestTimedOut(ushort startAddress, uchar deviceAddress);
    void on_deviceInfoButton_clicked();
    void onDeviceInfoRead(QString model, QString software, QString hardware, QString protocol);
    void onLanguageChanged(int index);

private:
    // Construction, settings and language (mainwindow.cpp).
    void populateSerialCombos();
    void restoreSettings();
    void saveSettings();
    void applyLanguage();

    // Link, one-shot reads and the enabling rule (mainwindow_connection.cpp).
    void updateUiState();
    bool isIdle() const;
    // Refuses, with the range warning, an address the bus would misread.
    bool checkMeterAddress(quint32 address);
    void showWarning(const QString &text);
    void showCritical(const QString &text);
    void showInformation(const QString &title, const QString &text);
    bool confirm(const QString &title, const QString &text, bool asWarning = false);

    // Measurement views (mainwindow_views.cpp).
    void updateRegularDataView(const MeasurementMap &data);
    void updateEnergyDataView(const MeasurementMap &data);

    // Option combos of the configuration and alarm panels (mainwindow_alarm.cpp).
    void refillOptionCombos();
    void updateAlarmHint();

    // Configuration panels (mainwindow_config.cpp).
    // The confirmed address of the address write in flight. The address combo
    // stays usable while the meter answers, so its selection at the time of
    // the echo may be anything; the meter took this one.
    quint16 addressWriteTarget = 0;

    // Continuous polling (mainwindow_polling.cpp).
    void setupHistoryTable();
    void continuousReadStep();
    void recordContinuousSample();
    void advanceCurrentAddress();
    void refreshHistoryTable();
    QString currentTimeStamp() const;
    // The 31 cell texts of history sample index, shared by the table and the export.
    QStringList historyRowTexts(int index) const;
    // Keeps the newest 100 samples.
    void trimHistory();
    // True for a timeout of one of the three reads of the polling cycle in flight.
    bool isPollingCycleTimeout(ushort startAddress, int address) const;
    // Called after any other timeout while polling: keeps polling alive when
    // the client dropped the cycle's remaining reads with the failed request.
    void resumePollingAfterForeignTimeout();
    // The polling cycle on the line: only its own results become a sample and
    // only its own timeouts skip an address.
    bool pollingCycleInFlight = false;
    int pollingCycleAddress = 0;
    // The cell texts of each history sample, formatted once when recorded:
    // the table is rebuilt on every sample and formatting dominated that.
    QList<QStringList> historyRowCache;

    // Export (mainwindow_export.cpp).
    void exportContinuousData();

    Ui::MainWindow *ui;
    ModbusRtuClient *modbusClient;
    QTimer *continuousTimer;
    QList<MeasurementMap> historyMaps;
    QStringList historyTimes;
    QList<int> historyAddresses;
    MeasurementMap regularData;
    MeasurementMap energyData;
    quint16 lastParamSelect = 0;
    quint16 lastZeroAlarm = 0;
    quint16 lastDisplayFlash = 0;
    quint16 lastCurrentRatio = 1;
    quint16 lastVoltageRatio = 1;
    quint16 meterAddress = 1;
    bool readAllPending = false;
    bool exportBusy = false;
    int currentAddress = 1;
    int rangeStartAddress = 1;
    int rangeEndAddress = 1;
    int deviceAddress = 1;
    int intervalMs = 1000;
    bool continuousRunning = false;
    bool configReadPending = false;
};
