// The phases of one exporter run: until every meter is up, polling alone,
// one scrape a second, then back to back on new and on kept connections up to
// the scrape count the memory figure needs.
#include "exporterrun.h"

#include "benchstats.h"
#include "exporterprocess.h"
#include "scrapeclient.h"

#include <QDir>
#include <QMap>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

// Runs one exporter at a given poll interval through several phases and prints its latency, CPU
// and memory figures. Every scrape goes through ScrapeCounter, which records VmRSS when the count
// reaches earlyScrapes, MiddleMark or totalScrapes. The phases run in this order: scrape until
// every tm8215c_up sample is 1; sleep quietSeconds to get the CPU of polling alone; scrape once a
// second for pacedSeconds; then scrape back to back on new connections and, up to totalScrapes, on
// one kept connection. The quiet phase's CPU share is taken off the back-to-back CPU, and memory
// growth between the early and total marks is graded against 1024 kB.
constexpr double LatencyGoalMs = 5;
constexpr double CpuGoalShare = 0.02;
constexpr qint64 MemoryGoalKb = 1024;
constexpr int MiddleMark = 1000;

// Every scrape of a run goes through here, so that the resident size is
// taken after the same numbers of scrapes whatever the phases are.
class ScrapeCounter
{
public:
    ScrapeCounter(const ExporterBenchSettings &s, const ExporterProcess &p)
        : settings(s), exporter(p)
    {
    }
    // Only successful scrapes raise count. Because count rises by one each time and the marks are
    // tested for equality, each mark that is reached is recorded exactly once.
    bool scrape(ScrapeClient &client, std::vector<double> *latenciesMs = nullptr)
    {
        double seconds = 0;
        if (!client.scrape(seconds, error)) {
            std::printf("scrape %d failed: %s\n", count + 1, qPrintable(error));
            return false;
        }
        ++count;
        if (latenciesMs)
            latenciesMs->push_back(seconds * 1e3);
        if (count == settings.earlyScrapes || count == MiddleMark || count == settings.totalScrapes)
            residentAt.insert(count, exporter.residentKb());
        return true;
    }
    int count = 0;
    QMap<int, qint64> residentAt;

private:
    const ExporterBenchSettings &settings;
    const ExporterProcess &exporter;
    QString error;
};

// The samples of one family over all meters, each handed to `use`.
template <typename Use> void eachSample(const QByteArray &body, const QByteArray &family, Use use)
{
    for (const QByteArray &line : body.split('\n'))
        if (line.startsWith(family + '{'))
            use(line.mid(line.lastIndexOf(' ') + 1).toDouble());
}

double sumOf(const QByteArray &body, const QByteArray &family)
{
    double sum = 0;
    eachSample(body, family, [&sum](double value) { sum += value; });
    return sum;
}

void printLatency(const char *what, const std::vector<double> &ms)
{
    const double middle = median(ms);
    std::printf("%s: latency median %.2f ms, p90 %.2f, p99 %.2f, max %.2f (goal: median < %.0f "
                "ms) %s\n",
                what, middle, percentile(ms, 90), percentile(ms, 99),
                ms.empty() ? 0.0 : *std::max_element(ms.begin(), ms.end()), LatencyGoalMs,
                passOrFail(!ms.empty() && middle < LatencyGoalMs));
}

// Does nothing when the time has already passed. The paced loop aims at absolute times, so one
// slow scrape does not push later scrapes back.
void sleepUntil(double when)
{
    const double wait = when - monotonicSeconds();
    if (wait > 0)
        std::this_thread::sleep_for(std::chrono::duration<double>(wait));
}

struct CpuShares
{
    double seconds = 0;
    double all = 0;  // share of one core, all threads
    double main = 0; // the main thread's, which polls
    double wakeupsPerSecond = 0;
};

