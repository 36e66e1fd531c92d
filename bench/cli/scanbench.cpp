// bench_cli section c: a sweep of every address at 9600 baud.
// tm8215c-cli scan on a line the simulator times as a 9600-baud wire, with
// one meter near the end.
#include "benchcli.h"
#include "benchstats.h"
#include "childprocess.h"
#include "metersim.h"

#include <QDir>
#include <QRegularExpression>

#include <cstdio>

namespace {

// Times repeated sweeps of addresses 1 to 247 at 9600 baud by the CLI against a simulator that
// answers only at MeterAddress, and checks that each sweep reports it. The simulator is started
// once and kept for all runs. Each run starts the CLI on the simulator's port and sends its output
// to scan.out. A run counts as found only when it exits with 0 and some line of that output begins
// with the address, whitespace and 9600. The median wall time is graded against 30 s, and the
// found count against the number of runs.
constexpr int MeterAddress = 200;

} // namespace

void benchScan(const BenchCliSettings &settings)
{
    std::printf("\n== c. tm8215c-cli scan --addresses 1-247 --bauds 9600, tm8215c-sim --static "
                "--address %d --wire-baud 9600, %d runs\n",
                MeterAddress, settings.scanRuns);
    // With MeterAddress 200 this starts the simulator as: --static --address 200 --wire-baud 9600.
    MeterSim sim({QStringLiteral("--static"), QStringLiteral("--address"),
                  QString::number(MeterAddress), QStringLiteral("--wire-baud"),
                  QStringLiteral("9600")});
    if (!sim.start()) {
        std::printf("simulator: %s\n", qPrintable(sim.lastError()));
        return;
    }
    const QString out = QDir(settings.workDir).filePath(QStringLiteral("scan.out"));
    // The table lists a meter found as a line starting with its address.
    const QRegularExpression found(QStringLiteral("^%1\\s+9600\\s").arg(MeterAddress),
                                   QRegularExpression::MultilineOption);
    std::vector<double> seconds;
    int foundRuns = 0;
    for (int i = 0; i < settings.scanRuns; ++i) {
        const ChildRun run =
            runChild(settings.cliPath,
                     {QStringLiteral("scan"), QStringLiteral("--port"), sim.portPath(),
                      QStringLiteral("--addresses"), QStringLiteral("1-247"),
                      QStringLiteral("--bauds"), QStringLiteral("9600")},
                     out);
        // A CLI that cannot be started ends the section at once, so no summary line is printed.
        if (!run.started)
            return;
        // Both conditions are needed: a zero exit alone does not prove the meter was listed, and
        // the pattern is anchored per line by MultilineOption, so an address such as 2000 or a 200
        // inside a line does not match.
        const bool meterFound = run.exitCode == 0 && found.match(readTextFile(out)).hasMatch();
        foundRuns += meterFound ? 1 : 0;
        seconds.push_back(run.wallSeconds);
        std::printf("run %d: %.2f s, meter at %d %s\n", i + 1, run.wallSeconds, MeterAddress,
                    meterFound ? "found" : "NOT found");
    }
    const double total = median(seconds);
    std::printf("total wall time: median %.2f s (goal < 30 s) %s; meter found in %d of %d runs "
                "%s\n",
                total, passOrFail(total < 30), foundRuns, settings.scanRuns,
                passOrFail(foundRuns == settings.scanRuns));
}
