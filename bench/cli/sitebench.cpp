// bench_cli section e: a site of 30 meters on one 9600-baud line, as a user
// runs tm8215c-cli site against it. site check reads everything of every
// meter, site apply changes one setting on each; both beside the time the
// wire itself needs for the same frames, taken from the simulator's frame log
// of the same run.
#include "benchcli.h"
#include "benchstats.h"
#include "childprocess.h"
#include "cyclebreakdown.h"
#include "metersim.h"
#include "modbus/modbusrtuclient.h"

#include <QDir>
#include <QFile>

#include <cstdio>

namespace {

// Runs the CLI's site check and site apply against 30 simulated meters at addresses 1 to 30 on one
// line, and compares each run's wall time with a wire floor computed from the simulator's frame
// log. Two site files are written that differ only in current_ratio, 40 and 50. Check runs against
// the 40 file and apply against the 50 file. runSite clears the frame log before each child, so
// the floor covers only that child's frames. report prints the medians and the floor-to-wall
// share, graded for check only.
constexpr int Meters = 30;
constexpr long Baud = 9600;

// The result has one [[line]] table with the given port and Baud, then one [[line.meter]] entry
// for each address from 1 to Meters. Only current_ratio differs between the two files built from
// it.
QString siteFile(const QString &port, int currentRatio)
{
    QString text = QStringLiteral("name = \"Bench board\"\ncurrent_ratio = %1\n"
                                  "[[line]]\nport = \"%2\"\nbaud = %3\n")
                       .arg(currentRatio)
                       .arg(port)
                       .arg(Baud);
    for (int address = 1; address <= Meters; ++address)
        text += QStringLiteral("[[line.meter]]\naddress = %1\n").arg(address);
    return text;
}

// True only when the file opens for writing and more than zero bytes are written. A write error
// and an empty text both count as failure.
bool writeText(const QString &path, const QString &text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) > 0;
}

// What the wire needs at best for the frames of a run: every byte at 10 bits
// a byte, and the silence before each request and before each answer.
struct WireFloor
{
    int requests = 0;
    int bytes = 0;
    double seconds = 0;
};

// Every logged frame, request or answer, adds its byte time from wireUs plus one inter-frame
// silence. At 10 bits a byte and 9600 baud, an 8-byte frame takes about 8.3 ms before its silence.
WireFloor wireFloor(const QList<MeterSim::Frame> &log)
{
    const double silenceUs = ModbusRtuClient::interFrameSilenceUs(int(Baud));
    WireFloor floor;
    double us = 0;
    for (const MeterSim::Frame &frame : log) {
        floor.bytes += frame.bytes.size();
        // Only frames the simulator received count as requests. The answers it sent add bytes and
        // time but not requests.
        floor.requests += frame.received ? 1 : 0;
        us += wireUs(frame.bytes.size(), Baud) + silenceUs;
    }
    floor.seconds = us / 1e6;
    return floor;
}

struct SiteRun
{
    bool ok = false;
    double wallSeconds = 0;
    WireFloor floor;
};

// The stdout path is left empty and stderr goes to site.err, which is printed on failure. The
// second argument (check or apply) names the failing command. A failed start and any exit code
// other than expectedExit both leave ok false.
SiteRun runSite(const BenchCliSettings &settings, MeterSim &sim, const QStringList &arguments,
                int expectedExit)
{
    SiteRun run;
    const QString err = QDir(settings.workDir).filePath(QStringLiteral("site.err"));
    // Must come before the child runs, or the floor would include frames from earlier runs of the
    // same simulator.
    sim.clearFrameLog();
    const ChildRun child = runChild(settings.cliPath, arguments, QString(), err);
    if (!child.started || child.exitCode != expectedExit) {
        std::printf("site %s failed (exit %d): %s\n", qPrintable(arguments.value(1)),
                    child.exitCode, qPrintable(readTextFile(err)));
        return run;
    }
    run.ok = true;
    run.wallSeconds = child.wallSeconds;
    run.floor = wireFloor(sim.frameLog());
    return run;
}

