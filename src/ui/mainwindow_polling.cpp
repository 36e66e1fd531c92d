// Continuous polling of one meter or of an address range, and the history
// table of its last samples.
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "meter/meteraddress.h"
#include "modbus/modbusrtuclient.h"
#include "texts/languagestate.h"

#include <QHeaderView>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTableWidget>

#include <climits>
#include <cmath>

namespace {

constexpr int HistoryColumnCount = 31;
constexpr int MinimumIntervalMs = 100;
constexpr int MinimumTimeColumnWidth = 140;

const char *const HistoryTableStyle =
    "QHeaderView::section {    background-color: #4CAF50;    color: white;    padding: 4px;"
    "    border: 1px solid #ddd;    font-weight: bold;}"
    "QTableWidget {    gridline-color: #ddd;}"
    "QTableWidget::item {    padding: 2px;}"
    "QTableWidget::item:selected {    background-color: #e8f4f8;}";

QTableWidgetItem *newHistoryItem(const QString &text, int column)
{
    auto *item = new QTableWidgetItem(text);
    item->setTextAlignment(column < 2 ? int(Qt::AlignHCenter | Qt::AlignVCenter)
                                      : int(Qt::AlignRight | Qt::AlignVCenter));
    return item;
}

// At least 140 px, and as wide as a time stamp in the table's font needs
// (the fonts of a Linux desktop cut "2026-12-15 10:30:00" at 140 px): what the
// table's style asks for such a cell, with its padding, and the grid line.
int timeColumnWidth(const QTableWidget *table)
{
    QStyleOptionViewItem option;
    option.initFrom(table);
    option.font = table->font();
    option.fontMetrics = QFontMetrics(option.font);
    option.features = QStyleOptionViewItem::HasDisplay;
    option.displayAlignment = Qt::AlignCenter;
    const QString format = QString::fromLatin1(HistoryTimeFormat);
    int cell = 0;
    // Digits need not all be equally wide.
    for (char digit = '0'; digit <= '9'; ++digit) {
        option.text = format;
        for (QChar &c : option.text)
            if (c.isLetter())
                c = QLatin1Char(digit);
        cell = qMax(cell, table->style()
                              ->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), table)
                              .width());
    }
    return qMax(MinimumTimeColumnWidth, cell + (table->showGrid() ? 1 : 0));
}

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
    table->setStyleSheet(QString::fromLatin1(HistoryTableStyle));
    table->setColumnWidth(0, timeColumnWidth(table));
    table->setColumnWidth(1, 70);
    for (int column = 2; column < HistoryColumnCount; ++column)
        table->setColumnWidth(column, 95);
    table->verticalHeader()->setVisible(false);
}

bool MainWindow::isCyclicPolling() const
{
    return !session->pollingPlan().addresses.isEmpty();
}

void MainWindow::on_startContinuousButton_clicked()
{
    if (!modbusClient->isConnected()) {
        showWarning(translateText("请先连接设备"));
        return;
    }
    const double seconds = ui->spinBoxInterval->value();
    if (seconds <= 0) {
        showWarning(translateText("周期间隔必须大于 0"));
        return;
    }
    const int start = ui->spinBoxStartAddress->value();
    const int end = ui->spinBoxEndAddress->value();
    if (end < start) {
        showWarning(translateText("起始地址必须小于等于结束地址"));
        return;
    }
    // Every address polling will send to is checked before anything goes
    // out: the range when it is walked, else the connected meter.
    const bool cyclic = ui->checkBoxCycleRead->isChecked();
    if (cyclic && (!checkMeterAddress(quint32(start)) || !checkMeterAddress(quint32(end))))
        return;
    if (!cyclic && !checkMeterAddress(meterAddress()))
        return;

    PollingPlan plan;
    if (cyclic) {
        for (int address = start; address <= end; ++address)
            plan.addresses.append(address);
    }
    plan.pauseMs = intervalToMs(seconds);
    // The start empties the history; the table keeps its rows until the
    // first sample of this run.
    statusBar()->showMessage(
        translateText("开始连续读取，间隔 %1 秒").arg(QString::number(seconds, 'g', 6)));
    session->startPolling(plan);
    updateUiState();
}

