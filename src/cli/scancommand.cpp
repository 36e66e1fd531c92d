// tm8215c-cli scan: finds every meter on a line, trying each address at each
// baud rate, with a short per-address wait so a whole sweep stays quick.
#include "commands.h"

#include "commandsupport.h"
#include "meter/meterscan.h"
#include "meterlink.h"
#include "modbus/linkaddress.h"
#include "modbus/modbusrtuclient.h"
#include "terminal/argumentparsing.h"
#include "terminal/exitcode.h"
#include "terminal/interruptwatch.h"
#include "terminal/jsontext.h"
#include "terminal/terminal.h"
#include "terminal/texttable.h"
#include "texts/languagestate.h"

#include <QEventLoop>

namespace {

// A meter found through a gateway has no baud rate of ours.
QString baudText(int baud)
{
    // Gives "-" for baud 0.
    return baud > 0 ? QString::number(baud) : QStringLiteral("-");
}

// JSON is one array in which each meter has its address, a baud only when above 0, and model and
// versions only when identified. The table gives one row per meter, with "?" for each identity
// field that was not read.
QString output(const QList<FoundMeter> &found, OutputFormat format)
{
    const auto orUnknown = [](bool identified, const QString &text) {
        return identified ? text : QStringLiteral("?");
    };
    if (format == OutputFormat::Json) {
        QList<JsonText> items;
        for (const FoundMeter &m : found) {
            JsonText item;
            item.number(QStringLiteral("address"), m.address);
            if (m.baud > 0)
                item.number(QStringLiteral("baud"), m.baud);
            if (m.identified)
                item.string(QStringLiteral("model"), m.identity.model)
                    .string(QStringLiteral("software"), m.identity.software)
                    .string(QStringLiteral("hardware"), m.identity.hardware)
                    .string(QStringLiteral("protocol"), m.identity.protocol);
            items << item;
        }
        return JsonText::arrayText(items) + QLatin1Char('\n');
    }
    TextTable table;
    table.addRow({translateText("地址"), translateText("波特率"), translateText("型号"),
                  translateText("软件版本"), translateText("硬件版本"), translateText("规约版本")});
    for (const FoundMeter &m : found)
        table.addRow({QString::number(m.address), baudText(m.baud),
                      orUnknown(m.identified, m.identity.model),
                      orUnknown(m.identified, m.identity.software),
                      orUnknown(m.identified, m.identity.hardware),
                      orUnknown(m.identified, m.identity.protocol)});
    return table.text(QString());
}

} // namespace

