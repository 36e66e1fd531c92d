// Continuous polling of one meter or of an address range, and the history
// table of its last samples.
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "app/languagestate.h"
#include "app/translationcatalogue.h"
#include "measurementviews.h"
#include "meteraddress.h"
#include "modbus/modbusrtuclient.h"

#include <QDateTime>
#include <QHeaderView>
#include <QTableWidget>
#include <QTimer>

#include <climits>
#include <cmath>

namespace {

constexpr int HistoryCapacity = 100;
constexpr int HistoryColumnCount = 31;
constexpr int MinimumIntervalMs = 100;

// Start registers of the three reads of one polling cycle.
constexpr ushort RegularBlockStart = 0x0100;
constexpr ushort PowerFactorBlockStart = 0x0180;
constexpr ushort FrequencyBlockStart = 0x01B0;

struct HistoryValueColumn
{
    const char *key;
    int decimals;
};

// Columns 2 to 30 of the history table, in table order.
const HistoryValueColumn historyValueColumns[] = {
    {"Phase A Current", currentDecimals},
    {"Phase B Current", currentDecimals},
    {"Phase C Current", currentDecimals},
    {"Average Current", currentDecimals},
    {"Phase A Voltage", voltageDecimals},
    {"Phase B Voltage", voltageDecimals},
    {"Phase C Voltage", voltageDecimals},
    {"Average Phase Voltage", voltageDecimals},
    {"AB Line Voltage", voltageDecimals},
    {"BC Line Voltage", voltageDecimals},
    {"CA Line Voltage", voltageDecimals},
    {"Average Line Voltage", voltageDecimals},
    {"Phase A Active Power", powerDecimals},
    {"Phase B Active Power", powerDecimals},
    {"Phase C Active Power", powerDecimals},
    {"Total Active Power", powerDecimals},
    {"Phase A Reactive Power", powerDecimals},
    {"Phase B Reactive Power", powerDecimals},
    {"Phase C Reactive Power", powerDecimals},
    {"Total Reactive Power", powerDecimals},
    {"Phase A Apparent Power", powerDecimals},
    {"Phase B Apparent Power", powerDecimals},
    {"Phase C Apparent Power", powerDecimals},
    {"Total Apparent Power", powerDecimals},
    {"Phase A Power Factor", powerFactorDecimals},
    {"Phase B Power Factor", powerFactorDecimals},
    {"Phase C Power Factor", powerFactorDecimals},
    {"Total Power Factor", powerFactorDecimals},
    {"Frequency", frequencyDecimals},
};

static_assert(2 + sizeof(historyValueColumns) / sizeof(historyValueColumns[0]) ==
                  HistoryColumnCount,
              "time, address and one column per value");

const char *const HistoryTableStyle =
    "QHeaderView::section {    background-color: #4CAF50;    color: white;    padding: 4px;"
    "    border: 1px solid #ddd;    font-weight: bold;}"
    "QTableWidget {    gridline-color: #ddd;}"
    "QTableWidget::item {    padding: 2px;}"
    "QTableWidget::item:selected {    background-color: #e8f4f8;}";

int intervalToMs(double seconds)
{
    // Truncated, as the operator's figure is a pause and never lengthened. The
    // small allowance keeps binary fractions from losing a millisecond: 2.01
    // times 1000 is 2009.9999..., and 2.01 s must give 2010 ms, not 2009.
    const auto ms = static_cast<qint64>(std::floor(seconds * 1000.0 + 1e-6));
    return static_cast<int>(qBound<qint64>(MinimumIntervalMs, ms, INT_MAX));
}

} // namespace

void MainWindow::setupHistoryTable()
{
    QTableWidget *table = ui->textEditContinuousData;
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setAlternatingRowColors(true);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    table->setColumnCount(HistoryColumnCount);
    table->setColumnWidth(0, 140);
    table->setColumnWidth(1, 70);
    for (int column = 2; column < HistoryColumnCount; ++column)
        table->setColumnWidth(column, 95);
    table->verticalHeader()->setVisible(false);
    table->setStyleSheet(QString::fromLatin1(HistoryTableStyle));
}

