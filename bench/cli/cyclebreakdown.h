// Splits the polling cycles in the simulator's frame log into their parts.
// The time the wire needs for the bytes, the silences the line demands, and
// what each side adds beyond them.
#pragma once

#include "metersim.h"

#include <QList>

#include <vector>

struct CycleBreakdown
{
    int cycles = 0;
    // Means per cycle, in microseconds; they add up to the period.
    double periodUs = 0;
    double wireUs = 0;
    double silenceUs = 0;
    // From a request's arrival to its answer's last byte, beyond the silence
    // and the answer's wire time.
    double meterUs = 0;
    // From an answer's last byte to the arrival of the next request, beyond
    // the silence and the request's wire time.
    double hostUs = 0;
    // The same two, one value per read.
    std::vector<double> meterPerRead;
    std::vector<double> hostPerRead;
    // Host side after the answer to the regular block, the power factors and
    // the frequency; the last spans the end of a cycle and the start of the next.
    std::vector<double> hostAfter[3];
};

// A cycle starts with the request for the regular block (0x0100); the cycles
// counted run from the first such request to the last.
CycleBreakdown analyseCycles(const QList<MeterSim::Frame> &log, long baud, int silenceUs);

// Microseconds the wire takes for bytes at baud, 10 bits a byte.
double wireUs(int bytes, long baud);