// Validates the sweep options and opens the link at the first baud rate. MeterScan then runs
// inside one event loop, which reopens the line whenever a rate changes. The meters found are
// printed even when a reopen fails or Ctrl-C cancels the sweep.
int runScan(const QStringList &arguments)
{
    QCommandLineParser parser;
    addCommonOptions(parser);
    addSweepAddressesOption(parser, QStringLiteral("addresses to try"));
    parser.addOption({QStringLiteral("bauds"),
                      QStringLiteral("baud rates to try, e.g. 9600,19200 (default 9600)"),
                      QStringLiteral("LIST"), QStringLiteral("9600")});
    parser.addOption({QStringLiteral("probe-timeout-ms"),
                      QStringLiteral("wait per address, 1-60000 ms (default: the answer's wire "
                                     "time plus 50 ms; 1000 ms through a gateway, which answers "
                                     "for an absent meter only after its own serial timeout)"),
                      QStringLiteral("MS")});
    const QStringList formats = {QStringLiteral("table"), QStringLiteral("json")};
    addFormatOption(parser, formats);
    const int parsed = parseArguments(
        parser,
        QStringLiteral("Finds the meters on a line: every address of --addresses at every baud "
                       "rate of --bauds (--address and --baud are not used; through a gateway "
                       "only the addresses are tried, at the gateway's own speed). Each meter "
                       "found is "
                       "listed with its identification."),
        arguments);
    if (parsed >= 0)
        return parsed;

    CommonOptions options;
    QString error;
    OutputFormat format = OutputFormat::Table;
    QVector<int> addresses;
    QVector<int> bauds;
    qint64 probeMs = 0;
    if (!readCommonOptions(parser, options, error) ||
        !readFormatOption(parser, formats, format, error) ||
        !readSweepAddressesOption(parser, addresses, error)) {
        printError(error);
        return ExitUsage;
    }
    // The list must hold distinct rates from 1200 to 921600.
    if (!parseBaudList(parser.value(QStringLiteral("bauds")), bauds)) {
        printError(invalidValueText(QStringLiteral("--bauds"),
                                    parser.value(QStringLiteral("bauds")),
                                    translateText("应为 1200 到 921600 之间不重复的波特率")));
        return ExitUsage;
    }
    // An absent option leaves probeMs at 0 for scan.start.
    if (parser.isSet(QStringLiteral("probe-timeout-ms")) &&
        !parseInteger(parser.value(QStringLiteral("probe-timeout-ms")), 1, 60000, probeMs)) {
        printError(invalidValueText(QStringLiteral("--probe-timeout-ms"),
                                    parser.value(QStringLiteral("probe-timeout-ms")),
                                    translateText("应为 1 到 60000 之间的毫秒数")));
        return ExitUsage;
    }

    // A gateway's RS-485 line runs at the speed set in the gateway.
    if (isNetworkLinkText(options.port)) {
        // A given --bauds is only warned about here, not refused.
        if (parser.isSet(QStringLiteral("bauds")))
            printError(translateText("经网关查找时不使用 --bauds"));
        // One pass with baud 0, which the table and JSON show as no rate of ours.
        bauds = {0};
    }
    // The link opens at the first rate, so the first pass needs no reopen.
    options.baud = bauds.first();
    MeterLink *link = nullptr;
    const int opened = openLink(parser, options, link);
    if (opened >= 0)
        return finish(link, opened);

    InterruptWatch interrupt;
    const bool progress = isStandardErrorTerminal();
    const auto clearProgress = [progress] {
        if (progress)
            clearProgressLine();
    };
    // A gateway's connection serves the one pass as it stands.
    int openBaud = link->client()->isNetworkLink() ? 0 : options.baud;
    // Holds the exit code of the last reopen; anything other than ExitDone means the sweep stopped
    // on a line failure.
    int lineExit = ExitDone;
    // Called for a baud rate before its pass. If the line already runs at that rate it returns
    // true at once; otherwise it reopens the link and reports whether that worked. With
    // 9600,19200, only the switch to 19200 reopens.
    MeterScan scan(link->client(), [&](int baud, QString &message) {
        if (baud == openBaud)
            return true;
        lineExit = link->open(baud, message);
        openBaud = baud;
        return lineExit == ExitDone;
    });
    // Progress goes only to a terminal stderr, which is cleared before the results are printed.
    if (progress)
        QObject::connect(&scan, &MeterScan::progress, &showScanProgress);
    // Cancelling still ends in finished, so the loop quits and what was found so far gets printed.
    QObject::connect(&interrupt, &InterruptWatch::interrupted, &scan, &MeterScan::cancel);
    QEventLoop loop;
    // The message is only printed when a reopen failed.
    QObject::connect(&scan, &MeterScan::finished, &loop, [&](bool, const QString &message) {
        error = message;
        loop.quit();
    });
    scan.start(addresses, bauds, int(probeMs), options.timeoutMs);
    loop.exec();
    const QList<FoundMeter> &found = scan.found();
    // A failed reopen prints the meters found at earlier rates, then the port and error, and exits
    // with the link's code.
    if (lineExit != ExitDone) {
        // What the earlier rates found is still true of the line.
        clearProgress();
        standardOutput() << output(found, format);
        printError(QStringLiteral("%1: %2").arg(options.port, error));
        return finish(link, lineExit);
    }
    clearProgress();
    standardOutput() << output(found, format);
    // An empty sweep is reported on stderr and exits with ExitNoAnswer.
    if (found.isEmpty())
        printError(translateText("没有仪表应答"));
    return finish(link, found.isEmpty() ? ExitNoAnswer : ExitDone);
}
