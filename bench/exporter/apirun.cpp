// /api/meters against /metrics, request for request on one exporter, then
// the status page in headless chromium against a page that only fetches.
#include "apirun.h"

#include "benchstats.h"
#include "browsercpu.h"
#include "exporterprocess.h"
#include "scrapeclient.h"

#include <QDir>
#include <QEventLoop>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <tuple>

namespace {

// Measures the exporter's /api/meters latency against its /metrics, then the CPU that headless
// chromium spends on the exporter's status page. One exporter is started with --interval 5 and the
// configured lines. The code polls /api/meters until the count of "up":true equals the meter count
// or the timeout passes, then scrapes both endpoints in turn over kept connections. When
// pageSeconds is positive, BareServer serves a page that only fetches /api/meters, relayed from
// the exporter. Chromium's CPU is then measured on about:blank, on that bare page and on the
// exporter's own page, each in its own profile, and per-refresh costs are derived from the
// differences.
constexpr double LatencyGoalMs = 5;
// Must match the 2000 ms in BareScript, because the refresh count is derived from it.
constexpr double RefreshSeconds = 2; // the page's own period

// The baseline a browser pays anyway: a page that fetches /api/meters every
// 2 s and parses it, and does nothing with it.
const char BarePage[] = "<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
                        "<script src=\"/bare.js\"></script></head><body></body></html>";
// The finally block re-arms the timer even when a fetch or a parse throws, so one failed fetch
// does not stop the loop.
const char BareScript[] = "'use strict';\n"
                          "async function refresh() {\n"
                          "  try {\n"
                          "    await (await fetch('/api/meters', {cache: 'no-store'})).json();\n"
                          "  } finally {\n"
                          "    setTimeout(refresh, 2000);\n"
                          "  }\n"
                          "}\n"
                          "refresh();\n";

// Serves the bare page and hands its /api/meters on from the exporter, so
// that both pages fetch the same document.
class BareServer : public QObject
{
public:
    // Every accepted socket is parented to this object, so all sockets are destroyed with it. Each
    // socket's readyRead is wired to serve for that same socket.
    explicit BareServer(int exporterPort)
        : upstream(exporterPort, ScrapeClient::Connection::KeepAlive, "/api/meters")
    {
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            }
        });
    }
    bool listen() { return server.listen(QHostAddress::LocalHost, 0); }
    int port() const { return server.serverPort(); }
    int fetches = 0;

private:
    // Input is buffered per socket, and each header block that ends in a blank line is answered in
    // the order it arrived. Bytes after the blank line are taken as the start of the next request.
    // The path is the second space-separated token of the first line, so "GET /bare HTTP/1.1"
    // gives "/bare".
    void serve(QTcpSocket *socket)
    {
        QByteArray &pending = buffers[socket];
        pending += socket->readAll();
        int end;
        while ((end = pending.indexOf("\r\n\r\n")) >= 0) {
            const QByteArray path = pending.left(pending.indexOf('\n')).split(' ').value(1);
            pending.remove(0, end + 4);
            const auto [status, type, body] = answer(path);
            // Content-Length is what lets the browser reuse the connection, since the socket is
            // never closed here. The reason phrase is always "X", whatever the status.
            socket->write("HTTP/1.1 " + QByteArray::number(status) +
                          " X\r\nContent-Type: " + QByteArray(type) +
                          "\r\nContent-Length: " + QByteArray::number(body.size()) +
                          "\r\nCache-Control: no-store\r\n\r\n" + body);
        }
    }

    // The exporter is scraped synchronously for each /api/meters request. fetches counts only
    // successful relays, and a failed upstream scrape falls through to the 404.
    std::tuple<int, const char *, QByteArray> answer(const QByteArray &path)
    {
        if (path == "/bare")
            return {200, "text/html", BarePage};
        if (path == "/bare.js")
            return {200, "text/javascript", BareScript};
        double seconds = 0;
        QString error;
        if (path == "/api/meters" && upstream.scrape(seconds, error)) {
            ++fetches;
            return {200, "application/json", upstream.body()};
        }
        return {404, "text/plain", "not found"};
    }

    QTcpServer server;
    ScrapeClient upstream;
    QMap<QTcpSocket *, QByteArray> buffers;
};

// percentile and max are printed for every call. The goal flag decides only whether the median is
// graded against LatencyGoalMs, and an empty list always fails that grade.
void printLatency(const char *what, const std::vector<double> &ms, bool goal)
{
    std::printf("  %-12s median %.2f ms, p90 %.2f, p99 %.2f, max %.2f", what, median(ms),
                percentile(ms, 90), percentile(ms, 99),
                ms.empty() ? 0.0 : *std::max_element(ms.begin(), ms.end()));
    if (goal)
        std::printf(" (goal: median < %.0f ms) %s", LatencyGoalMs,
                    passOrFail(!ms.empty() && median(ms) < LatencyGoalMs));
    std::printf("\n");
}

