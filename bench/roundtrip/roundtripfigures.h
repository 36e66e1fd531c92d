// Figures of one client's run of repeated block reads.
// What a run yields, and what the round-trip benchmark derives from it and
// from the simulator's frame log.
#pragma once

#include "metersim.h"

#include <QList>
#include <QString>

#include <vector>

struct RoundTripFigures
{
    int transactions = 0;
    double wallSeconds = 0;
    double cpuSeconds = 0;
    double transactionsPerSecond() const
    {
        return wallSeconds > 0 ? transactions / wallSeconds : 0;
    }
    double cpuUsPerTransaction() const
    {
        return transactions > 0 ? 1e6 * cpuSeconds / transactions : 0;
    }
};

// CPU time this process has used so far, all threads.
double processCpuSeconds();

// Each client reads the 124-register block at 0x0100 of meter 1 count times,
// one request after the other, and stops at the first failure.
RoundTripFigures runOurClient(const QString &port, int baud, int count);
RoundTripFigures runLibmodbus(const QString &port, int baud, int count);
#ifdef TM8215C_BENCH_QTSERIALBUS
RoundTripFigures runQtSerialBus(const QString &port, int baud, int count);
#endif

// The host's pause between the last byte of each answer and its next
// request, less the silence it has to keep, in microseconds, as the
// simulator's log shows it. On a paced line the simulator logs a request when
// its last byte has crossed the wire, so the request's own wire time is taken
// off as well.
std::vector<double> gapsBeyondSilence(const QList<MeterSim::Frame> &log, int silenceUs,
                                      long wireBaud);