void MainWindow::onContinuousReadTimeout()
{
    session->continuePolling();
}

void MainWindow::on_stopContinuousButton_clicked()
{
    session->stopPolling();
    statusBar()->showMessage(translateText("已停止连续读取"));
    updateUiState();
}

void MainWindow::onPollingStepStarted(int address)
{
    ui->labelCurrentAddress->setText(QString::number(address));
    if (isCyclicPolling()) {
        const PollingPlan &plan = session->pollingPlan();
        statusBar()->showMessage(translateText("连续读取中... 地址 %1/%2（共 %3 个）")
                                     .arg(address)
                                     .arg(session->nextPollingPosition())
                                     .arg(plan.addresses.size()));
    } else {
        statusBar()->showMessage(translateText("连续读取中... 第 %1 次采集（地址：%2）")
                                     .arg(history().size() + 1)
                                     .arg(address));
    }
}

void MainWindow::onSampleTaken(MeterSample sample)
{
    // The session has kept the sample. The table still shows the rows of a
    // run before this one until its first sample.
    const bool firstOfRun = history().size() == 1;
    if (firstOfRun || !showNewestSample(history().droppedOldest()))
        refreshHistoryTable();
    ui->textEditContinuousData->scrollToBottom();
    ui->exportButton->setEnabled(!history().isEmpty());

    if (isCyclicPolling()) {
        statusBar()->showMessage(translateText("连续读取完成 - 地址 %1").arg(sample.address));
        ui->labelCurrentAddress->setText(QString::number(session->nextPollingAddress()));
    } else {
        statusBar()->showMessage(translateText("连续读取完成 - 第 %1 次").arg(history().size()));
    }
}

void MainWindow::onAddressSkipped(int address)
{
    showPendingMeasurements();
    statusBar()->showMessage(translateText("地址 %1 无响应，跳过...").arg(address));
    if (isCyclicPolling())
        ui->labelCurrentAddress->setText(QString::number(session->nextPollingAddress()));
}

void MainWindow::onPollingStopped(MeterSession::PollingStop reason, int address)
{
    Q_UNUSED(address)
    updateUiState();
    if (reason == MeterSession::PollingStop::AddressRefused)
        showWarning(meterAddressRangeText());
}

bool MainWindow::showNewestSample(bool dropOldest)
{
    QTableWidget *table = ui->textEditContinuousData;
    // The table must be the history as it was before this sample.
    if (table->rowCount() != (dropOldest ? history().size() : history().size() - 1))
        return false;
    // One row in and one out instead of 3100 new cells.
    if (dropOldest)
        table->removeRow(0);
    const int row = table->rowCount();
    table->insertRow(row);
    const QStringList &texts = history().rowTexts(history().size() - 1);
    for (int column = 0; column < HistoryColumnCount; ++column)
        table->setItem(row, column, newHistoryItem(texts.value(column), column));
    return true;
}

void MainWindow::refreshHistoryTable()
{
    QTableWidget *table = ui->textEditContinuousData;
    table->setUpdatesEnabled(false);
    table->clearContents();
    table->setRowCount(history().size());
    // Every cell is new, so one repaint of the whole table replaces the
    // change notice the model would send for each of up to 3100 cells.
    QAbstractItemModel *model = table->model();
    const bool wasBlocked = model->blockSignals(true);
    for (int row = 0; row < history().size(); ++row) {
        const QStringList &texts = history().rowTexts(row);
        for (int column = 0; column < HistoryColumnCount; ++column)
            table->setItem(row, column, newHistoryItem(texts.value(column), column));
    }
    model->blockSignals(wasBlocked);
    table->setUpdatesEnabled(true);
    table->viewport()->update();
}
