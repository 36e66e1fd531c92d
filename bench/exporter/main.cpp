// bench_exporter: scrape latency, CPU and memory of the real tm8215c-exporter
// polling three simulated RS-485 lines of ten meters each at 9600 baud.
//
// usage: bench_exporter [--intervals 5,0] [--quiet-seconds 30] [--paced-seconds 120]
//                       [--scrapes 10000] [--per-connection-scrapes 1000] [--wire-baud 9600]
//                       [--stalled 1000] [--stalled-scrapes 20] [--compare PROGRAM]
//                       [--stalled-only] [--mqtt-interval 5] [--mqtt-seconds 30] [--mqtt-turns 3]
//                       [--stalled-only] [--api-requests 1000] [--page-seconds 60]
//                       [--gateway-meters 30] [--gateway-seconds 20] [--gateway-turns 2]
// --intervals "" --stalled 0 leaves the scrape runs out and measures
// /api/meters and the status page alone.
#include "apirun.h"
#include "benchstats.h"
#include "exporterrun.h"
#include "gatewayrun.h"
#include "metersim.h"
#include "mqttrun.h"
#include "stalledrun.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

// 3 lines of 10 meters give the 30 meters that every run expects up.
constexpr int Lines = 3;
constexpr int MetersPerLine = 10;
// Used both as the default --wire-baud and as the baud in every --line value, even when
// --wire-baud differs.
constexpr int Baud = 9600;

} // namespace

