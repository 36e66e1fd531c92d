// How much of one core this process uses while its event loop runs.
#pragma once

#include <QTest>

#include <sys/resource.h>
#include <time.h>

namespace cpushare {

inline double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

inline double wallSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The share of one core used while the event loop runs for ms.
inline double ofEventLoop(int ms)
{
    const double cpu = cpuSeconds();
    const double wall = wallSeconds();
    QTest::qWait(ms);
    return (cpuSeconds() - cpu) / (wallSeconds() - wall);
}

} // namespace cpushare
