// Stalled clients on raw loopback sockets from 127.0.0.2, so that the
// exporter sees them as one other host; the scrapes come from 127.0.0.1.
#include "stalledrun.h"

#include "benchstats.h"
#include "exporterprocess.h"
#include "scrapeclient.h"

#include <QDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A connection from 127.0.0.2 that sent half a request line; -1 when the
// connect failed at once. A server that no longer accepts leaves the connect
// waiting in its listen queue: that socket is kept, without a request, as a
// client that holds a place all the same, and the crowd is not held up by it.
int stalledConnection(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(0x7f000002);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(quint16(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&from), sizeof from) != 0 ||
        (::connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to) != 0 &&
         errno != EINPROGRESS)) {
        ::close(fd);
        return -1;
    }
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, 20) == 1 && (p.revents & POLLOUT)) {
        // A server that already dropped it makes this fail; it still counts
        // as a client that tried.
        static const char half[] = "GET /metr";
        (void)::send(fd, half, sizeof half - 1, MSG_NOSIGNAL);
    }
    return fd;
}

// Makes anew every connection of the crowd the server has let go, so that
// the crowd stays whole for each scrape, as a client bent on it would keep
// it; returns how many were made anew.
int keepCrowd(std::vector<int> &crowd, int port)
{
    int renewed = 0;
    for (int &fd : crowd) {
        pollfd p{fd, POLLIN | POLLRDHUP, 0};
        if (fd >= 0 && ::poll(&p, 1, 0) == 0)
            continue;
        if (fd >= 0)
            ::close(fd);
        fd = stalledConnection(port);
        ++renewed;
    }
    return renewed;
}

} // namespace

void raiseDescriptorLimit(int wanted)
{
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) != 0)
        return;
    files.rlim_cur = std::max<rlim_t>(files.rlim_cur, std::min<rlim_t>(files.rlim_max, wanted));
    setrlimit(RLIMIT_NOFILE, &files);
}

bool runStalled(const ExporterBenchSettings &settings, const StalledSettings &stalled,
                const QString &program, const char *label)
{
    QStringList arguments{QStringLiteral("--interval"), QStringLiteral("5")};
    for (const QString &line : settings.lines)
        arguments << QStringLiteral("--line") << line;
    std::printf("\n== %s: %s, %d stalled connections from 127.0.0.2, %d scrapes from 127.0.0.1\n",
                label, qPrintable(program), stalled.connections, stalled.scrapes);
    ExporterProcess exporter;
    QString error;
    if (!exporter.start(
            program, arguments,
            QDir(settings.workDir).filePath(QStringLiteral("exporter-stalled-%1.err").arg(label)),
            error)) {
        std::printf("%s\n", qPrintable(error));
        return false;
    }
    // Settled: a few scrapes before the resident size it is measured from.
    ScrapeClient warm(exporter.port(), ScrapeClient::Connection::PerScrape);
    double seconds = 0;
    for (int i = 0; i < 5; ++i)
        if (!warm.scrape(seconds, error)) {
            std::printf("scrape before the crowd failed: %s\n", qPrintable(error));
            return false;
        }
    const qint64 before = exporter.residentKb();

    std::vector<int> crowd(size_t(stalled.connections), -1);
    keepCrowd(crowd, exporter.port());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const qint64 crowded = exporter.residentKb();

    // Each scrape on a new connection, as after Prometheus's own timeout,
    // its time counted also when it failed.
    std::vector<double> ms;
    int failed = 0;
    long renewed = 0;
    QString firstError;
    ScrapeClient scraper(exporter.port(), ScrapeClient::Connection::PerScrape);
    for (int i = 0; i < stalled.scrapes; ++i) {
        renewed += keepCrowd(crowd, exporter.port());
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!scraper.scrape(seconds, error)) {
            ++failed;
            if (firstError.isEmpty())
                firstError = error;
        }
        ms.push_back(seconds * 1e3);
    }
    const qint64 after = exporter.residentKb();
    const int refused =
        int(std::count_if(crowd.cbegin(), crowd.cend(), [](int fd) { return fd < 0; }));
    for (int fd : crowd)
        if (fd >= 0)
            ::close(fd);

    const double middle = median(ms);
    std::printf("%s: the server let go of %.0f of the %d stalled connections a scrape (made anew "
                "before the next), %d connects failed at the end; scrapes answered %d of %d%s%s\n",
                label, double(renewed) / stalled.scrapes, stalled.connections, refused,
                stalled.scrapes - failed, stalled.scrapes, failed ? ", first failure: " : "",
                qPrintable(firstError));
    std::printf("%s: scrape latency median %.2f ms, p90 %.2f, max %.2f (goal: median < %.0f ms) "
                "%s\n",
                label, middle, percentile(ms, 90),
                ms.empty() ? 0.0 : *std::max_element(ms.begin(), ms.end()), stalled.latencyGoalMs,
                passOrFail(failed == 0 && !ms.empty() && middle < stalled.latencyGoalMs));
    const qint64 growth = std::max(crowded, after) - before;
    std::printf("%s: VmRSS %lld kB before, %lld kB with the crowd, %lld kB after the scrapes: "
                "%+lld kB (goal: under %+lld kB) %s\n",
                label, before, crowded, after, growth, stalled.memoryGoalKb,
                passOrFail(before > 0 && growth < stalled.memoryGoalKb));
    exporter.stop();
    return true;
}
