// tm8215c-cli poll: polls one meter or several in rounds with the window's
// cycle (and, when asked, the energy block), without its 100-sample limit, logging to CSV as it
// goes and to a workbook at the end, until a count, a duration or Ctrl-C.
#include "commands.h"

#include "commandsupport.h"
#include "csvsink.h"
#include "export/historyworkbook.h"
#include "meter/metersession.h"
#include "meter/samplehistory.h"
#include "meterlink.h"
#include "pollrounds.h"
#include "registermap/measuredquantity.h"
#include "rundeadline.h"
#include "terminal/argumentparsing.h"
#include "terminal/exitcode.h"
#include "terminal/interruptwatch.h"
#include "terminal/jsontext.h"
#include "terminal/readresults.h"
#include "texts/languagestate.h"
#include "texts/translationcatalogue.h"

#include <QElapsedTimer>
#include <QEventLoop>

#include <cmath>

namespace {

// The quantities a sample line shows; the CSV and JSON carry all 29.
const QPair<QuantityKind, Phase> lineQuantities[] = {{QuantityKind::PhaseVoltage, Phase::A},
                                                     {QuantityKind::PhaseVoltage, Phase::B},
                                                     {QuantityKind::PhaseVoltage, Phase::C},
                                                     {QuantityKind::Current, Phase::A},
                                                     {QuantityKind::Current, Phase::B},
                                                     {QuantityKind::Current, Phase::C},
                                                     {QuantityKind::ActivePower, Phase::Aggregate},
                                                     {QuantityKind::PowerFactor, Phase::Aggregate},
                                                     {QuantityKind::Frequency, Phase::None}};

// Builds one stdout line for a sample. JSON gets every measurement of the cycle and, with energy,
// an "energy" object. The table line gets the timestamp, the address and the nine quantities of
// lineQuantities, each as a translated label and a formatted value, plus total active energy in
// kWh. Fields are joined by two spaces.
QString sampleLine(const MeterSample &sample, OutputFormat format, bool withEnergy)
{
    if (format == OutputFormat::Json) {
        JsonText json;
        json.string(QStringLiteral("time"), isoTimestamp(sample.time))
            .number(QStringLiteral("address"), sample.address)
            .object(QStringLiteral("measurements"),
                    quantitiesJson(cycleQuantities(), sample.values));
        if (withEnergy)
            json.object(QStringLiteral("energy"),
                        quantitiesJson(energyQuantities(), sample.values));
        return json.text(-1);
    }
    QStringList parts{isoTimestamp(sample.time),
                      translateText("地址") + QLatin1Char(' ') + QString::number(sample.address)};
    for (const auto &kp : lineQuantities) {
        // The pointer is used without a check, so each pair in lineQuantities must name a quantity
        // that findQuantity knows.
        const MeasuredQuantity *q = findQuantity(kp.first, kp.second);
        parts << translateText(q->label) + QLatin1Char(' ') + formatQuantity(sample.values, *q);
    }
    if (withEnergy) {
        // The lookup goes by label text, so this string must match a quantity's label exactly.
        const MeasuredQuantity *total = findQuantity(QStringLiteral("Total Active Energy"));
        parts << translateText(total->label) + QLatin1Char(' ') +
                     formatQuantity(sample.values, *total) + QStringLiteral(" kWh");
    }
    return parts.join(QStringLiteral("  "));
}

// The poll options after validation; a field keeps its default when its option is absent.
struct PollSettings
{
    // Either the parsed --addresses list or the single --address of the common options.
    QVector<int> addresses;
    int periodMs = 1000;  // from the start of one round to the start of the next
    qint64 count = 0;     // 0: no limit
    double durationS = 0; // 0: no limit
    QString csvPath;
    QString xlsxPath;
    bool quiet = false;
    bool withEnergy = false;
    OutputFormat format = OutputFormat::Table;
};

// Fills s from the parser, option by option. It stops at the first invalid value with error set
// and returns false. The format is checked last, and its own result is returned.
bool readPollOptions(const QCommandLineParser &parser, const CommonOptions &options,
                     PollSettings &s, QString &error)
{
    // Builds the error from the option name, the raw value given and the expected range, and
    // returns false so each check can return it directly.
    const auto bad = [&](const char *option, const QString &expected) {
        const QString name = QLatin1String(option);
        error = invalidValueText(QStringLiteral("--") + name, parser.value(name), expected);
        return false;
    };
    if (parser.isSet(QStringLiteral("addresses"))) {
        QVector<int> addresses;
        if (!parseAddressList(parser.value(QStringLiteral("addresses")), addresses))
            return bad("addresses", translateText("应为 1 到 247 之间不重复的地址或范围"));
        s.addresses = addresses;
    } else {
        s.addresses = {options.address};
    }
    double interval = 0;
    // The parser's default of "1" means a missing --interval still passes through here, as one
    // second.
    if (!parseSeconds(parser.value(QStringLiteral("interval")), 0, 86400, interval))
        return bad("interval", translateText("应为 0 到 86400 之间的秒数"));
    // The small epsilon keeps a product that lands a hair below a whole millisecond from flooring
    // one too low. The upper bound of 86400 s gives 86,400,000 ms, which fits an int.
    s.periodMs = int(std::floor(interval * 1000.0 + 1e-6));
    // Only a given --count is checked (1 to 10^12); otherwise it stays 0, meaning no limit.
    if (parser.isSet(QStringLiteral("count")) &&
        !parseInteger(parser.value(QStringLiteral("count")), 1, 1000000000000LL, s.count))
        return bad("count", translateText("应为正整数"));
    // The upper bound is a year in seconds; RunDeadline waits for it in hourly steps.
    if (parser.isSet(QStringLiteral("duration")) &&
        (!parseSeconds(parser.value(QStringLiteral("duration")), 0.001, 31536000, s.durationS)))
        return bad("duration", translateText("应为 0.001 到 31536000 之间的秒数"));
    // An empty path means that file is not written.
    s.csvPath = parser.value(QStringLiteral("csv"));
    s.xlsxPath = parser.value(QStringLiteral("xlsx"));
    s.quiet = parser.isSet(QStringLiteral("quiet"));
    s.withEnergy = parser.isSet(QStringLiteral("with-energy"));
    return readFormatOption(parser, {QStringLiteral("table"), QStringLiteral("json")}, s.format,
                            error);
}

} // namespace

