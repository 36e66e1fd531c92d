// How long the GUI thread's event loop keeps a short timer waiting.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

// A 10 ms timer on the thread it lives on. Each firing measures how much
// later than due it came and how much CPU time the thread itself used in
// that gap. A late firing with the thread busy is work blocking the event
// loop; a late firing with the thread idle is the machine not running it
// (other processes on the cores), which no code of the window can cause.
class EventLoopLag : public QObject
{
    Q_OBJECT

public:
    static constexpr int PeriodMs = 10;

    explicit EventLoopLag(QObject *parent = nullptr);

    void start();
    void stop();

    struct Figures
    {
        qint64 ticks = 0;
        double maxLateMs = 0;      // longest delay past the due time, wall clock
        double cpuInMaxLateMs = 0; // CPU time the thread used in that gap
        double maxBusyLateMs = 0;  // longest delay spent running on this thread
        qint64 lateOver20Ms = 0;   // firings more than 20 ms late (wall clock)
        qint64 lateOver50Ms = 0;   // ... more than 50 ms late
        qint64 busyOver50Ms = 0;   // ... with more than 50 ms of it spent running
    };
    Figures figures() const { return result; }

private:
    void tick();

    QTimer timer;
    QElapsedTimer wall;
    qint64 lastWallNs = 0;
    qint64 lastCpuNs = 0;
    Figures result;
};