void MainWindow::on_startContinuousButton_clicked()
{
    if (!modbusClient->isConnected()) {
        showWarning(translateText("请先连接设备"));
        return;
    }
    const int start = ui->spinBoxStartAddress->value();
    const int end = ui->spinBoxEndAddress->value();
    // Every address the polling may send to is checked before anything goes
    // out: the range in both modes, the connected meter when it is the target.
    if (!checkMeterAddress(static_cast<quint32>(start)) ||
        !checkMeterAddress(static_cast<quint32>(end)))
        return;
    if (!ui->checkBoxCycleRead->isChecked() && !checkMeterAddress(meterAddress))
        return;
    const double seconds = ui->spinBoxInterval->value();
    if (seconds <= 0) {
        showWarning(translateText("周期间隔必须大于 0"));
        return;
    }
    if (end < start) {
        showWarning(translateText("起始地址必须小于等于结束地址"));
        return;
    }

    rangeStartAddress = start;
    rangeEndAddress = end;
    currentAddress = rangeStartAddress;
    historyMaps.clear();
    historyTimes.clear();
    historyAddresses.clear();
    historyRowCache.clear();
    readAllPending = false;
    intervalMs = intervalToMs(seconds);
    continuousRunning = true;
    // A cycle of an earlier run may still be on the line; from now on its
    // results and its timeout belong to nobody.
    pollingCycleInFlight = false;
    continuousTimer->setSingleShot(true);
    // A coarse timer may stretch a 100 ms pause by several milliseconds.
    continuousTimer->setTimerType(Qt::PreciseTimer);
    updateUiState();
    statusBar()->showMessage(
        translateText("开始连续读取，间隔 %1 秒").arg(QString::number(seconds, 'g', 6)));
    continuousReadStep();
}

void MainWindow::on_stopContinuousButton_clicked()
{
    continuousRunning = false;
    continuousTimer->stop();
    // The cycle in flight completes as a plain regular read.
    pollingCycleInFlight = false;
    statusBar()->showMessage(translateText("已停止连续读取"));
    updateUiState();
}

void MainWindow::onContinuousReadTimeout()
{
    continuousReadStep();
}

void MainWindow::continuousReadStep()
{
    if (!continuousRunning)
        return;
    if (!modbusClient->isConnected()) {
        continuousRunning = false;
        continuousTimer->stop();
        updateUiState();
        return;
    }
    // The read chain keeps its address and its merged values in the window,
    // so a new cycle may only start on a quiet line: another read chain, the
    // configuration reads after connecting or a write still own it. Look
    // again after the pause.
    if (modbusClient->isBusy()) {
        continuousTimer->start(intervalMs);
        return;
    }
    const bool cyclic = ui->checkBoxCycleRead->isChecked();
    const int address = cyclic ? currentAddress : meterAddress;
    // An address read while polling may have changed the connected meter.
    if (!checkMeterAddress(static_cast<quint32>(address))) {
        continuousRunning = false;
        continuousTimer->stop();
        updateUiState();
        return;
    }
    deviceAddress = address;
    ui->labelCurrentAddress->setText(QString::number(address));
    if (cyclic) {
        statusBar()->showMessage(translateText("连续读取中... 地址 %1/%2（共 %3 个）")
                                     .arg(currentAddress)
                                     .arg(currentAddress - rangeStartAddress + 1)
                                     .arg(rangeEndAddress - rangeStartAddress + 1));
    } else {
        statusBar()->showMessage(translateText("连续读取中... 第 %1 次采集（地址：%2）")
                                     .arg(historyMaps.size() + 1)
                                     .arg(meterAddress));
    }
    pollingCycleAddress = address;
    pollingCycleInFlight = true;
    if (!modbusClient->readRegularData(static_cast<quint8>(address))) {
        pollingCycleInFlight = false;
        if (continuousRunning)
            continuousTimer->start(intervalMs);
    }
}

