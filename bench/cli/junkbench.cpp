// bench_cli section f: one read through a gateway that sends a flood of junk
// ahead of every answer (tests/support/junkgateway.py in front of the
// simulator), as a whole process, with the response timeout at 2 s. With
// --compare another tm8215c-cli takes turns with it on the same gateways.
#include "benchcli.h"
#include "benchstats.h"
#include "childprocess.h"
#include "junkgateway.h"
#include "metersim.h"

#include <cstdio>

namespace {

constexpr int TimeoutMs = 2000;

struct Kind
{
    const char *name;
    bool badHeader;
};

// One run under a cap: a program stuck in the junk is ended by timeout(1).
void runOnce(const QString &cli, const QString &url, double capSeconds)
{
    const ChildRun run = runChild(QStringLiteral("/usr/bin/timeout"),
                                  {QString::number(capSeconds), cli, QStringLiteral("read"),
                                   QStringLiteral("--timeout-ms"), QString::number(TimeoutMs),
                                   QStringLiteral("--port"), url});
    if (!run.started) {
        std::printf(" (did not start)");
        return;
    }
    if (run.exitCode == 124) {
        std::printf(" | over %.0f s, ended", capSeconds);
        return;
    }
    std::printf(" | %8.3f s wall %8.3f s CPU exit %d", run.wallSeconds, run.cpuSeconds,
                run.exitCode);
}

} // namespace

void benchJunkGateway(const BenchCliSettings &settings)
{
    std::printf("\n== e. read through a gateway flooding every answer with junk, "
                "--timeout-ms %d, as a whole process\n",
                TimeoutMs);
    std::printf("   this: %s\n", qPrintable(settings.cliPath));
    if (!settings.compareCliPath.isEmpty())
        std::printf("   compared: %s (ended after %.0f s)\n", qPrintable(settings.compareCliPath),
                    settings.junkCapSeconds);
    MeterSim sim({QStringLiteral("--static"), QStringLiteral("--tcp"), QStringLiteral("0"),
                  QStringLiteral("--rtu-tcp"), QStringLiteral("0")});
    if (!sim.start()) {
        std::printf("simulator: %s\n", qPrintable(sim.lastError()));
        return;
    }
    for (const int kb : settings.junkKb) {
        for (const Kind kind : {Kind{"rtu+tcp", false}, Kind{"tcp, bad header", true}}) {
            JunkGateway gateway(kind.badHeader ? sim.tcpUrl() : sim.rtuTcpUrl(),
                                {kb * 1024, kind.badHeader, 0});
            if (!gateway.start()) {
                std::printf("gateway: %s\n", qPrintable(gateway.lastError()));
                return;
            }
            std::printf("%6d KB %-16s", kb, kind.name);
            runOnce(settings.cliPath, gateway.url(), settings.junkCapSeconds);
            if (!settings.compareCliPath.isEmpty())
                runOnce(settings.compareCliPath, gateway.url(), settings.junkCapSeconds);
            std::printf("\n");
            std::fflush(stdout);
        }
    }
}
