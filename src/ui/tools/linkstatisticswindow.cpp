/*
 * Shows, for each Modbus address, counts of the client's transactions beside a log of the raw
 * frames seen on the line. Frames are staged in the FrameLog as they arrive, and transactions are
 * recorded in counts and closed in the log. Both only ask for a refresh, which a single-shot timer
 * holds back so the tables are redrawn at most every RefreshMs. Pausing detaches the frame tap
 * alone: transactions are still counted while paused.
 */
#include "linkstatisticswindow.h"

#include "modbus/framelog.h"
#include "modbus/modbusrtuclient.h"
#include "texts/languagestate.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The statistics and the frames are shown at most this often, however busy
// the line.
constexpr int RefreshMs = 200;

} // namespace

LinkStatisticsWindow::LinkStatisticsWindow(ModbusRtuClient *modbusClient)
    : ToolWindow(QStringLiteral("link")), client(modbusClient), log(new FrameLog(500, this)),
      counts(modbusClient->statistics()), refreshTimer(new QTimer(this)),
      statistics(new QTableWidget(0, 8, this)), frameView(new QTableView(this)),
      pauseButton(new QPushButton(this)), clearButton(new QPushButton(this)),
      copyButton(new QPushButton(this))
{
    resize(1000, 560);
    statistics->setEditTriggers(QAbstractItemView::NoEditTriggers);
    statistics->verticalHeader()->hide();
    frameView->setModel(log);
    frameView->verticalHeader()->hide();
    frameView->horizontalHeader()->setStretchLastSection(true);
    const QFontMetrics metrics(font());
    // The time column fits "00:00:00.000" plus a margin. The bytes column gives three character
    // widths to each of 14 bytes, which is 42 widths of '0'.
    frameView->setColumnWidth(FrameLog::TimeColumn,
                              metrics.horizontalAdvance(QStringLiteral("00:00:00.000")) + 16);
    frameView->setColumnWidth(FrameLog::DirectionColumn,
                              metrics.horizontalAdvance(QStringLiteral("TX")) * 3 + 16);
    frameView->setColumnWidth(FrameLog::BytesColumn,
                              metrics.horizontalAdvance(QLatin1Char('0')) * 3 * 14);
    pauseButton->setCheckable(true);

    auto *splitter = new QSplitter(Qt::Vertical, this);
    splitter->addWidget(statistics);
    splitter->addWidget(frameView);
    splitter->setSizes({160, 400});
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(pauseButton);
    buttons->addWidget(clearButton);
    buttons->addWidget(copyButton);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(splitter, 1);
    layout->addLayout(buttons);

    // With refreshSoon starting the timer only when it is idle, the first event schedules a
    // refresh and later ones within 200 ms ride along with it.
    refreshTimer->setSingleShot(true);
    refreshTimer->setInterval(RefreshMs);
    connect(refreshTimer, &QTimer::timeout, this, &LinkStatisticsWindow::refresh);
    connect(client, &ModbusRtuClient::transactionFinished, this,
            &LinkStatisticsWindow::noteTransaction);
    connect(pauseButton, &QPushButton::toggled, this, &LinkStatisticsWindow::setPaused);
    connect(clearButton, &QPushButton::clicked, this, &LinkStatisticsWindow::clear);
    connect(copyButton, &QPushButton::clicked, this, &LinkStatisticsWindow::copyFrames);
    // The view follows new rows only if it was already at, or one step from, the bottom, so a
    // maintainer scrolled up to read is not moved.
    connect(log, &QAbstractItemModel::rowsInserted, frameView, [this] {
        QScrollBar *bar = frameView->verticalScrollBar();
        if (bar->value() >= bar->maximum() - 1)
            frameView->scrollToBottom();
    });
    // The clock runs before the tap, which reads it on each frame, is connected by setPaused.
    steadyClock.start();
    setPaused(false);
    retranslate();
}

void LinkStatisticsWindow::retranslate()
{
    setWindowTitle(translateText("通信统计与报文"));
    statistics->setHorizontalHeaderLabels(
        {translateText("地址"), translateText("请求"), translateText("应答"), translateText("超时"),
         translateText("乱码应答"), translateText("异常（按代码）"), translateText("最后应答"),
         translateText("往返时间中位数 (ms)")});
    pauseButton->setText(translateText("暂停"));
    clearButton->setText(translateText("清空"));
    copyButton->setText(translateText("复制"));
    log->retranslate();
    refreshStatistics();
}

// tap is the only connection to frameSeen, so disconnecting it stops the staging of frames but
// leaves the transaction counts running.
void LinkStatisticsWindow::setPaused(bool paused)
{
    // Frames go untaken in between: an answer seen after it is not timed
    // from a request seen before it.
    log->forgetRequest();
    if (paused) {
        disconnect(tap);
        return;
    }
    // The log is the context, so the connection also ends with the log. Each frame carries wall
    // time and a steady timestamp in microseconds that is at least 1.
    tap = connect(client, &ModbusRtuClient::frameSeen, log,
                  [this](bool sent, const QByteArray &bytes, int bytesCut) {
                      log->stage({QDateTime::currentDateTime(), sent, bytes,
                                  steadyClock.nsecsElapsed() / 1000 + 1, bytesCut});
                      refreshSoon();
                  });
}

void LinkStatisticsWindow::noteTransaction(const TransactionOutcome &outcome)
{
    counts.record(outcome);
    // The log is told whether the meter answered, to close the frames of this transaction.
    log->endTransaction(outcome.meterAnswered());
    refreshSoon();
}

void LinkStatisticsWindow::clear()
{
    // Only the window's own figures: the client's stay for whoever else
    // reports them.
    counts.clear();
    log->clear();
    refreshStatistics();
}

void LinkStatisticsWindow::refreshSoon()
{
    if (!refreshTimer->isActive())
        refreshTimer->start();
}

void LinkStatisticsWindow::refresh()
{
    // Staged frames reach the model here, once per timer period.
    log->publish();
    refreshStatistics();
}

void LinkStatisticsWindow::refreshStatistics()
{
    const QMap<int, AddressStatistics> &perAddress = counts.perAddress();
    statistics->setRowCount(perAddress.size());
    int row = 0;
    // Rows are reused in address order. Items are made once, right-aligned, and given new text
    // only when it differs.
    for (auto it = perAddress.cbegin(); it != perAddress.cend(); ++it, ++row) {
        const AddressStatistics &s = it.value();
        const QDateTime last = log->lastAnswer(it.key());
        const double median = log->medianRoundTripMs(it.key());
        const QStringList cells = {
            QString::number(it.key()),
            QString::number(s.requests),
            QString::number(s.answers),
            QString::number(s.timeouts),
            QString::number(s.garbled),
            s.exceptionsText(),
            last.isValid() ? last.toString(QStringLiteral("HH:mm:ss.zzz")) : QStringLiteral("-"),
            std::isnan(median) ? QStringLiteral("-") : QString::number(median, 'f', 1)};
        for (int column = 0; column < cells.size(); ++column) {
            QTableWidgetItem *item = statistics->item(row, column);
            if (!item) {
                item = new QTableWidgetItem;
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
                statistics->setItem(row, column, item);
            }
            if (item->text() != cells.at(column))
                item->setText(cells.at(column));
        }
    }
    statistics->resizeColumnsToContents();
}

void LinkStatisticsWindow::copyFrames()
{
    QApplication::clipboard()->setText(log->text());
}
