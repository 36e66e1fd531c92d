// Turns of polling alone, without MQTT and with it, each in a fresh exporter
// (the simulated lines take one client at a time), so that slow drifts of a
// shared machine fall on both sides alike.
#include "mqttrun.h"

#include "benchstats.h"
#include "exporterprocess.h"
#include "mosquittobroker.h"
#include "scrapeclient.h"

#include <QDir>

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

// MQTT may add less than 0.005 of a core, that is 0.5 %.
constexpr double MqttGoalShare = 0.005;

// The CPU share of one turn once every meter is up; negative when it failed.
double turnShare(const ExporterBenchSettings &settings, const QStringList &arguments,
                 double seconds, const QString &errName, QByteArray &lastBody)
{
    // Each turn runs in its own exporter, whose stderr goes to errName in the work directory.
    ExporterProcess exporter;
    QString error;
    if (!exporter.start(settings.exporterPath, arguments, QDir(settings.workDir).filePath(errName),
                        error)) {
        std::printf("%s\n", qPrintable(error));
        return -1;
    }
    ScrapeClient client(exporter.port(), ScrapeClient::Connection::KeepAlive);
    // Scrapes every 200 ms until all settings.meters are up or upTimeoutSeconds pass; a failed
    // scrape gives -1.
    const double started = monotonicSeconds();
    double scrapeSeconds = 0;
    while (monotonicSeconds() - started < settings.upTimeoutSeconds) {
        if (!client.scrape(scrapeSeconds, error)) {
            std::printf("scrape failed: %s\n", qPrintable(error));
            return -1;
        }
        if (metersUp(client.body()) == settings.meters)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    // After a timeout the last body decides whether every meter came up.
    if (metersUp(client.body()) < settings.meters) {
        std::printf("not every meter came up\n");
        return -1;
    }
    // Past the first cycles, which read the identification and send the
    // discovery configs once.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    // Both clocks are read right around the sleep, so no scrape falls inside the measured span.
    const double cpuStart = exporter.cpuSeconds();
    const double wallStart = monotonicSeconds();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    // For example, 0.15 CPU seconds over 30 s gives 0.005, printed as 0.500 %.
    const double share = (exporter.cpuSeconds() - cpuStart) / (monotonicSeconds() - wallStart);
    // A failed closing scrape gives -1 and leaves lastBody as it was.
    if (!client.scrape(scrapeSeconds, error))
        return -1;
    // Overwritten on each successful turn, so after the loop it holds the last turn's body, which
    // comes from a run with MQTT because each turn ends with mqtt true.
    lastBody = client.body();
    exporter.stop();
    return share;
}

// Returns the first line that starts with name and a space, the unlabelled sample; otherwise
// "(name absent)" so the printout still reads.
QByteArray sampleLine(const QByteArray &body, const QByteArray &name)
{
    for (const QByteArray &line : body.split('\n'))
        if (line.startsWith(name + ' '))
            return line;
    return "(" + name + " absent)";
}

} // namespace

bool runMqttComparison(const ExporterBenchSettings &settings, double intervalSeconds,
                       double secondsPerTurn, int turns)
{
    // Without a broker the comparison is skipped and still counts as done, so it returns true.
    const QString missing = MosquittoBroker::missing();
    if (!missing.isEmpty()) {
        std::printf("\n== MQTT: skipped, %s\n", qPrintable(missing));
        return true;
    }
    MosquittoBroker broker;
    if (!broker.start()) {
        std::printf("\n== MQTT: no broker: %s\n", qPrintable(broker.lastError()));
        return false;
    }
    // Both variants poll the same lines, and withMqtt differs only by --mqtt and the broker's URL.
    QStringList arguments{QStringLiteral("--interval"), QString::number(intervalSeconds)};
    for (const QString &line : settings.lines)
        arguments << QStringLiteral("--line") << line;
    const QStringList withMqtt = arguments + QStringList{QStringLiteral("--mqtt"), broker.url()};
    std::printf("\n== MQTT's cost: tm8215c-exporter --interval %g, polling alone for %.0f s a "
                "turn, %d turns each without and with --mqtt %s (Debian's mosquitto, Home "
                "Assistant discovery on), alternating\n",
                intervalSeconds, secondsPerTurn, turns, qPrintable(broker.url()));
    std::vector<double> without, with;
    QByteArray body;
    for (int turn = 0; turn < turns; ++turn) {
        // Within a turn the run without MQTT comes first, and the run with it follows.
        for (const bool mqtt : {false, true}) {
            const double share =
                turnShare(settings, mqtt ? withMqtt : arguments, secondsPerTurn,
                          QStringLiteral("exporter-mqtt-%1-%2.err").arg(mqtt).arg(turn), body);
            // One failed turn abandons the comparison.
            if (share < 0)
                return false;
            (mqtt ? with : without).push_back(share);
            std::printf("  turn %d %-12s exporter CPU %.3f %% of a core\n", turn + 1,
                        mqtt ? "with MQTT:" : "without:", 100 * share);
        }
    }
    // The difference of medians can be negative on a noisy machine, and a negative difference
    // passes the goal.
    const double added = median(with) - median(without);
    std::printf("exporter CPU, median of the turns: without MQTT %.3f %%, with MQTT %.3f %% of a "
                "core; MQTT adds %.3f %% (goal < %.1f %%) %s\n",
                100 * median(without), 100 * median(with), 100 * added, 100 * MqttGoalShare,
                passOrFail(added < MqttGoalShare));
    // The states rate is computed, not measured: meters divided by the interval, floored at 0.001
    // s, so 30 meters at 5 s give 6.0 states/s.
    std::printf("  %d meters at --interval %g: %.1f states/s published; at the end: %s, %s\n",
                settings.meters, intervalSeconds, settings.meters / qMax(0.001, intervalSeconds),
                sampleLine(body, "tm8215c_mqtt_connected").constData(),
                sampleLine(body, "tm8215c_mqtt_dropped_total").constData());
    return true;
}
