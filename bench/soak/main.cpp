// Soak run: polls three simulated meters through the real main window for
// many cycles, with every tenth answer dropped, and prints what it measured
// against the reliability goals: no crash, at most 100 samples of history,
// under 2 MB of resident-memory growth after a warm-up, no more than 50 ms of
// work blocking the GUI thread at a time, no single GUI event over 16 ms
// (a 60 Hz frame) and the whole program under 5 % of a core.
#include "soakrun.h"
#include "timedapplication.h"
#include "windowfixture.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace {

// Limit on resident-memory growth from the end of the warm-up to the end of the run, in kB; 2048
// kB is the 2 MB goal, and growth must stay strictly below it.
constexpr qint64 AllowedGrowthKb = 2048;
// Longest delay of the lag timer that may be spent with the GUI thread running; the check allows
// exactly 50 ms.
constexpr double AllowedBlockMs = 50;
// One frame at 60 Hz: no single event of the GUI thread may take longer.
constexpr double AllowedEventMs = 16;
// The whole program while it polls, as a share of one core.
constexpr double AllowedCpuPercent = 5;
// Most samples of history the run may ever have seen; compared with the longest history the soak
// run reports.
constexpr int HistoryCapacity = 100;

// The options handed on to SoakRun, plus two applied here: the simulator's drop period and the
// client's response-timeout cap.
struct Arguments
{
    SoakOptions soak;
    int dropEvery = 10;
    int timeoutCapMs = 0;
};

// Fills args from the command line, each option defaulting to the value args already holds;
// returns false with a message on stderr for a parse error, a non-number or a value out of range,
// and --help prints the help and exits the process with 0.
bool parseArguments(const QStringList &argv, Arguments &args)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Polls simulated meters 1-3 through the main window and checks memory, "
                       "history and GUI responsiveness."));
    parser.addHelpOption();
    // Each option's default is the current field turned to text, so the value used when an option
    // is absent comes from the field, whatever its help text says.
    const QCommandLineOption cycles(
        QStringLiteral("cycles"),
        QStringLiteral("polling cycles to run, samples and skipped addresses (default 20000)"),
        QStringLiteral("N"), QString::number(args.soak.cycles));
    const QCommandLineOption warmup(
        QStringLiteral("warmup"),
        QStringLiteral("cycles before the memory baseline is taken (default 400)"),
        QStringLiteral("N"), QString::number(args.soak.warmupCycles));
    const QCommandLineOption drop(
        QStringLiteral("drop-every"),
        QStringLiteral("the simulator drops every K-th answer, 0 for none (default 10)"),
        QStringLiteral("K"), QString::number(args.dropEvery));
    const QCommandLineOption interval(
        QStringLiteral("interval"), QStringLiteral("polling pause in seconds (default 0.1)"),
        QStringLiteral("S"), QString::number(args.soak.intervalSeconds));
    const QCommandLineOption progress(
        QStringLiteral("progress"), QStringLiteral("print a progress line every N cycles"),
        QStringLiteral("N"), QString::number(args.soak.progressEvery));
    const QCommandLineOption timeoutCap(
        QStringLiteral("timeout-cap"),
        QStringLiteral(
            "cut every response timeout to MS milliseconds (at most 3000), 0 for the real "
            "3-5 s (default 0); only the waits for dropped answers get shorter"),
        QStringLiteral("MS"), QString::number(args.timeoutCapMs));
    parser.addOptions({cycles, warmup, drop, interval, progress, timeoutCap});
    if (!parser.parse(argv)) {
        std::fprintf(stderr, "%s\n", qPrintable(parser.errorText()));
        return false;
    }
    // parse() does not act on --help by itself, so it is handled here, before the window or the
    // simulator exist.
    if (parser.isSet(QStringLiteral("help"))) {
        std::printf("%s", qPrintable(parser.helpText()));
        std::exit(0);
    }
    // One flag per converted value, in the order below; a false flag means that option's text was
    // not a number, e.g. --cycles 20k.
    bool ok[6] = {};
    args.soak.cycles = parser.value(cycles).toInt(&ok[0]);
    args.soak.warmupCycles = parser.value(warmup).toInt(&ok[1]);
    args.dropEvery = parser.value(drop).toInt(&ok[2]);
    args.soak.intervalSeconds = parser.value(interval).toDouble(&ok[3]);
    args.soak.progressEvery = parser.value(progress).toInt(&ok[4]);
    args.timeoutCapMs = parser.value(timeoutCap).toInt(&ok[5]);
    for (bool valid : ok) {
        if (!valid) {
            std::fprintf(stderr, "arguments must be numbers\n");
            return false;
        }
    }
    // The warm-up must be at least one cycle and leave cycles after it: 400 cycles with a warm-up
    // of 400 are refused, 401 cycles pass.
    if (args.soak.warmupCycles < 1 || args.soak.cycles <= args.soak.warmupCycles) {
        std::fprintf(stderr, "need 0 < warm-up < cycles\n");
        return false;
    }
    // The pause may not be under 0.1 s; a drop period of 0 means no drops and a cap of 0 the real
    // timeouts, so both may be zero but not negative, and the cap is at most 3000 ms.
    if (args.soak.intervalSeconds < 0.1 || args.dropEvery < 0 || args.timeoutCapMs < 0 ||
        args.timeoutCapMs > 3000) {
        std::fprintf(stderr, "the pause is at least 0.1 s, the drop period and the timeout cap "
                             "not negative\n");
        return false;
    }
    return true;
}

