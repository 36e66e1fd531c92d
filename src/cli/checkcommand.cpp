// tm8215c-cli check: the commissioning check of one meter's wiring from its
// ratios and one or more measurement cycles; exit 6 when it finds a fault.
#include "commands.h"

#include "commandsupport.h"
#include "meteroperations.h"
#include "terminal/argumentparsing.h"
#include "terminal/checkreport.h"
#include "terminal/exitcode.h"
#include "texts/languagestate.h"

#include <QEventLoop>
#include <QTimer>

#include <cmath>

namespace {

// Upper bound for --cycles; the error text in readCheckOptions states the range 1 to 1000, so the
// two must change together.
constexpr qint64 MaximumCycles = 1000;

// Check options after parsing; pauseMs is the --interval converted to milliseconds.
struct CheckSettings
{
    OutputFormat format = OutputFormat::Table;
    int cycles = 1;
    int pauseMs = 1000;
    CheckThresholds thresholds;
};

// Lists each threshold from checkThresholdList with its default, read through the member pointer
// on a default-constructed CheckThresholds, so the help always shows the current defaults.
QString thresholdHelp()
{
    const CheckThresholds defaults;
    QStringList names;
    for (const CheckThresholdInfo &info : checkThresholdList())
        names << QStringLiteral("%1 (%2)").arg(QLatin1String(info.name)).arg(defaults.*info.member);
    return QStringLiteral("override a threshold of the check, repeatable; NAME (default) is one "
                          "of: ") +
           names.join(QStringLiteral(", "));
}

QString loadRangeHelp()
{
    return QStringLiteral("the power factors a correctly wired phase's load lies between: "
                          "two ends, each a PF followed by lag or lead, or 1 for unity, e.g. "
                          "0.5lag:1 or 0.9lag:0.8lead (default %1); each phase's angle is "
                          "judged against it")
        .arg(loadPowerFactorsText(CheckThresholds()));
}

QString loadBandHelp()
{
    return QStringLiteral("the power factors one phase's own load may lie between when the "
                          "phases carry different loads, written as --load-pf (default %1); "
                          "readings that every CT as wired explains with each phase's load "
                          "inside it name no CT")
        .arg(loadBandText(CheckThresholds()));
}

// Stops at the first bad option with error set. Thresholds, --load-pf and --load-band are applied
// first, and checkThresholdsProblem then judges the combined result, so values that only conflict
// with each other are still rejected. The format option is read last.
bool readCheckOptions(const QCommandLineParser &parser, CheckSettings &s, QString &error)
{
    // Builds the message from the option's name and its raw value, and returns false so each
    // caller can return it directly.
    const auto bad = [&](const char *option, const QString &expected) {
        const QString name = QLatin1String(option);
        error = invalidValueText(QStringLiteral("--") + name, parser.value(name), expected);
        return false;
    };
    qint64 cycles = 0;
    if (!parseInteger(parser.value(QStringLiteral("cycles")), 1, MaximumCycles, cycles))
        return bad("cycles", translateText("应为 1 到 1000 之间的整数"));
    s.cycles = int(cycles);
    double interval = 0;
    if (!parseSeconds(parser.value(QStringLiteral("interval")), 0, 86400, interval))
        return bad("interval", translateText("应为 0 到 86400 之间的秒数"));
    // Seconds to whole milliseconds, rounded down. The 1e-6 keeps a product that lands just under
    // a whole number from losing a millisecond. The 86400 s upper limit gives 86400000 ms, which
    // still fits in an int.
    s.pauseMs = int(std::floor(interval * 1000.0 + 1e-6));
    // Each --threshold NAME=VALUE is applied in command-line order; the first one that fails ends
    // the parse with its error.
    for (const QString &assignment : parser.values(QStringLiteral("threshold")))
        if (!setCheckThreshold(s.thresholds, assignment, error))
            return false;
    if (parser.isSet(QStringLiteral("load-pf")) &&
        !setLoadPowerFactors(s.thresholds, parser.value(QStringLiteral("load-pf")), error))
        return false;
    if (parser.isSet(QStringLiteral("load-band")) &&
        !setLoadBand(s.thresholds, parser.value(QStringLiteral("load-band")), error))
        return false;
    error = checkThresholdsProblem(s.thresholds);
    if (!error.isEmpty())
        return false;
    return readFormatOption(parser, {QStringLiteral("table"), QStringLiteral("json")}, s.format,
                            error);
}

// Waits inside a local event loop rather than blocking the thread, so Qt events keep being handled
// during the pause.
void pause(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int runCheck(const QStringList &arguments)
{
    QCommandLineParser parser;
    addCommonOptions(parser);
    parser.addOptions({
        {QStringLiteral("cycles"),
         QStringLiteral("judge N measurement cycles and report only what holds in all of them "
                        "(default 1)"),
         QStringLiteral("N"), QStringLiteral("1")},
        {QStringLiteral("interval"),
         QStringLiteral("seconds between two cycles, 0 allowed (default 1)"), QStringLiteral("S"),
         QStringLiteral("1")},
        {QStringLiteral("threshold"), thresholdHelp(), QStringLiteral("NAME=VALUE")},
        {QStringLiteral("load-pf"), loadRangeHelp(), QStringLiteral("FROM:TO")},
        {QStringLiteral("load-band"), loadBandHelp(), QStringLiteral("FROM:TO")},
    });
    addFormatOption(parser, {QStringLiteral("table"), QStringLiteral("json")});
    // A non-negative result means the command ends here with that exit code; a negative result
    // means go on.
    const int parsed = parseArguments(
        parser,
        QStringLiteral("Checks a meter's wiring: reads its ratios and measurements and reports "
                       "missing or reversed voltages, reversed or exchanged CTs (by each phase's "
                       "power angle against the load range), unbalance, "
                       "inconsistent values and the frequency. Exit code 6 when a fault is "
                       "found."),
        arguments);
    if (parsed >= 0)
        return parsed;

    // Every argument is checked before the port is opened.
    CommonOptions options;
    CheckSettings settings;
    QString error;
    if (!readCommonOptions(parser, options, error) || !readCheckOptions(parser, settings, error)) {
        printError(error);
        return ExitUsage;
    }

    MeterLink *link = nullptr;
    // As with parsing, a non-negative result is the exit code to end with, passed through finish.
    const int opened = openLink(parser, options, link);
    if (opened >= 0)
        return finish(link, opened);

    const quint8 address = quint8(options.address);
    CheckReport report;
    report.address = options.address;
    report.cycles = settings.cycles;
    // Ratios are read once. A failed read leaves r not ExitDone, so the loop runs no cycles and
    // the error is printed below.
    OperationResult r = readRatios(*link, address, report.ratios);
    QList<QList<CheckFinding>> judged;
    for (int cycle = 0; r.exitCode == ExitDone && cycle < settings.cycles; ++cycle) {
        // There is no pause before the first cycle, and with --interval 0 the cycles run back to
        // back.
        if (cycle > 0 && settings.pauseMs > 0)
            pause(settings.pauseMs);
        MeasurementMap values;
        r = readMeasurements(*link, address, values);
        if (r.exitCode == ExitDone)
            judged << checkWiring(values, report.ratios, settings.thresholds);
    }
    // A failed read in any cycle discards the cycles already judged and prints no report.
    if (r.exitCode != ExitDone) {
        printError(r.message);
        return finish(link, r.exitCode);
    }
    report.time = QDateTime::currentDateTime();
    // The per-cycle findings are reduced to those that hold in every cycle, which is what --cycles
    // promises.
    report.findings = persistentFindings(judged);
    standardOutput() << (settings.format == OutputFormat::Json ? checkReportJson(report)
                                                               : checkReportTable(report));
    // Only the findings that persisted decide the exit code, ExitCheckFault or ExitDone.
    return finish(link, hasFault(report.findings) ? ExitCheckFault : ExitDone);
}
