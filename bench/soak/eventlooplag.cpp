#include "eventlooplag.h"
#include "threadcputime.h"

#include <algorithm>

EventLoopLag::EventLoopLag(QObject *parent) : QObject(parent)
{
    // A coarse timer may fire up to 5 % early or late by design; that slack
    // would show up as lateness.
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(PeriodMs);
    connect(&timer, &QTimer::timeout, this, &EventLoopLag::tick);
}

void EventLoopLag::start()
{
    result = Figures();
    wall.start();
    lastWallNs = wall.nsecsElapsed();
    lastCpuNs = threadCpuNs();
    timer.start();
}

void EventLoopLag::stop()
{
    timer.stop();
}

void EventLoopLag::tick()
{
    const qint64 nowNs = wall.nsecsElapsed();
    const qint64 cpuNs = threadCpuNs();
    const double lateMs = std::max(0.0, (nowNs - lastWallNs) / 1e6 - PeriodMs);
    const double cpuMs = (cpuNs - lastCpuNs) / 1e6;
    // Only the part of the delay the thread spent running counts as blocked;
    // the CPU time of a normal period (the probe, a table refresh that still
    // ended in time) is not lateness at all.
    const double busyLateMs = std::min(lateMs, cpuMs);
    lastWallNs = nowNs;
    lastCpuNs = cpuNs;

    ++result.ticks;
    if (lateMs > result.maxLateMs) {
        result.maxLateMs = lateMs;
        result.cpuInMaxLateMs = cpuMs;
    }
    result.maxBusyLateMs = std::max(result.maxBusyLateMs, busyLateMs);
    result.lateOver20Ms += lateMs > 20 ? 1 : 0;
    result.lateOver50Ms += lateMs > 50 ? 1 : 0;
    result.busyOver50Ms += busyLateMs > 50 ? 1 : 0;
}
