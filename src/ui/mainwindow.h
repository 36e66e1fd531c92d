// The operator console: one window around the form, wired to one Modbus client.
#pragma once

#include "meter/metersample.h"
#include "meter/metersession.h"
#include "meter/samplehistory.h"

#include <QList>
#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>

class QCloseEvent;
class QShowEvent;
class QTimer;
class ModbusRtuClient;
class ToolMenus;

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
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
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
    // The client's measurement results, handed to the meter session, which
    // runs the read chain and polling on them and announces what came of it.
    void onRegularDataParsed(MeasurementMap data);
    void onEnergyDataParsed(MeasurementMap data);
    void onFrequencyDataParsed(MeasurementMap data);
    void onPowerFactorDataParsed(MeasurementMap data);
    void onRatioRead(ushort currentRatio, ushort voltageRatio);
    void onRatioWritten(bool success);
    void onAlarmSettingsRead(ushort paramSelect, ushort upperLimit, ushort lowerLimit, ushort delay,
                             ushort zeroAlarm, ushort displayFlash);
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
    // What the meter session announces of the read chain and of polling.
    void onMeasurementsMerged(MeasurementMap values);
    void onMeasurementsRead();
    void onEnergyStepStarted();
    void onEnergyStepRefused(int address);
    void onEnergyRead(MeasurementMap values);
    void onPollingStepStarted(int address);
    void onSampleTaken(MeterSample sample);
    void onAddressSkipped(int address);
    void onPollingStopped(MeterSession::PollingStop reason, int address);

    // Construction, settings and language (mainwindow.cpp).
    void populateSerialCombos();
    void restoreSettings();
    void saveSettings();
    void applyLanguage();
    void fitControlPanel();

    // Link, one-shot reads and the enabling rule (mainwindow_connection.cpp).
    void updateUiState();
    // A tool window's scan has the line: Connect waits until it gives it back.
    void holdLineForTool(bool held);
    void showLineHeld();
    bool isIdle() const;
    quint16 meterAddress() const { return session->meterAddress(); }
    // Refuses, with the range warning, an address the bus would misread.
    bool checkMeterAddress(quint32 address);
    // Refuses, with its warning, an operation on the meter when there is no
    // link or the meter address is not one the tool sends to.
    bool checkMeterReachable();
    // One operator request to the meter: its buttons are disabled and busyText
    // shown while it is issued, sentText (if any) once the client took it. A
    // refused request warns with failureText (if any) and gives the buttons
    // back as far as the enabling rule allows, or runs onRefused instead.
    struct OperatorRequest
    {
        QList<QWidget *> buttons;
        const char *busyText;
        const char *sentText;
        const char *failureText;
        std::function<bool(quint8 address)> send;
        std::function<void()> onRefused = {};
    };
    bool issueRequest(const OperatorRequest &request);
    void showWarning(const QString &text);
    void showCritical(const QString &text);
    void showInformation(const QString &title, const QString &text);
    bool confirm(const QString &title, const QString &text, bool asWarning = false);

    // Measurement views (mainwindow_views.cpp).
    // Shows data in the regular pane; rebuild sets the whole document, as a
    // change of language needs.
    void updateRegularDataView(const MeasurementMap &data, bool rebuild = false);
    void updateEnergyDataView(const MeasurementMap &data);
    void showPendingMeasurements();
    bool isRegularViewSeen() const;
    void showUnseenMeasurements();
    // The chain in flight has merged its power factors, kept here, and the
    // pane does not show them yet: the session's own values may already be
    // the next chain's regular block alone.
    bool regularViewPending = false;
    MeasurementMap pendingMeasurements;
    // What the pane shows, or shows once it is seen again: always a chain
    // that got at least as far as its power factors.
    MeasurementMap regularViewValues;
    // Values arrived while the pane was minimised or hidden.
    bool regularViewStale = false;

    // Option combos of the configuration and alarm panels (mainwindow_alarm.cpp).
    void refillOptionCombos();
    void updateAlarmHint();

    // Continuous polling (mainwindow_polling.cpp).
    void setupHistoryTable();
    void refreshHistoryTable();
    // Adds the newest sample's row, first dropping the oldest row when the
    // history dropped its oldest sample; false, having changed nothing, when
    // the table was not showing the history before that sample.
    bool showNewestSample(bool dropOldest);
    bool isCyclicPolling() const;
    const SampleHistory &history() const { return session->history(); }

    // Export (mainwindow_export.cpp).
    void exportContinuousData();

    Ui::MainWindow *ui;
    ModbusRtuClient *modbusClient;
    // Paces polling: the session arms it after each cycle, its timeout runs
    // the next step (onContinuousReadTimeout).
    QTimer *continuousTimer;
    // The read chain, polling with its history, and the configuration as read.
    MeterSession *session;
    bool exportBusy = false;
    bool lineHeldByTool = false;
    // The right-click menus of the views and the tool windows they open.
    std::unique_ptr<ToolMenus> toolMenus;
};