int main(int argc, char *argv[])
{
    // Required before QCommandLineParser can process the arguments.
    QCoreApplication app(argc, argv);
    // Figures appear as each phase ends, also when the output goes to a file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QCommandLineParser parser;
    parser.addHelpOption();
    // Every default is a string and is parsed and clamped below, so a value that is not a number
    // reads as 0.
    parser.addOptions({
        {QStringLiteral("intervals"),
         QStringLiteral("the exporter's --interval for each run, in seconds (default 5,0: as a "
                        "fleet runs, and polling flat out)"),
         QStringLiteral("LIST"), QStringLiteral("5,0")},
        {QStringLiteral("quiet-seconds"), QStringLiteral("polling alone, without scrapes (30)"),
         QStringLiteral("S"), QStringLiteral("30")},
        {QStringLiteral("paced-seconds"), QStringLiteral("one scrape a second for S s (120)"),
         QStringLiteral("S"), QStringLiteral("120")},
        {QStringLiteral("scrapes"),
         QStringLiteral("scrapes in all; the resident size after them is compared with the one "
                        "after 100 (10000)"),
         QStringLiteral("N"), QStringLiteral("10000")},
        {QStringLiteral("wire-baud"),
         QStringLiteral("the simulators' --wire-baud; 0 leaves it out, so that each answer "
                        "arrives in one piece (default 9600)"),
         QStringLiteral("N"), QString::number(Baud)},
        {QStringLiteral("per-connection-scrapes"),
         QStringLiteral("back-to-back scrapes on a new connection each (1000)"),
         QStringLiteral("N"), QStringLiteral("1000")},
        {QStringLiteral("stalled"),
         QStringLiteral("connections from 127.0.0.2 that send half a request and wait, while "
                        "127.0.0.1 scrapes; 0 leaves the phase out (1000)"),
         QStringLiteral("N"), QStringLiteral("1000")},
        {QStringLiteral("stalled-scrapes"),
         QStringLiteral("scrapes beside the stalled connections (20)"), QStringLiteral("N"),
         QStringLiteral("20")},
        {QStringLiteral("compare"),
         QStringLiteral("another build of tm8215c-exporter (an earlier version) measured "
                        "beside the stalled connections in the same run"),
         QStringLiteral("PROGRAM")},
        {QStringLiteral("stalled-only"),
         QStringLiteral("only the phase beside the stalled connections")},
        {QStringLiteral("mqtt-interval"),
         QStringLiteral("the --interval of the MQTT comparison, in seconds (5)"),
         QStringLiteral("S"), QStringLiteral("5")},
        {QStringLiteral("mqtt-seconds"),
         QStringLiteral("polling alone per turn of the MQTT comparison; 0 leaves it out (30)"),
         QStringLiteral("S"), QStringLiteral("30")},
        {QStringLiteral("mqtt-turns"),
         QStringLiteral("turns without and with MQTT, alternating (3)"), QStringLiteral("N"),
         QStringLiteral("3")},
        {QStringLiteral("api-requests"),
         QStringLiteral("requests of /api/meters, each followed by one of /metrics (1000; 0 "
                        "leaves the API and the page out)"),
         QStringLiteral("N"), QStringLiteral("1000")},
        {QStringLiteral("page-seconds"),
         QStringLiteral("how long chromium shows each page for the page's cost (60; 0: none)"),
         QStringLiteral("S"), QStringLiteral("60")},
        {QStringLiteral("gateway-meters"),
         QStringLiteral("meters behind one Modbus TCP gateway, polled at --interval 1 through "
                        "it and on their serial line in turns (30)"),
         QStringLiteral("N"), QStringLiteral("30")},
        {QStringLiteral("gateway-seconds"),
         QStringLiteral("polling alone per turn of the gateway comparison; 0 leaves it out (20)"),
         QStringLiteral("S"), QStringLiteral("20")},
        {QStringLiteral("gateway-turns"),
         QStringLiteral("turns on the serial line and through the gateway, alternating (2)"),
         QStringLiteral("N"), QStringLiteral("2")},
    });
    // Handles --help and unknown options, exiting in those cases.
    parser.process(app);

    // Holds the simulators' links and the exporters' stderr files, and is removed with its
    // contents when main returns.
    QTemporaryDir work;
    if (!work.isValid()) {
        std::fprintf(stderr, "no temporary directory\n");
        return 1;
    }
    ExporterBenchSettings settings;
    settings.exporterPath = QStringLiteral(TM8215C_EXPORTER_PATH);
    settings.workDir = work.path();
    settings.meters = Lines * MetersPerLine;
    // Floors keep each phase meaningful: at least 1 s quiet, at least 2 s paced, and more scrapes
    // than earlyScrapes, so --scrapes 50 becomes 101.
    settings.quietSeconds = qMax(1.0, parser.value(QStringLiteral("quiet-seconds")).toDouble());
    settings.pacedSeconds = qMax(2.0, parser.value(QStringLiteral("paced-seconds")).toDouble());
    settings.totalScrapes =
        qMax(settings.earlyScrapes + 1, parser.value(QStringLiteral("scrapes")).toInt());
    // At least one scrape on per-scrape connections.
    settings.perScrapeConnections =
        qMax(1, parser.value(QStringLiteral("per-connection-scrapes")).toInt());

    // 0, or a value that is not a number, leaves --wire-baud off each simulator.
    const int wireBaud = parser.value(QStringLiteral("wire-baud")).toInt();
    // Addresses 1 to 10, joined as 1,2,…,10, the same on every line.
    QStringList addresses;
    for (int a = 1; a <= MetersPerLine; ++a)
        addresses << QString::number(a);
    const QString addressList = addresses.join(QLatin1Char(','));
    std::vector<std::unique_ptr<MeterSim>> sims;
    // Each simulator gets its own link, line1 to line3, in the temporary directory, and the
    // exporter's matching --line is path:9600:1,…,10.
    for (int i = 1; i <= Lines; ++i) {
        const QString link = QDir(work.path()).filePath(QStringLiteral("line%1").arg(i));
        QStringList simArguments{QStringLiteral("--address"), addressList, QStringLiteral("--link"),
                                 link};
        if (wireBaud > 0)
            simArguments << QStringLiteral("--wire-baud") << QString::number(wireBaud);
        sims.push_back(std::make_unique<MeterSim>(simArguments));
        // A simulator that fails to start ends the bench with 1; the ones already started are
        // released with the vector.
        if (!sims.back()->start()) {
            std::fprintf(stderr, "simulator %d: %s\n", i, qPrintable(sims.back()->lastError()));
            return 1;
        }
        settings.lines << QStringLiteral("%1:%2:%3").arg(link).arg(Baud).arg(addressList);
    }

    // The header names the machine's core count because figures from a shared machine depend on
    // its load.
    std::printf("bench_exporter: %s on %d lines x %d meters of tm8215c-sim %s--address %s (live "
                "values), on a shared %d-core machine\n",
                qPrintable(settings.exporterPath), Lines, MetersPerLine,
                wireBaud > 0 ? qPrintable(QStringLiteral("--wire-baud %1 ").arg(wireBaud))
                             : "(no --wire-baud: answers in one piece) ",
                qPrintable(addressList), QThread::idealThreadCount());
    std::printf("latency: from the request's first byte (or the connect) to the answer's last, "
                "over a blocking loopback socket\n");
    printLoad("at the start");
    // At least one scrape runs beside the stalled connections.
    StalledSettings stalled;
    stalled.connections = parser.value(QStringLiteral("stalled")).toInt();
    stalled.scrapes = qMax(1, parser.value(QStringLiteral("stalled-scrapes")).toInt());
    if (stalled.connections > 0) {
        // Leaves room for one descriptor per stalled connection plus 256 more.
        raiseDescriptorLimit(stalled.connections + 256);
        // With --compare, the other build is measured first, then this build, under the same
        // settings.
        if (parser.isSet(QStringLiteral("compare")))
            runStalled(settings, stalled, parser.value(QStringLiteral("compare")), "compared");
        runStalled(settings, stalled, settings.exporterPath, "this build");
    }
    // Empty parts are skipped, so --intervals "" gives no runs and the default 5,0 gives one run
    // at 5 s and one at 0. Failed runs do not stop the later phases.
    if (!parser.isSet(QStringLiteral("stalled-only")))
        for (const QString &interval :
             parser.value(QStringLiteral("intervals")).split(QLatin1Char(','), Qt::SkipEmptyParts))
            runAtInterval(settings, interval.toDouble());
    // The MQTT turns are left out by --mqtt-seconds 0 or --stalled-only, and at least one turn
    // runs.
    const double mqttSeconds = parser.value(QStringLiteral("mqtt-seconds")).toDouble();
    if (!parser.isSet(QStringLiteral("stalled-only")) && mqttSeconds > 0)
        runMqttComparison(settings, parser.value(QStringLiteral("mqtt-interval")).toDouble(),
                          mqttSeconds, qMax(1, parser.value(QStringLiteral("mqtt-turns")).toInt()));
    // --api-requests 0 leaves out both the API figures and the page.
    const int apiRequests = parser.value(QStringLiteral("api-requests")).toInt();
    if (apiRequests > 0 && !parser.isSet(QStringLiteral("stalled-only")))
        runApiFigures(settings, apiRequests,
                      parser.value(QStringLiteral("page-seconds")).toDouble());
    // Gateway meters are clamped to 1–247, the range of Modbus unit addresses, and are always
    // polled at --interval 1 whatever --intervals says.
    const double gatewaySeconds = parser.value(QStringLiteral("gateway-seconds")).toDouble();
    if (gatewaySeconds > 0 && !parser.isSet(QStringLiteral("stalled-only")))
        runGatewayComparison(
            settings, qBound(1, parser.value(QStringLiteral("gateway-meters")).toInt(), 247), 1,
            gatewaySeconds, qMax(1, parser.value(QStringLiteral("gateway-turns")).toInt()));
    // The exit status is 0 once the simulators are up, whatever the phases reported.
    printLoad("at the end");
    return 0;
}