void MainWindow::recordContinuousSample()
{
    // The end of a chain this cycle did not start (a one-shot read that was
    // on the line when polling started, a cycle abandoned by a stop) is not a
    // sample; the step waiting for the quiet line carries on by itself.
    if (!pollingCycleInFlight || deviceAddress != pollingCycleAddress)
        return;
    pollingCycleInFlight = false;
    // The pause counts from the cycle's last answer: the bookkeeping below
    // runs inside it instead of lengthening every period.
    if (continuousRunning)
        continuousTimer->start(intervalMs);

    historyMaps.append(regularData);
    historyTimes.append(currentTimeStamp());
    historyAddresses.append(deviceAddress);
    if (historyRowCache.size() == historyMaps.size() - 1)
        historyRowCache.append(historyRowTexts(historyMaps.size() - 1));
    trimHistory();
    refreshHistoryTable();
    ui->textEditContinuousData->scrollToBottom();
    ui->exportButton->setEnabled(!historyMaps.isEmpty());

    if (ui->checkBoxCycleRead->isChecked())
        statusBar()->showMessage(translateText("连续读取完成 - 地址 %1").arg(deviceAddress));
    else
        statusBar()->showMessage(translateText("连续读取完成 - 第 %1 次").arg(historyMaps.size()));

    advanceCurrentAddress();
}

void MainWindow::advanceCurrentAddress()
{
    if (!ui->checkBoxCycleRead->isChecked())
        return;
    ++currentAddress;
    if (currentAddress > rangeEndAddress)
        currentAddress = rangeStartAddress;
    ui->labelCurrentAddress->setText(QString::number(currentAddress));
}

bool MainWindow::isPollingCycleTimeout(ushort startAddress, int address) const
{
    if (!pollingCycleInFlight || address != pollingCycleAddress)
        return false;
    return startAddress == RegularBlockStart || startAddress == PowerFactorBlockStart ||
           startAddress == FrequencyBlockStart;
}

void MainWindow::resumePollingAfterForeignTimeout()
{
    // A failed write empties the client's queue, and with it the rest of the
    // cycle queued behind it: that cycle will never end, so the next one is
    // scheduled for the same address.
    if (continuousRunning && pollingCycleInFlight && !modbusClient->isBusy()) {
        pollingCycleInFlight = false;
        continuousTimer->start(intervalMs);
    }
}

void MainWindow::trimHistory()
{
    while (historyMaps.size() > HistoryCapacity) {
        historyMaps.removeFirst();
        historyTimes.removeFirst();
        historyAddresses.removeFirst();
    }
    while (historyRowCache.size() > historyMaps.size())
        historyRowCache.removeFirst();
}

void MainWindow::refreshHistoryTable()
{
    trimHistory();
    // The cache is complete whenever the samples came through
    // recordContinuousSample; anything else is formatted afresh.
    if (historyRowCache.size() != historyMaps.size()) {
        historyRowCache.clear();
        for (int row = 0; row < historyMaps.size(); ++row)
            historyRowCache.append(historyRowTexts(row));
    }

    QTableWidget *table = ui->textEditContinuousData;
    table->setUpdatesEnabled(false);
    table->clearContents();
    table->setRowCount(historyMaps.size());
    // Every cell is new, so one repaint of the whole table replaces the
    // change notice the model would send for each of up to 3100 cells.
    QAbstractItemModel *model = table->model();
    const bool wasBlocked = model->blockSignals(true);
    const int centred = int(Qt::AlignHCenter | Qt::AlignVCenter);
    const int right = int(Qt::AlignRight | Qt::AlignVCenter);
    for (int row = 0; row < historyRowCache.size(); ++row) {
        const QStringList &texts = historyRowCache.at(row);
        for (int column = 0; column < HistoryColumnCount; ++column) {
            auto *item = new QTableWidgetItem(texts.value(column));
            item->setTextAlignment(column < 2 ? centred : right);
            table->setItem(row, column, item);
        }
    }
    model->blockSignals(wasBlocked);
    table->setUpdatesEnabled(true);
    table->viewport()->update();
}

QStringList MainWindow::historyRowTexts(int index) const
{
    QStringList texts;
    texts.reserve(HistoryColumnCount);
    texts << historyTimes.value(index) << QString::number(historyAddresses.value(index));
    const MeasurementMap sample = historyMaps.value(index);
    for (const HistoryValueColumn &column : historyValueColumns)
        texts << formatMeasurement(sample, QString::fromLatin1(column.key), column.decimals);
    return texts;
}

QString MainWindow::currentTimeStamp() const
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}
