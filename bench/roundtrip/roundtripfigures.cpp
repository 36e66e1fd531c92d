// CPU clock and frame-log arithmetic of the round-trip benchmark.
#include "roundtripfigures.h"

#include <ctime>

double processCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    // Seconds and nanoseconds are joined into one value, e.g. 2 s and 500000000 ns give 2.5.
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

std::vector<double> gapsBeyondSilence(const QList<MeterSim::Frame> &log, int silenceUs,
                                      long wireBaud)
{
    std::vector<double> gaps;
    for (int i = 1; i < log.size(); ++i) {
        // Only an answer the simulator sent followed by a request it received forms a gap; other
        // neighbouring pairs are skipped.
        if (log[i - 1].received || !log[i].received)
            continue;
        const double requestWireUs =
            wireBaud > 0 ? log[i].bytes.size() * 10.0 * 1e6 / double(wireBaud) : 0.0;
        // Example: 8 bytes at 115200 baud take 8 × 10 × 1e6 / 115200 ≈ 694.4 us; log times 3000 us
        // apart with silenceUs 1000 give 3000 − 694.4 − 1000 = 1305.6 us.
        gaps.push_back(double(log[i].us - log[i - 1].us) - requestWireUs - silenceUs);
    }
    return gaps;
}
