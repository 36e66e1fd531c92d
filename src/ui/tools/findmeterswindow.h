// Finding the meters on the port chosen in the main window: the core's scan
// over an address range and the baud rates ticked here. The scan opens the
// port itself, so it runs only while the main window is not connected; a
// double-click on a meter found puts its baud rate and address into the main
// window's communication group.
#pragma once

#include "toolwindow.h"

#include <QList>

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
    FindMetersWindow(ModbusRtuClient *windowClient, QComboBox *portBox, QComboBox *baudBox,
                     QComboBox *addressBox);
    ~FindMetersWindow() override;

    void retranslate() override;

    QSpinBox *firstAddressBox() const { return firstAddress; }
    QSpinBox *lastAddressBox() const { return lastAddress; }
    const QList<QCheckBox *> &baudChecks() const { return bauds; }
    QPushButton *startButton() const { return start; }
    QPushButton *cancelButton() const { return cancel; }
    QTableWidget *resultTable() const { return results; }
    bool isScanning() const;

private:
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
    ModbusRtuClient *scanClient;
    QString scanClientError; // the scan client's last error text
    MeterScan *scan;

    QLabel *rangeLabel;
    QSpinBox *firstAddress;
    QSpinBox *lastAddress;
    QLabel *baudLabel;
    QList<QCheckBox *> bauds;
    QPushButton *start;
    QPushButton *cancel;
    QProgressBar *progressBar;
    QLabel *status;
    QTableWidget *results;
    // What the status shows, kept to re-set it in another language.
    std::function<QString()> statusText;
};
