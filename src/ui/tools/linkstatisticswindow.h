// What became of the requests to each meter address, and the newest frames on
// the line. The frames are taken from the client only while this window is
// open and not paused.
#pragma once

#include "toolwindow.h"

#include "modbus/framelog.h"
#include "modbus/linkstatistics.h"

#include <QElapsedTimer>
#include <QMetaObject>

class ModbusRtuClient;
class QPushButton;
class QTableView;
class QTableWidget;
class QTimer;

class LinkStatisticsWindow : public ToolWindow
{
    Q_OBJECT

public:
    explicit LinkStatisticsWindow(ModbusRtuClient *client);

    void retranslate() override;

    const FrameLog &frames() const { return *log; }
    QTableWidget *statisticsTable() const { return statistics; }

private:
    void setPaused(bool paused);
    void noteTransaction(const TransactionOutcome &outcome);
    void clear();
    void refreshSoon();
    void refresh();
    void refreshStatistics();
    void copyFrames();

    ModbusRtuClient *client;
    FrameLog *log;
    // What became of the requests since the window opened, counting those
    // before it, or since Clear.
    LinkStatistics counts;
    QMetaObject::Connection tap;
    QElapsedTimer steadyClock;
    QTimer *refreshTimer;
    QTableWidget *statistics;
    QTableView *frameView;
    QPushButton *pauseButton;
    QPushButton *clearButton;
    QPushButton *copyButton;
};