// CPU time of the exporter over a stretch of wall time.
struct CpuWindow
{
    // Takes baseline readings of CPU, main-thread CPU, wake-ups and wall time. shares() divides
    // each change by the wall seconds elapsed since then.
    explicit CpuWindow(const ExporterProcess &process)
        : exporter(&process), all(process.cpuSeconds()),
          main(process.cpuSeconds(ExporterProcess::Threads::Main)),
          wakeups(process.mainThreadWakeups()), wallStart(monotonicSeconds())
    {
    }
    CpuShares shares() const
    {
        CpuShares s;
        s.seconds = monotonicSeconds() - wallStart;
        // 0.3 s of CPU over 30 s gives 0.01, which prints as 1 % of a core.
        s.all = (exporter->cpuSeconds() - all) / s.seconds;
        s.main = (exporter->cpuSeconds(ExporterProcess::Threads::Main) - main) / s.seconds;
        s.wakeupsPerSecond = double(exporter->mainThreadWakeups() - wakeups) / s.seconds;
        return s;
    }
    const ExporterProcess *exporter;
    double all;
    double main;
    qint64 wakeups;
    double wallStart;
};

// Empty lines are skipped. "# TYPE" lines count as families, other '#' lines such as HELP count as
// neither, and every remaining line is a sample.
void printAnswerSize(const QByteArray &body)
{
    int lines = 0, samples = 0, families = 0;
    for (const QByteArray &line : body.split('\n')) {
        if (line.isEmpty())
            continue;
        ++lines;
        if (line.startsWith("# TYPE "))
            ++families;
        else if (!line.startsWith('#'))
            ++samples;
    }
    std::printf("one /metrics answer: %d bytes, %d lines: %d samples in %d families\n",
                int(body.size()), lines, samples, families);
}

} // namespace

int metersUp(const QByteArray &body)
{
    int up = 0;
    // Only samples whose value is exactly 1 count as up.
    eachSample(body, "tm8215c_up", [&up](double value) { up += value == 1 ? 1 : 0; });
    return up;
}