// Runs a local event loop instead of sleeping, so that Qt objects in this thread, here
// BareServer's sockets, keep being served while the browser runs.
void runEvents(double seconds)
{
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

// The browser's CPU time over `seconds` with the page at url open, after a
// warm-up; negative when the browser would not start.
double browserCpu(const QString &url, const QString &profile, double seconds)
{
    BrowserProcess browser;
    QString error;
    if (!browser.start(url, profile, error)) {
        std::printf("  %s\n", qPrintable(error));
        return -1;
    }
    // The first sample is taken after 8 s, so browser start-up and the first page load are not
    // counted.
    runEvents(8);
    const double start = browser.cpuSeconds();
    runEvents(seconds);
    return browser.cpuSeconds() - start;
}

int apiMetersUp(const QByteArray &json)
{
    // Counts the literal text "up":true with no space after the colon. A JSON body written with
    // such spaces would count 0.
    return int(json.count("\"up\":true"));
}

} // namespace

bool runApiFigures(const ExporterBenchSettings &settings, int requests, double pageSeconds)
{
    QStringList arguments{QStringLiteral("--interval"), QStringLiteral("5")};
    for (const QString &line : settings.lines)
        arguments << QStringLiteral("--line") << line;
    std::printf("\n== /api/meters and the status page: tm8215c-exporter --interval 5, %d meters\n",
                settings.meters);
    ExporterProcess exporter;
    QString error;
    if (!exporter.start(settings.exporterPath, arguments,
                        QDir(settings.workDir).filePath(QStringLiteral("exporter-api.err")),
                        error)) {
        std::printf("%s\n", qPrintable(error));
        return false;
    }
    ScrapeClient api(exporter.port(), ScrapeClient::Connection::KeepAlive, "/api/meters");
    ScrapeClient metrics(exporter.port(), ScrapeClient::Connection::KeepAlive);
    const double started = monotonicSeconds();
    double seconds = 0;
    // A failed scrape aborts the run. Running out of time does not: the code goes on and prints
    // how many meters were up.
    while (monotonicSeconds() - started < settings.upTimeoutSeconds) {
        if (!api.scrape(seconds, error)) {
            std::printf("%s\n", qPrintable(error));
            return false;
        }
        if (apiMetersUp(api.body()) == settings.meters)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    std::printf("%d of %d meters up; one /api/meters answer: %d bytes\n", apiMetersUp(api.body()),
                settings.meters, int(api.body().size()));

    // Turn about, so that both see the same polling and the same machine.
    std::vector<double> apiMs, metricsMs;
    for (int i = 0; i < requests; ++i) {
        // The comma expression prints the error, then returns false.
        if (!api.scrape(seconds, error))
            return std::printf("%s\n", qPrintable(error)), false;
        apiMs.push_back(seconds * 1e3);
        if (!metrics.scrape(seconds, error))
            return std::printf("%s\n", qPrintable(error)), false;
        metricsMs.push_back(seconds * 1e3);
    }
    std::printf("%d requests each, in turn, over kept loopback connections:\n", requests);
    printLatency("/api/meters", apiMs, true);
    printLatency("/metrics", metricsMs, false);

    // A pageSeconds of 0 or less skips the browser part and still reports success.
    if (pageSeconds <= 0)
        return true;
    BareServer bare(exporter.port());
    if (!bare.listen()) {
        std::printf("no loopback port for the bare page\n");
        return false;
    }
    // %1 is filled with blank, bare and page, giving three separate profile directories such as
    // chromium-blank.
    const QString profiles = QDir(settings.workDir).filePath(QStringLiteral("chromium-%1"));
    // With pageSeconds = 60 this gives 30 refreshes.
    const double refreshes = pageSeconds / RefreshSeconds;
    std::printf("\nheadless chromium, CPU of its whole process tree over %.0f s (after 8 s to "
                "settle), %.0f refreshes of 2 s:\n",
                pageSeconds, refreshes);
    const double blank = browserCpu(QStringLiteral("about:blank"),
                                    profiles.arg(QStringLiteral("blank")), pageSeconds);
    const double fetchOnly = browserCpu(QStringLiteral("http://127.0.0.1:%1/bare").arg(bare.port()),
                                        profiles.arg(QStringLiteral("bare")), pageSeconds);
    const double page = browserCpu(QStringLiteral("http://127.0.0.1:%1/").arg(exporter.port()),
                                   profiles.arg(QStringLiteral("page")), pageSeconds);
    // All three browsers are tried before this check, so one that failed to start does not stop
    // the others from being measured, but it fails the whole figure.
    if (blank < 0 || fetchOnly < 0 || page < 0)
        return false;
    std::printf("  about:blank                      %7.0f ms (%.2f %% of a core)\n", blank * 1e3,
                100 * blank / pageSeconds);
    // Cost per refresh = (fetchOnly - blank) * 1000 / refreshes: 900 ms against 300 ms over 30
    // refreshes gives 20 ms a refresh.
    std::printf("  fetch + parse /api/meters only   %7.0f ms, %.1f ms a refresh over blank "
                "(%d fetches served)\n",
                fetchOnly * 1e3, (fetchOnly - blank) * 1e3 / refreshes, bare.fetches);
    std::printf("  the status page                  %7.0f ms, %.1f ms a refresh over blank; "
                "%+.1f ms a refresh beside the fetch alone\n",
                page * 1e3, (page - blank) * 1e3 / refreshes, (page - fetchOnly) * 1e3 / refreshes);
    return true;
}