// Precondition: runs is non-empty, because of runs.front(). The request and byte counts come from
// the first run only, while the wall times of every run are listed. The share is median floor over
// median wall: a floor of 12 s against a wall of 15 s gives 80 %. A goal of 0 or less prints no
// pass or fail.
void report(const char *what, const std::vector<SiteRun> &runs, double goal)
{
    std::vector<double> wall, floor;
    for (const SiteRun &run : runs) {
        wall.push_back(run.wallSeconds);
        floor.push_back(run.floor.seconds);
    }
    const SiteRun &one = runs.front();
    std::printf("%s: %d requests, %d bytes on the wire; runs:", what, one.floor.requests,
                one.floor.bytes);
    for (const double seconds : wall)
        std::printf(" %.2f s", seconds);
    const double share = median(floor) / median(wall);
    std::printf("\n  ours (whole process, median) %.2f s beside wire-limited %.2f s: %.1f %% of "
                "the wire's pace",
                median(wall), median(floor), 100 * share);
    if (goal > 0)
        std::printf(" (goal >= %.0f %%) %s", 100 * goal, passOrFail(share >= goal));
    std::printf("\n");
}

} // namespace

void benchSite(const BenchCliSettings &settings)
{
    std::printf("\n== e. tm8215c-cli site, %d meters, tm8215c-sim --static --address 1-%d "
                "--wire-baud %ld, %d runs each\n",
                Meters, Meters, Baud, settings.siteRuns);
    // Joined as "1,2,...,30" for the simulator's --address option.
    QStringList addresses;
    for (int address = 1; address <= Meters; ++address)
        addresses << QString::number(address);
    MeterSim sim({QStringLiteral("--static"), QStringLiteral("--address"),
                  addresses.join(QLatin1Char(',')), QStringLiteral("--wire-baud"),
                  QString::number(Baud)});
    if (!sim.start()) {
        std::printf("simulator: %s\n", qPrintable(sim.lastError()));
        return;
    }
    const QDir work(settings.workDir);
    const QString held = work.filePath(QStringLiteral("site-held.toml"));
    const QString changed = work.filePath(QStringLiteral("site-changed.toml"));
    const QString journal = work.filePath(QStringLiteral("site.journal.jsonl"));
    // The static meters hold a current ratio of 40.
    if (!writeText(held, siteFile(sim.portPath(), 40)) ||
        !writeText(changed, siteFile(sim.portPath(), 50))) {
        std::printf("cannot write the site files\n");
        return;
    }

    std::vector<SiteRun> checks;
    // A failed check ends the section before any apply runs, and no report is printed for it.
    for (int i = 0; i < settings.siteRuns; ++i) {
        const SiteRun run =
            runSite(settings, sim, {QStringLiteral("site"), QStringLiteral("check"), held}, 0);
        if (!run.ok)
            return;
        checks.push_back(run);
    }
    // Check is graded at 90 % of the wire's pace; apply gets a goal of 0 and is printed without a
    // grade.
    report("site check (identity, ratios, alarm, energy control, measurements, energy of each "
           "meter)",
           checks, 0.9);

    std::vector<SiteRun> applies;
    for (int i = 0; i < settings.siteRuns; ++i) {
        // Before every apply, each meter's register 0x0923 is set back to 40 over the simulator's
        // command channel, so each apply starts from the same state as the first.
        for (int address = 1; address <= Meters; ++address)
            if (!sim.command(QStringLiteral("set %1 0x0923 40").arg(address))) {
                std::printf("simulator: %s\n", qPrintable(sim.lastError()));
                return;
            }
        const SiteRun run = runSite(settings, sim,
                                    {QStringLiteral("site"), QStringLiteral("apply"), changed,
                                     QStringLiteral("--yes"), QStringLiteral("--journal"), journal},
                                    0);
        if (!run.ok)
            return;
        applies.push_back(run);
    }
    report("site apply --yes, current_ratio 40 -> 50 on every meter (read, write both ratio "
           "registers, read back)",
           applies, 0);
}