bool runAtInterval(const ExporterBenchSettings &settings, double intervalSeconds)
{
    QStringList arguments{QStringLiteral("--interval"), QString::number(intervalSeconds)};
    for (const QString &line : settings.lines)
        arguments << QStringLiteral("--line") << line;
    std::printf("\n== tm8215c-exporter --interval %g %s --listen 127.0.0.1:0\n", intervalSeconds,
                qPrintable(QStringList(arguments.mid(2)).join(QLatin1Char(' '))));

    ExporterProcess exporter;
    QString error;
    const double started = monotonicSeconds();
    if (!exporter.start(
            settings.exporterPath, arguments,
            QDir(settings.workDir).filePath(QStringLiteral("exporter-%1.err").arg(intervalSeconds)),
            error)) {
        std::printf("%s\n", qPrintable(error));
        return false;
    }
    ScrapeCounter counter(settings, exporter);

    // Until every meter has been read once; these scrapes count as well.
    ScrapeClient waiting(exporter.port(), ScrapeClient::Connection::KeepAlive);
    int up = 0;
    // The loop ends when every meter is up or when the timeout passes. Each scrape made here also
    // counts toward the memory marks.
    while (up < settings.meters && monotonicSeconds() - started < settings.upTimeoutSeconds) {
        if (!counter.scrape(waiting))
            return false;
        up = metersUp(waiting.body());
        if (up < settings.meters)
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    if (up < settings.meters) {
        std::printf("only %d of %d meters up after %.0f s\n", up, settings.meters,
                    settings.upTimeoutSeconds);
        return false;
    }
    std::printf("all %d meters up %.1f s after the start (%d scrapes to see it)\n", up,
                monotonicSeconds() - started, counter.count);
    printAnswerSize(waiting.body());

    // Polling alone, between two scrapes that give the requests it made.
    ScrapeClient paced(exporter.port(), ScrapeClient::Connection::KeepAlive);
    if (!counter.scrape(paced))
        return false;
    // The request counter is read before the quiet window and again after it, and the rate is the
    // difference over the window's seconds.
    double requests = sumOf(paced.body(), "tm8215c_requests_total");
    CpuWindow window(exporter);
    std::this_thread::sleep_for(std::chrono::duration<double>(settings.quietSeconds));
    const CpuShares quiet = window.shares();
    if (!counter.scrape(paced))
        return false;
    std::printf("polling alone, %.0f s without scrapes: exporter CPU %.2f %% of a core; "
                "%.1f requests/s on the lines, the polling thread woke %.0f times a second\n",
                quiet.seconds, 100 * quiet.all,
                (sumOf(paced.body(), "tm8215c_requests_total") - requests) / quiet.seconds,
                quiet.wakeupsPerSecond);
    const double pollingShare = quiet.all;

    // One scrape a second over a kept connection, as Prometheus scrapes.
    std::vector<double> pacedMs;
    requests = sumOf(paced.body(), "tm8215c_requests_total");
    const int reconnects = paced.reconnects();
    // A fresh window, so the paced CPU does not include the quiet phase.
    window = CpuWindow(exporter);
    // pacedSeconds is truncated to whole scrapes, one a second.
    const int pacedScrapes = int(settings.pacedSeconds);
    for (int i = 0; i < pacedScrapes; ++i) {
        // Scrape i waits until i + 1 s after the window's start, so the first scrape comes at 1 s.
        sleepUntil(window.wallStart + i + 1);
        if (!counter.scrape(paced, &pacedMs))
            return false;
    }
    const CpuShares share = window.shares();
    std::printf("\n1 scrape/s for %.0f s, keep-alive (the connection made anew %d times after "
                "the server's idle timeout); polling: %.1f requests/s on the lines\n",
                share.seconds, paced.reconnects() - reconnects,
                (sumOf(paced.body(), "tm8215c_requests_total") - requests) / share.seconds);
    printLatency("  paced", pacedMs);
    std::printf("  exporter CPU over those %.0f s: %.2f %% of a core (goal < %.0f %%) %s\n"
                "    polling thread %.2f %% (woke %.0f times a second), HTTP threads %.2f %%\n",
                share.seconds, 100 * share.all, 100 * CpuGoalShare,
                passOrFail(share.all < CpuGoalShare), 100 * share.main, share.wakeupsPerSecond,
                100 * (share.all - share.main));

    // Back to back on a new connection each, then on one kept connection.
    const auto backToBack = [&](const char *what, ScrapeClient::Connection connection,
                                int scrapes) {
        ScrapeClient client(exporter.port(), connection);
        std::vector<double> ms;
        const double cpuStart = exporter.cpuSeconds();
        const double wallStart = monotonicSeconds();
        for (int i = 0; i < scrapes; ++i)
            if (!counter.scrape(client, &ms))
                return false;
        const double wallSeconds = monotonicSeconds() - wallStart;
        // A polling share of 0.005 over 10 s takes 50 ms off, so what remains is the cost of the
        // scrapes.
        const double scrapeCpu = exporter.cpuSeconds() - cpuStart - pollingShare * wallSeconds;
        std::printf("\nback to back, %s: %d scrapes, %.0f scrapes/s, exporter CPU %.2f ms a "
                    "scrape (polling's share taken off)\n",
                    what, scrapes, scrapes / wallSeconds, 1e3 * scrapeCpu / qMax(1, scrapes));
        printLatency("  back to back", ms);
        return true;
    };
    if (!backToBack("a new connection per scrape", ScrapeClient::Connection::PerScrape,
                    settings.perScrapeConnections))
        return false;
    // Runs only while the count is below totalScrapes, and exactly fills the count up to it.
    if (counter.count < settings.totalScrapes &&
        !backToBack("keep-alive", ScrapeClient::Connection::KeepAlive,
                    settings.totalScrapes - counter.count))
        return false;

    ScrapeClient last(exporter.port(), ScrapeClient::Connection::PerScrape);
    double seconds = 0;
    std::printf("\nmeters up after the scrapes: %d of %d\n",
                last.scrape(seconds, error) ? metersUp(last.body()) : -1, settings.meters);
    // A mark that was never reached reads as -1.
    const auto at = [&](int mark) { return counter.residentAt.value(mark, -1); };
    std::printf("exporter VmRSS after %d scrapes: %lld kB", settings.earlyScrapes,
                at(settings.earlyScrapes));
    // The middle mark is printed only when it lies strictly between the early and the total mark.
    if (MiddleMark > settings.earlyScrapes && MiddleMark < settings.totalScrapes)
        std::printf(", after %d: %lld kB", MiddleMark, at(MiddleMark));
    std::printf(", after %d: %lld kB\n", settings.totalScrapes, at(settings.totalScrapes));
    const qint64 growth = at(settings.totalScrapes) - at(settings.earlyScrapes);
    std::printf("growth from %d to %d scrapes: %+lld kB (goal: within %lld kB) %s\n",
                settings.earlyScrapes, settings.totalScrapes, growth, MemoryGoalKb,
                passOrFail(at(settings.earlyScrapes) > 0 && at(settings.totalScrapes) > 0 &&
                           qAbs(growth) <= MemoryGoalKb));
    exporter.stop();
    return true;
}
