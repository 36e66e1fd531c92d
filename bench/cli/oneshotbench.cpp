// bench_cli section a: one read of the measurements as a whole process.
// tm8215c-cli and mbpoll take turns on the same simulated meter.
#include "benchcli.h"
#include "benchstats.h"
#include "childprocess.h"
#include "metersim.h"

#include <cstdio>

namespace {

// One program under test: its command and the figures of its counted runs. failures also counts
// failed warm-up runs.
struct Tool
{
    const char *name;
    QString program;
    QStringList arguments;
    std::vector<double> wallMs;
    std::vector<double> rssKb;
    std::vector<double> requests;
    int failures = 0;
};

// Clears the frame log first so receivedFrames() holds only this run's requests. A run that does
// not start or exits non-zero adds to failures and records nothing, counted or not.
bool runOnce(MeterSim &sim, Tool &tool, bool counted)
{
    sim.clearFrameLog();
    const ChildRun run =
        runChild(tool.program, tool.arguments, QString(), QString(), PeakRss::Measure);
    if (!run.started || run.exitCode != 0) {
        ++tool.failures;
        return false;
    }
    if (counted) {
        tool.wallMs.push_back(1e3 * run.wallSeconds);
        // -1 when the child's status could not be read at its exit.
        tool.rssKb.push_back(double(run.peakRssKb));
        tool.requests.push_back(double(sim.receivedFrames().size()));
    }
    return true;
}

} // namespace

void benchOneShotRead(const BenchCliSettings &settings)
{
    std::printf("\n== a. one-shot read as a whole process, tm8215c-sim --static (bytes pass at "
                "once), %d runs each, taking turns\n",
                settings.oneShotRuns);
    if (settings.mbpollPath.isEmpty()) {
        std::printf("mbpoll not installed: skipped\n");
        return;
    }
    MeterSim sim({QStringLiteral("--static")});
    if (!sim.start()) {
        std::printf("simulator: %s\n", qPrintable(sim.lastError()));
        return;
    }
    const QString port = sim.portPath();
    // Aggregate order: name, program, arguments, the three empty figure lists, failures.
    Tool ours{"tm8215c-cli read",
              settings.cliPath,
              {QStringLiteral("read"), QStringLiteral("--what"), QStringLiteral("measurements"),
               QStringLiteral("--port"), port, QStringLiteral("--baud"), QStringLiteral("115200")},
              {},
              {},
              {},
              0};
    // The fixed arguments are split on spaces and the port is appended whole, so a port path with
    // spaces stays one argument; mbpoll reads 124 registers from 256, which is 0x0100.
    Tool mbpoll{"mbpoll",
                settings.mbpollPath,
                QStringLiteral("-m rtu -b 115200 -P none -a 1 -0 -r 256 -c 124 -t 4 -1 -q")
                        .split(QLatin1Char(' ')) +
                    QStringList{port},
                {},
                {},
                {},
                0};
    // One run of each first, not counted: the page cache and the dynamic loader's
    // first look-ups are not what a user pays on the second call.
    runOnce(sim, ours, false);
    runOnce(sim, mbpoll, false);
    // Taking turns spreads any drift in the machine's load over both tools alike.
    for (int i = 0; i < settings.oneShotRuns; ++i) {
        runOnce(sim, ours, true);
        runOnce(sim, mbpoll, true);
    }
    std::printf("%-18s %12s %12s %14s %10s %9s\n", "", "wall median", "wall p90", "peak RSS med.",
                "requests", "failures");
    for (const Tool *t : {&ours, &mbpoll})
        std::printf("%-18s %9.1f ms %9.1f ms %11.0f KB %10.0f %9d\n", t->name, median(t->wallMs),
                    percentile(t->wallMs, 90), median(t->rssKb), median(t->requests), t->failures);
    // The ratio needs at least one counted success of each.
    if (ours.wallMs.empty() || mbpoll.wallMs.empty())
        return;
    // 40 ms against 50 ms gives 0.80 and a PASS.
    const double ratio = median(ours.wallMs) / median(mbpoll.wallMs);
    std::printf("wall time, tm8215c-cli / mbpoll: %.2f (goal <= 1.0) %s\n", ratio,
                passOrFail(ratio <= 1.0));
    std::printf("(tm8215c-cli reads the whole measurement chain: 124 registers at 0x0100, 8 at "
                "0x0180, 2 at 0x01B0, with the silence before each; mbpoll the 124 only)\n");
}