// Validates every option and opens the CSV before touching the port. It then runs one event loop
// in which PollRounds drives the session. Each sample is logged by the handlers below, and the
// loop ends on count, deadline, Ctrl-C or a failed CSV write. The workbook and the summary are
// written afterwards.
int runPoll(const QStringList &arguments)
{
    QCommandLineParser parser;
    addCommonOptions(parser);
    parser.addOptions({
        {QStringLiteral("addresses"),
         QStringLiteral("meters polled in turn: a range or list (default: --address)"),
         QStringLiteral("LIST")},
        {QStringLiteral("interval"),
         QStringLiteral("seconds from the start of one round over --addresses to the start of "
                        "the next, so each meter is polled once per interval; a round that "
                        "takes longer starts the next at once and counts as an overrun in the "
                        "summary; 0 polls back to back (default 1)"),
         QStringLiteral("S"), QStringLiteral("1")},
        {QStringLiteral("count"),
         QStringLiteral("stop after N samples in all, whichever meters they came from"),
         QStringLiteral("N")},
        {QStringLiteral("duration"), QStringLiteral("stop after S seconds"), QStringLiteral("S")},
        {QStringLiteral("csv"),
         QStringLiteral("append one row per sample to FILE (31 columns, ISO 8601 time; 40 with "
                        "--with-energy), each row written whole; an existing file must have the "
                        "same header, and an incomplete last row an interrupted run left in it "
                        "is dropped first"),
         QStringLiteral("FILE")},
        {QStringLiteral("xlsx"), QStringLiteral("write every sample to a workbook at the end"),
         QStringLiteral("FILE")},
        {QStringLiteral("quiet"), QStringLiteral("no line per sample on stdout")},
        {QStringLiteral("with-energy"),
         QStringLiteral("also read each meter's nine energy counters (kWh) every cycle: nine CSV "
                        "columns after the 31 (a header of their own), an \"energy\" object in "
                        "JSON, nine workbook columns; with --interval 900 a 15-minute load "
                        "profile")},
    });
    addFormatOption(parser, {QStringLiteral("table"), QStringLiteral("json")});
    // A non-negative result is an exit code to return at once, for help or a parse error.
    const int parsed = parseArguments(
        parser,
        QStringLiteral("Polls meters continuously with the window's cycle (regular block, power "
                       "factors, frequency), one round over --addresses every --interval, "
                       "skipping meters that do not answer. Ends after --count samples, after "
                       "--duration, or on Ctrl-C / SIGTERM, always with complete rows, closed "
                       "files and a summary on stderr; exit 3 when no sample came."),
        arguments);
    if (parsed >= 0)
        return parsed;

    CommonOptions options;
    PollSettings settings;
    QString error;
    // Usage errors return before the port or any file is opened.
    if (!readCommonOptions(parser, options, error) ||
        !readPollOptions(parser, options, settings, error)) {
        printError(error);
        return ExitUsage;
    }
    // Built even without --csv: isOpen() then stays false and the handler skips writing.
    CsvSink csv(settings.withEnergy);
    // Opening checks the header of an existing file; a mismatch ends the run as a usage error
    // before any meter traffic.
    if (!settings.csvPath.isEmpty() &&
        !csv.open(settings.csvPath, sampleColumnHeaders(settings.withEnergy), error)) {
        printError(error);
        return ExitUsage;
    }
    // Reports the bytes of an incomplete last row that opening removed, so a dropped partial row
    // is not silent.
    if (csv.droppedBytes() > 0)
        printError(translateText("%1 的最后一行不完整（%2 字节，上次运行中断所致），已删除")
                       .arg(settings.csvPath)
                       .arg(csv.droppedBytes()));

    MeterLink *link = nullptr;
    // A non-negative result is an exit code; finish() handles a link that may not have been
    // created.
    const int opened = openLink(parser, options, link);
    if (opened >= 0)
        return finish(link, opened);

    // Kept only for the workbook: without it memory stays flat however long
    // the run.
    SampleHistory kept;
    // These counters are captured by reference in the handlers and read for the summary after the
    // loop.
    qint64 samples = 0;
    qint64 skipped = 0;
    bool writeFailed = false;
    QEventLoop loop;
    MeterSession *session = link->session();
    // The CSV row is written first, so a write failure stops the run before that sample is kept,
    // printed or counted.
    QObject::connect(session, &MeterSession::sampleTaken, &loop, [&](const MeterSample &sample) {
        if (csv.isOpen() && !csv.write(sample)) {
            writeFailed = true;
            loop.quit();
            return;
        }
        if (!settings.xlsxPath.isEmpty())
            kept.append(sample);
        if (!settings.quiet)
            standardOutput() << sampleLine(sample, settings.format, settings.withEnergy)
                             << Qt::endl;
        // With count 0 there is no limit: the counter is already 1 after the first increment, so
        // it can never equal 0 again.
        if (++samples == settings.count)
            loop.quit();
    });
    // A meter that did not answer costs a skip count and, unless quiet, a line on stderr. Polling
    // goes on with the next address.
    QObject::connect(session, &MeterSession::addressSkipped, &loop, [&](int address) {
        ++skipped;
        if (!settings.quiet)
            standardError() << translateText("地址 %1 无响应，跳过...").arg(address) << Qt::endl;
    });
    // Interrupt, deadline, count and write failure all quit the same loop, so whichever comes
    // first ends the run.
    InterruptWatch interrupt;
    QObject::connect(&interrupt, &InterruptWatch::interrupted, &loop, &QEventLoop::quit);
    RunDeadline deadline;
    QObject::connect(&deadline, &RunDeadline::expired, &loop, &QEventLoop::quit);
    if (settings.durationS > 0)
        deadline.start(settings.durationS);

    QElapsedTimer clock;
    clock.start();
    // Created after every handler is connected, so the first cycle's signals already reach them.
    PollRounds rounds(session, settings.addresses, settings.periodMs, settings.withEnergy);
    rounds.start();
    loop.exec();
    // Polling stops before the CSV is closed, and both happen before the workbook is written from
    // the kept samples.
    rounds.stop();
    csv.close();

    // No sample at all means exit 3 (no answer). A failed CSV or workbook write overrides this
    // with the usage code. The workbook is still attempted after a CSV failure.
    int exitCode = samples == 0 ? ExitNoAnswer : ExitDone;
    if (writeFailed) {
        printError(translateText("无法写入文件 %1").arg(settings.csvPath));
        exitCode = ExitUsage;
    }
    if (!settings.xlsxPath.isEmpty() &&
        !writeHistoryWorkbook(settings.xlsxPath, kept, settings.withEnergy)) {
        printError(translateText("无法写入文件 %1").arg(settings.xlsxPath));
        exitCode = ExitUsage;
    }
    // The summary always goes to stderr: samples, skips, overrun rounds and elapsed seconds to one
    // decimal.
    standardError() << translateText("采样 %1 个，跳过 %2 次，超出周期 %3 轮，用时 %4 秒")
                           .arg(samples)
                           .arg(skipped)
                           .arg(rounds.overruns())
                           .arg(clock.elapsed() / 1000.0, 0, 'f', 1)
                    << Qt::endl;
    return finish(link, exitCode);
}
