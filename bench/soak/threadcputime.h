// CPU time the calling thread has used: tells a thread that was busy from
// one that waited while other processes had the cores.
#pragma once

#include <QtGlobal>

#include <ctime>

inline qint64 threadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}
