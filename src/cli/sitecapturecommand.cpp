// tm8215c-cli site capture: a site file of what the meters on a line hold now,
// so that a working board becomes the template of the next.
#include "sitecommands.h"

#include "commandsupport.h"
#include "meter/meterscan.h"
#include "meter/metersession.h"
#include "meter/sitesurvey.h"
#include "meter/sitewriter.h"
#include "meterlink.h"
#include "modbus/modbusrtuclient.h"
#include "terminal/exitcode.h"
#include "terminal/interruptwatch.h"
#include "terminal/portlocation.h"
#include "terminal/terminal.h"
#include "texts/languagestate.h"

#include <QEventLoop>

#include <algorithm>
#include <functional>

namespace {

// "2-9, 12": the addresses, ascending, runs as ranges.
QString addressRanges(QVector<int> addresses)
{
    // addresses is a copy, so sorting it leaves the caller's order alone. For example, {12, 3, 2,
    // 4} gives "2-4, 12".
    std::sort(addresses.begin(), addresses.end());
    QStringList parts;
    for (int i = 0; i < addresses.size();) {
        int j = i;
        // j moves on while the next address is exactly one more, so each run ends at j.
        while (j + 1 < addresses.size() && addresses.at(j + 1) == addresses.at(j) + 1)
            ++j;
        parts << (j == i ? QString::number(addresses.at(i))
                         : QStringLiteral("%1-%2").arg(addresses.at(i)).arg(addresses.at(j)));
        i = j + 1;
    }
    return parts.join(QStringLiteral(", "));
}

// Runs an operation with finished(...) and cancel() to its end; Ctrl-C cancels it.
template <typename Operation>
void runToEnd(Operation &operation, const std::function<void()> &start)
{
    // Blocks until the operation emits finished. Ctrl-C calls cancel, and the loop ends only when
    // finished follows.
    QEventLoop loop;
    InterruptWatch interrupt;
    QObject::connect(&operation, &Operation::finished, &loop, &QEventLoop::quit);
    // Both connections are made before start, so no signal emitted after start is missed.
    QObject::connect(&interrupt, &InterruptWatch::interrupted, &operation, &Operation::cancel);
    start();
    loop.exec();
}

} // namespace

// First scans --addresses to find which meters answer, then reads each found meter's settings. It
// prints a site file of the fully read meters, and reports every address left out on stderr.
int runSiteCapture(const QStringList &arguments)
{
    QCommandLineParser parser;
    addCommonOptions(parser);
    addSweepAddressesOption(parser, QStringLiteral("addresses to capture"));
    parser.addOption({QStringLiteral("name"),
                      QStringLiteral("the site's name (default: the port's)"),
                      QStringLiteral("NAME")});
    const int parsed = parseArguments(
        parser,
        QStringLiteral(
            "Prints on stdout a site file of what the meters on one line hold now: each "
            "address of --addresses that answers (found as scan finds meters, --address is not "
            "used) with its ratios, alarm, energy control and identity, as site check and "
            "apply read them back. Addresses that do not answer are left out, with one line on "
            "stderr."),
        arguments);
    if (parsed >= 0)
        return parsed;

    CommonOptions options;
    QString error;
    QVector<int> addresses;
    if (!readCommonOptions(parser, options, error) ||
        !readSweepAddressesOption(parser, addresses, error)) {
        printError(error);
        return ExitUsage;
    }
    MeterLink *link = nullptr;
    const int opened = openLink(parser, options, link);
    if (opened >= 0)
        return finish(link, opened);

    // Which addresses answer, with the short wait of a sweep; then what each
    // of them holds, with the line's own timeouts.
    const bool gateway = link->client()->isNetworkLink();
    // The filter accepts every address that answers.
    MeterScan scan(link->client(), [](int, QString &) { return true; });
    if (isStandardErrorTerminal())
        QObject::connect(&scan, &MeterScan::progress, &showScanProgress);
    runToEnd(scan,
             [&] { scan.start(addresses, {gateway ? 0 : options.baud}, 0, options.timeoutMs); });
    if (isStandardErrorTerminal())
        clearProgressLine();

    SiteLine line;
    line.port = serialPortLocation(options.port);
    line.baud = options.baud;
    // Starts as every requested address and loses each one the scan found.
    QVector<int> silent = addresses;
    for (const FoundMeter &found : scan.found()) {
        SiteMeter meter;
        meter.address = found.address;
        line.meters << meter;
        silent.removeAll(found.address);
    }
    if (silent.size() == 1)
        printError(translateText("地址 %1 无应答，未写入站点文件").arg(silent.first()));
    else if (!silent.isEmpty())
        printError(translateText("地址 %1 均无应答，未写入站点文件").arg(addressRanges(silent)));

    SiteSurvey survey(link->session());
    // Only the settings are wanted, so measurements are not read.
    survey.setReadsMeasurements(false);
    // The survey runs only when the scan found at least one meter.
    if (!line.meters.isEmpty())
        runToEnd(survey, [&] { survey.start(line); });
    // The list is rebuilt from the survey results, keeping only meters that answered in full.
    line.meters.clear();
    QList<int> codes;
    for (const MeterSurvey &read : survey.results()) {
        if (read.state == MeterSurvey::Answered) {
            line.meters << meterAsHeld(read.meter.address, read.held);
            continue;
        }
        printError(translateText("地址 %1 未读全，未写入站点文件：%2")
                       .arg(read.meter.address)
                       .arg(read.error));
        // Failure codes are used only when no meter is captured; the first one becomes the exit
        // code.
        if (read.failure)
            codes << MeterLink::failure(*read.failure).exitCode;
    }
    if (line.meters.isEmpty()) {
        printError(translateText("没有仪表应答"));
        return finish(link, codes.isEmpty() ? ExitNoAnswer : codes.first());
    }
    Site site;
    // Without --name, the site is named after line.port, the located serial port.
    site.name =
        parser.isSet(QStringLiteral("name")) ? parser.value(QStringLiteral("name")) : line.port;
    site.lines << line;
    standardOutput() << siteFileText(site);
    return finish(link, ExitDone);
}
