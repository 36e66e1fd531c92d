// Turns of polling alone through the gateway and on the serial line, each in
// a fresh exporter against one simulator that serves both, so that slow
// drifts of a shared machine fall on both sides alike.
#include "gatewayrun.h"

#include "benchstats.h"
#include "exporterprocess.h"
#include "metersim.h"
#include "scrapeclient.h"

#include <QDir>

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

// Figures of one turn. share stays at -1 when the turn could not be measured, and
// runGatewayComparison stops on that value.
struct Turn
{
    // CPU seconds of the exporter divided by wall seconds, so 0.02 means 2 % of one core; above 1
    // the exporter kept more than one core busy.
    double share = -1; // of one core, all threads
    double requestsPerSecond = 0;
    // The sum of the labelled tm8215c_cycle_duration_seconds samples divided by their count; 0
    // when the body has none.
    double cycleSeconds = 0; // mean over the meters
    int up = 0;
};

// Adds the last space-separated field of each line that starts with family followed by '{', that
// is, each labelled sample of that family; an unlabelled "family value" line is not counted. For
// example, x{line="a"} 3 and x{line="b"} 4 give 7 with a count of 2, and a field that is not a
// number adds 0.
double sumOf(const QByteArray &body, const QByteArray &family, int *count = nullptr)
{
    double sum = 0;
    int n = 0;
    for (const QByteArray &line : body.split('\n'))
        if (line.startsWith(family + '{')) {
            sum += line.mid(line.lastIndexOf(' ') + 1).toDouble();
            ++n;
        }
    if (count)
        *count = n;
    return sum;
}

// Starts a fresh exporter with the given arguments and scrapes it until all meters are up. It then
// waits two seconds and measures CPU and requests over seconds of polling with no scrapes in
// between.
Turn turn(const ExporterBenchSettings &settings, const QStringList &arguments, int meters,
          double seconds, const QString &errName)
{
    Turn result;
    ExporterProcess exporter;
    QString error;
    if (!exporter.start(settings.exporterPath, arguments, QDir(settings.workDir).filePath(errName),
                        error)) {
        std::printf("%s\n", qPrintable(error));
        return result;
    }
    // One keep-alive client serves the wait loop and both measuring scrapes.
    ScrapeClient client(exporter.port(), ScrapeClient::Connection::KeepAlive);
    double scrapeSeconds = 0;
    const double started = monotonicSeconds();
    // Scrapes every 200 ms until the body shows exactly meters up or upTimeoutSeconds pass; a
    // failed scrape ends the turn with share -1.
    while (monotonicSeconds() - started < settings.upTimeoutSeconds) {
        if (!client.scrape(scrapeSeconds, error)) {
            std::printf("scrape failed: %s\n", qPrintable(error));
            return result;
        }
        if (metersUp(client.body()) == meters)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    // After a timeout the last body decides, and fewer than meters up leaves the turn unmeasured.
    if (metersUp(client.body()) < meters) {
        std::printf("not every meter came up\n");
        return result;
    }
    // Past the first cycles, which also read the ratios and the
    // identification.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    // The requests counter baseline comes from this scrape's body; the scrape's result is not
    // checked.
    client.scrape(scrapeSeconds, error);
    const double requests0 = sumOf(client.body(), "tm8215c_requests_total");
    // Both clocks are read right around the sleep, so the share covers polling alone.
    const double cpuStart = exporter.cpuSeconds();
    const double wallStart = monotonicSeconds();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double wall = monotonicSeconds() - wallStart;
    // For example, 0.4 CPU seconds over a 20 s wall gives 0.02, printed as 2.00 %.
    result.share = (exporter.cpuSeconds() - cpuStart) / wall;
    // If the closing scrape fails, the measured share is thrown away and the whole comparison
    // stops.
    if (!client.scrape(scrapeSeconds, error)) {
        result.share = -1;
        return result;
    }
    // The same wall time divides the counter's growth: from 200 to 1200 over 20 s gives 50
    // requests/s.
    result.requestsPerSecond = (sumOf(client.body(), "tm8215c_requests_total") - requests0) / wall;
    int cycles = 0;
    const double cycleSum = sumOf(client.body(), "tm8215c_cycle_duration_seconds", &cycles);
    result.cycleSeconds = cycles > 0 ? cycleSum / cycles : 0;
    result.up = metersUp(client.body());
    exporter.stop();
    return result;
}

} // namespace

// One simulator serves meters at addresses 1 to meters, both on its serial port and through its
// TCP gateway. The two kinds of turn therefore poll the same meters.
bool runGatewayComparison(const ExporterBenchSettings &settings, int meters, double intervalSeconds,
                          double secondsPerTurn, int turns)
{
    QStringList addresses;
    for (int a = 1; a <= meters; ++a)
        addresses << QString::number(a);
    const QString list = addresses.join(QLatin1Char(','));
    // The simulator's gateway address is read back through tcpUrl and its serial port through
    // portPath once it has started.
    MeterSim sim({QStringLiteral("--address"), list, QStringLiteral("--tcp"), QStringLiteral("0")});
    if (!sim.start()) {
        std::printf("\n== gateway: simulator: %s\n", qPrintable(sim.lastError()));
        return false;
    }
    const QStringList common{QStringLiteral("--interval"), QString::number(intervalSeconds)};
    // The serial form is path:115200:addresses, while the gateway form leaves the baud field
    // empty.
    const QStringList serial =
        common + QStringList{QStringLiteral("--line"),
                             QStringLiteral("%1:115200:%2").arg(sim.portPath(), list)};
    const QStringList gateway =
        common +
        QStringList{QStringLiteral("--line"), QStringLiteral("%1::%2").arg(sim.tcpUrl(), list)};
    std::printf("\n== a gateway's line: %d meters of one tm8215c-sim (live values, no "
                "--wire-baud), tm8215c-exporter --interval %g, polling alone for %.0f s a turn, "
                "%d turns each through --line %s::… and on its serial line %s:115200:…, "
                "alternating\n",
                meters, intervalSeconds, secondsPerTurn, turns, qPrintable(sim.tcpUrl()),
                qPrintable(sim.portPath()));
    std::vector<double> serialShares, gatewayShares;
    // Each turn runs the serial line first and then the gateway, each in its own exporter.
    for (int t = 0; t < turns; ++t) {
        for (const bool throughGateway : {false, true}) {
            const Turn r =
                turn(settings, throughGateway ? gateway : serial, meters, secondsPerTurn,
                     QStringLiteral("exporter-gateway-%1-%2.err").arg(throughGateway).arg(t));
            // A single failed turn abandons the comparison, including the turns already measured.
            if (r.share < 0)
                return false;
            (throughGateway ? gatewayShares : serialShares).push_back(r.share);
            std::printf("  turn %d %-14s exporter CPU %.2f %% of a core, %.1f requests/s, "
                        "cycle %.1f ms on average, %d of %d up\n",
                        t + 1, throughGateway ? "through tcp://" : "serial line", 100 * r.share,
                        r.requestsPerSecond, 1000 * r.cycleSeconds, r.up, meters);
        }
    }
    // The ratio's denominator is floored at 1e-9, so a zero serial median does not divide by zero.
    std::printf("exporter CPU, median of the turns: through the gateway %.2f %%, on the serial "
                "line %.2f %% of a core (ratio %.2f)\n",
                100 * median(gatewayShares), 100 * median(serialShares),
                median(gatewayShares) / qMax(1e-9, median(serialShares)));
    return true;
}
