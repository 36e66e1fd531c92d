// CPU time the calling thread, and the whole process, have used: tells a
// thread that was busy from one that waited while other processes had the
// cores, and what share of a core the program takes.
#pragma once

#include <QtGlobal>

#include <ctime>

inline qint64 threadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

inline qint64 processCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}