const char *verdict(bool pass)
{
    return pass ? "PASS" : "FAIL";
}

} // namespace

int main(int argc, char *argv[])
{
    // The window reads and writes the user's settings; the run keeps its own.
    QTemporaryDir home;
    if (!home.isValid()) {
        std::fprintf(stderr, "no temporary directory\n");
        return 2;
    }
    // These are set before the application and the window are created, so the settings they read
    // and write land in the temporary directory, which is removed when home goes out of scope at
    // the end of main.
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral(".config"))));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home.path()));
    // A platform already chosen is kept, so the run can also be watched on a real display;
    // otherwise offscreen needs none.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    // Exit codes: 2 when the run could not be set up (directory, arguments, simulator), 1 when a
    // goal failed, 0 when every goal passed.
    TimedApplication app(argc, argv);
    Arguments args;
    if (!parseArguments(app.arguments(), args))
        return 2;

    // Debug lines of the window and the client would bury the figures.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));

    // Addresses from the first to the last, joined with commas, e.g. 1 to 3 gives "1,2,3", are the
    // meters the simulator is started with.
    QStringList meters;
    for (int address = args.soak.firstAddress; address <= args.soak.lastAddress; ++address)
        meters << QString::number(address);
    WindowFixture f(
        {QStringLiteral("--static"), QStringLiteral("--address"), meters.join(QLatin1Char(','))});
    f.window.show();
    // Only the first address is connected here; if that fails the program ends with 2.
    if (!f.connectMeter(args.soak.firstAddress)) {
        std::fprintf(stderr, "cannot connect to the simulator: %s\n",
                     qPrintable(f.sim.lastError()));
        return 2;
    }
    // The cap is applied even when it is 0, the value the option describes as the real timeouts.
    f.client()->setResponseTimeout(args.timeoutCapMs);
    // Set only now, so that the reads after connecting all come through.
    if (args.dropEvery > 0 && !f.sim.command(QStringLiteral("drop-every %1").arg(args.dropEvery))) {
        std::fprintf(stderr, "simulator: %s\n", qPrintable(f.sim.lastError()));
        return 2;
    }

    // These two texts only describe the run in the header line.
    const QString drops = args.dropEvery > 0
                              ? QStringLiteral("every %1th answer dropped").arg(args.dropEvery)
                              : QStringLiteral("no answer dropped");
    const QString timeouts = args.timeoutCapMs > 0
                                 ? QStringLiteral("timeouts cut to %1 ms").arg(args.timeoutCapMs)
                                 : QStringLiteral("real timeouts");
    std::printf("Soak: %d polling cycles through the main window, meters %d-%d cyclic, "
                "pause %g s, %s, %s, warm-up %d cycles\n",
                args.soak.cycles, args.soak.firstAddress, args.soak.lastAddress,
                args.soak.intervalSeconds, qPrintable(drops), qPrintable(timeouts),
                args.soak.warmupCycles);
    // Flushed so the header appears before the long run even when stdout is a buffered pipe.
    std::fflush(stdout);

    SoakRun soak(app, f, args.soak);
    // All the measuring happens inside run(); what follows only judges and prints the figures it
    // returns.
    const SoakFigures r = soak.run();

    // The run counts as complete only with every cycle run and no failure recorded.
    const bool complete = r.cycles >= args.soak.cycles && r.failures.isEmpty();
    // At least one sample is required, so a run that took none cannot pass on an empty history.
    const bool historyOk = r.longestHistory <= HistoryCapacity && r.samples > 0;
    // A resident size of 0 counts as not measured: memory then fails and the growth is shown as 0.
    // Example: 30000 kB after warm-up and 31500 kB at the end give +1500 kB, under 2048, a pass.
    const bool memoryMeasured = r.rssWarmKb > 0 && r.rssEndKb > 0;
    const qint64 growthKb = memoryMeasured ? r.rssEndKb - r.rssWarmKb : 0;
    const bool memoryOk = memoryMeasured && growthKb < AllowedGrowthKb;
    // Both GUI checks fail when the lag timer never fired, since then nothing was measured.
    const bool guiOk = r.lag.ticks > 0 && r.lag.maxBusyLateMs <= AllowedBlockMs;
    const bool eventOk = r.lag.ticks > 0 && r.slowestEvent.cpuMs < AllowedEventMs;
    // A negative CPU share fails the check as well as one of 5 % or more.
    const bool cpuOk = r.processCpuPercent >= 0 && r.processCpuPercent < AllowedCpuPercent;

    std::printf("\nFigures\n");
    std::printf("  cycles           %d of %d (%d samples, %d addresses skipped after a "
                "timeout)\n",
                r.cycles, args.soak.cycles, r.samples, r.skips);
    // With no cycles run the per-cycle time prints as 0 instead of dividing by zero.
    std::printf("  wall time        %.0f s (%.1f min, %.3f s per cycle)\n", r.seconds,
                r.seconds / 60, r.cycles ? r.seconds / r.cycles : 0.0);
    std::printf("  history          longest %d samples, checked after each of %d samples\n",
                r.longestHistory, r.samples);
    std::printf("  resident memory  start %lld kB, after warm-up (%.0f s) %lld kB, end %lld "
                "kB, growth %+lld kB, peak %lld kB\n",
                static_cast<long long>(r.rssStartKb), r.warmSeconds,
                static_cast<long long>(r.rssWarmKb), static_cast<long long>(r.rssEndKb),
                static_cast<long long>(growthKb), static_cast<long long>(r.rssPeakKb));
    std::printf("  heap in use      after warm-up %lld kB, end %lld kB, growth %+lld kB\n",
                static_cast<long long>(r.heapWarmKb), static_cast<long long>(r.heapEndKb),
                static_cast<long long>(r.heapEndKb - r.heapWarmKb));
    std::printf("  window objects   after warm-up %d, end %d\n", r.objectsWarm, r.objectsEnd);
    std::printf("  GUI event loop   %lld ticks of a %d ms timer; latest %.1f ms late (thread "
                "running %.1f ms of that gap);\n",
                static_cast<long long>(r.lag.ticks), EventLoopLag::PeriodMs, r.lag.maxLateMs,
                r.lag.cpuInMaxLateMs);
    std::printf("                   longest delay with the thread running %.1f ms; late > 20 "
                "ms: %lld, > 50 ms: %lld (with > 50 ms running: %lld)\n",
                r.lag.maxBusyLateMs, static_cast<long long>(r.lag.lateOver20Ms),
                static_cast<long long>(r.lag.lateOver50Ms),
                static_cast<long long>(r.lag.busyOver50Ms));
    std::printf("  GUI events       longest %.1f ms of CPU (%.1f ms wall): %s;\n"
                "                   longest in the warm-up %.1f ms (%s), after it %.1f ms (%s);\n"
                "                   events over 16 ms of CPU: %lld, over 20 ms: %lld, over 50 ms: "
                "%lld\n",
                r.slowestEvent.cpuMs, r.slowestEvent.wallMs, qPrintable(r.slowestEvent.what),
                r.slowestWarmupEvent.cpuMs, qPrintable(r.slowestWarmupEvent.what),
                r.slowestLaterEvent.cpuMs, qPrintable(r.slowestLaterEvent.what),
                static_cast<long long>(r.eventsOver16Ms), static_cast<long long>(r.eventsOver20Ms),
                static_cast<long long>(r.eventsOver50Ms));
    std::printf("  CPU after warm-up %.1f %% of a core for the whole program, %.1f %% for its "
                "GUI thread\n",
                r.processCpuPercent, r.guiThreadCpuPercent);
    std::printf("  where the GUI thread's CPU went after warm-up, per cycle:\n");
    // Shares are per cycle after the warm-up, e.g. 120 ms over 19600 cycles prints 0.01 ms; at
    // most six kinds are shown, and none when no cycle followed the warm-up.
    const int afterWarmup = r.cycles - args.soak.warmupCycles;
    for (int i = 0; i < qMin(6, r.cpuByKind.size()) && afterWarmup > 0; ++i) {
        const TimedApplication::Share &share = r.cpuByKind.at(i);
        std::printf("    %6.2f ms in %5.2f events  %s\n", share.cpuMs / afterWarmup,
                    double(share.count) / afterWarmup, qPrintable(share.kind));
    }
    // Printed when wall-clock lateness passed 50 ms but the part with the thread running never
    // did, which is why the blocking goal can still pass.
    if (r.lag.maxLateMs > AllowedBlockMs && r.lag.maxBusyLateMs <= AllowedBlockMs)
        std::printf("                   (late firings beyond 50 ms came while the thread was "
                    "not running: other processes had the cores)\n");
    for (const QString &failure : r.failures)
        std::printf("  failed check     %s\n", qPrintable(failure));

    std::printf("\nGoals\n");
    std::printf("  %s  ran all cycles, no crash, no error, no message box, address walk "
                "intact\n",
                verdict(complete));
    std::printf("  %s  history never above %d samples (longest %d)\n", verdict(historyOk),
                HistoryCapacity, r.longestHistory);
    std::printf("  %s  resident memory growth after warm-up under %lld kB (%+lld kB)\n",
                verdict(memoryOk), static_cast<long long>(AllowedGrowthKb),
                static_cast<long long>(growthKb));
    std::printf("  %s  GUI thread never blocked longer than %.0f ms (longest %.1f ms)\n",
                verdict(guiOk), AllowedBlockMs, r.lag.maxBusyLateMs);
    std::printf("  %s  no GUI-thread event longer than %.0f ms of CPU (longest %.1f ms)\n",
                verdict(eventOk), AllowedEventMs, r.slowestEvent.cpuMs);
    std::printf("  %s  the whole program under %.0f %% of a core after warm-up (%.1f %%)\n",
                verdict(cpuOk), AllowedCpuPercent, r.processCpuPercent);
    // The program passes only when all six goals pass; the exit code follows this verdict.
    const bool pass = complete && historyOk && memoryOk && guiOk && eventOk && cpuOk;
    std::printf("%s\n", verdict(pass));
    return pass ? 0 : 1;
}
