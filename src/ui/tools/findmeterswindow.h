// Finding the meters on the port chosen in the main window: the core's scan
// over an address range and the baud rates ticked here. The scan opens the
// port itself, so it runs only while the main window is not connected (the
// window offers the main window's Disconnect) and holds the line until it
// ends; a double-click on a meter found puts its baud rate and address into
// the main window's communication group.
#pragma once

#include "toolwindow.h"

#include <QList>

#include <functional>

class MeterScan;
class ModbusRtuClient;
class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTableWidget;
struct FoundMeter;

class FindMetersWindow : public ToolWindow
{
    Q_OBJECT

public:
    // disconnectWindow disconnects the main window as its own Disconnect does.
    FindMetersWindow(ModbusRtuClient *windowClient, QComboBox *portBox, QComboBox *baudBox,
                     QComboBox *addressBox, std::function<void()> disconnectWindow);
    ~FindMetersWindow() override;

    void retranslate() override;

    QSpinBox *firstAddressBox() const { return firstAddress; }
    QSpinBox *lastAddressBox() const { return lastAddress; }
    const QList<QCheckBox *> &baudChecks() const { return bauds; }
    QPushButton *startButton() const { return start; }
    QPushButton *cancelButton() const { return cancel; }
    QPushButton *disconnectWindowButton() const { return disconnectButton; }
    QTableWidget *resultTable() const { return results; }
    QLabel *statusLabel() const { return status; }
    bool isScanning() const;

signals:
    // The scan takes the main window's line (true) and gives it back when it
    // ends, is cancelled or the window goes.
    void lineHeld(bool held);

private:
    bool openScanLine(int baud, QString &error);
    void setHolding(bool on);
    void startScan();
    void onProgress(int baud, int index, int count, int found);
    void onMeterFound(const FoundMeter &meter);
    void onFinished(bool cancelled, const QString &error);
    void useMeter(int row);
    void updateState();

    ModbusRtuClient *windowClient;
    QComboBox *portBox;
    QComboBox *baudBox;
    QComboBox *addressBox;
    std::function<void()> disconnectWindow;
    ModbusRtuClient *scanClient;
    QString scanClientError; // the scan client's last error text
    MeterScan *scan;
    QString scanPort; // the line of the scan running or last run
    // Why the line could not be opened, in the current language.
    std::function<QString()> lineFailure;
    bool holding = false;

    QLabel *rangeLabel;
    QSpinBox *firstAddress;
    QSpinBox *lastAddress;
    QLabel *baudLabel;
    QList<QCheckBox *> bauds;
    QPushButton *start;
    QPushButton *cancel;
    QPushButton *disconnectButton;
    QProgressBar *progressBar;
    QLabel *status;
    QTableWidget *results;
    // What the status shows, kept to re-set it in another language.
    std::function<QString()> statusText;
};
