// The exporter's HTTP side on a real socket: what each request is answered
// with, where it listens, and that oversized, stalled and many requests leave
// it serving.
#include "metricsformat.h"
#include "metricsserver.h"
#include "metricsstore.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <vector>

#include <sys/resource.h>

namespace {

// One HTTP reply as readAnswer parses it. status stays 0 when no full head arrived before the
// timeout, or when the first line does not start with HTTP/1.; hugeHeadersAreRefused reads that as
// the server just closing the connection.
struct Answer
{
    int status = 0;                       // 0: no answer
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
    // Set true only when the body has exactly the expected size: with Content-Length, exactly that
    // many bytes and no more; without it, the peer closed the connection; for HEAD, no bytes at
    // all after the head.
    bool complete = false; // the body was all there
};

// Reads one answer from the socket: its head, then the body by its length
// (none for HEAD), or up to the end of the connection when it has none.
Answer readAnswer(QTcpSocket &socket, bool head, int timeoutMs)
{
    Answer answer;
    QElapsedTimer clock;
    clock.start();
    QByteArray data;
    // more() blocks only when nothing is buffered yet. Each wait gets what is left of the single
    // timeoutMs budget, but never less than 1 ms, so the head loop and the body loop share one
    // overall deadline instead of each getting the full timeout.
    const auto more = [&] {
        if (socket.bytesAvailable() == 0 &&
            !socket.waitForReadyRead(int(qMax<qint64>(1, timeoutMs - clock.elapsed()))))
            return false;
        data += socket.readAll();
        return true;
    };
    int headEnd = -1;
    // Reads until the blank line that ends the head. A peer that closes or stalls first leaves the
    // Answer with status 0 and no headers.
    while ((headEnd = data.indexOf("\r\n\r\n")) < 0)
        if (!more())
            return answer;
    // Splitting on '\n' leaves a '\r' at the end of each line; the trimmed() calls below remove
    // it.
    const QList<QByteArray> lines = data.left(headEnd).split('\n');
    // For "HTTP/1.1 404 Not Found" the parts are HTTP/1.1, 404, Not and Found, so at(1) is the
    // code, 404.
    const QList<QByteArray> status = lines.first().trimmed().split(' ');
    if (status.size() < 2 || !status.at(0).startsWith("HTTP/1."))
        return answer;
    answer.status = status.at(1).toInt();
    for (int i = 1; i < lines.size(); ++i) {
        // colon > 0 skips lines that have no name before a colon. A header name that repeats keeps
        // its last value, because QMap::insert replaces.
        const int colon = lines.at(i).indexOf(':');
        if (colon > 0)
            answer.headers.insert(lines.at(i).left(colon).trimmed().toLower(),
                                  lines.at(i).mid(colon + 1).trimmed());
    }
    // The +4 drops the CRLFCRLF separator, which leaves only the body bytes already received.
    data.remove(0, headEnd + 4);
    if (head) {
        // A HEAD reply must have no body, so any leftover byte after its head makes it incomplete.
        answer.complete = data.isEmpty();
        return answer;
    }
    if (answer.headers.contains("content-length")) {
        const int length = answer.headers.value("content-length").toInt();
        // A connection that ends early stops the loop and leaves complete false. Bytes past the
        // length, such as the start of a second answer, also leave complete false.
        while (data.size() < length)
            if (!more())
                break;
        answer.body = data.left(length);
        answer.complete = data.size() == length;
        return answer;
    }
    // With no Content-Length the body runs until the close, so this reads until the socket leaves
    // ConnectedState or the deadline passes.
    while (socket.state() == QAbstractSocket::ConnectedState && more()) {
    }
    answer.body = data;
    answer.complete = socket.state() != QAbstractSocket::ConnectedState;
    return answer;
}

// The default Connection: close makes each one-shot answer end with the close. keepAlive=true is
// used only for the reused socket in thousandScrapes.
QByteArray requestOf(const QByteArray &method, const QByteArray &path, bool keepAlive = false)
{
    return method + ' ' + path +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: " + (keepAlive ? "keep-alive" : "close") +
           "\r\n\r\n";
}

// Both the requests and answers counters are set to the given number, so a test can find that
// exact number in the rendered tm8215c_requests_total. The voltage depends on the address: address
// 1 gives 231.1.
MeterState meter(int address, quint64 requests)
{
    MeterState m;
    m.line = QStringLiteral("/dev/ttyUSB0");
    m.address = address;
    m.up = true;
    m.lastGoodTime = 1765792800.5;
    m.values = {{"Phase A Voltage", 230.1 + address}, {"Frequency", 49.98}};
    m.identity = DeviceIdentity{"TM8215C", "V1.03", "V2.1", "C2.02"};
    m.requests.requests = requests;
    m.requests.answers = requests;
    return m;
}

} // namespace

class TestMetricsServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void answers_data();
    void answers();
    void hugeHeadersAreRefused();
    void stalledClientsDoNotHoldOffAScrape_data();
    void stalledClientsDoNotHoldOffAScrape();
    void listensWhereAsked_data();
    void listensWhereAsked();
    void thousandScrapes();
    void cleanupTestCase();

private:
    // Makes a fresh connection for each call, and the connection closes after the answer. Returns
    // an empty Answer with status 0 if connecting takes longer than timeoutMs.
    Answer ask(const QByteArray &request, bool head = false, int timeoutMs = 5000);
    // A complete 200 answer to GET /metrics with the store's text now.
    QString scrapeMismatch(const Answer &answer) const;

    // The server serves this store, and scrapeMismatch renders its current snapshot to compare
    // against. So each publish must happen before the request it is meant to show up in.
    MetricsStore store;
    // Started once in initTestCase on a free loopback port, shared by every test, and reset in
    // cleanupTestCase.
    std::unique_ptr<MetricsServer> server;
};

void TestMetricsServer::initTestCase()
{
    // A thousand stalled clients and their server in one process need more
    // descriptors than the usual 1024.
    rlimit files{};
    QVERIFY(getrlimit(RLIMIT_NOFILE, &files) == 0);
    // Raises the soft limit to 4096, or to the hard limit if that is lower, and never lowers a
    // soft limit that is already higher. For example, soft 1024 with hard 524288 becomes 4096.
    files.rlim_cur = qMax<rlim_t>(files.rlim_cur, qMin<rlim_t>(files.rlim_max, 4096));
    QVERIFY(setrlimit(RLIMIT_NOFILE, &files) == 0);
    QVERIFY2(files.rlim_cur >= 1300, "cannot have 1300 file descriptors");
    // Meter 1 is up with values and meter 2 is down with none, so the answers rows can look for a
    // tm8215c_up sample of 0 for address 2.
    store.publish(meter(1, 10));
    MeterState down = meter(2, 4);
    down.up = false;
    down.values.clear();
    store.publish(down);
    server = std::make_unique<MetricsServer>(&store);
    QString error;
    // Port 0 lets the server pick a free port, which port() then reports.
    QVERIFY2(server->start(QStringLiteral("127.0.0.1"), 0, error), qPrintable(error));
    QVERIFY(server->port() > 0);
}

void TestMetricsServer::cleanupTestCase()
{
    // Stops the server inside the test run, while the store it was given a pointer to still
    // exists.
    server.reset();
}

Answer TestMetricsServer::ask(const QByteArray &request, bool head, int timeoutMs)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(server->port()));
    if (!socket.waitForConnected(timeoutMs))
        return Answer();
    socket.write(request);
    socket.waitForBytesWritten(timeoutMs);
    return readAnswer(socket, head, timeoutMs);
}

QString TestMetricsServer::scrapeMismatch(const Answer &answer) const
{
    // Checks status, content type, completeness and body in that order and reports the first
    // problem found; an empty string means a full match.
    if (answer.status != 200)
        return QStringLiteral("status %1").arg(answer.status);
    if (answer.headers.value("content-type") != MetricsContentType)
        return QStringLiteral("content type %1")
            .arg(QString::fromLatin1(answer.headers.value("content-type")));
    if (!answer.complete)
        return QStringLiteral("body cut short at %1 bytes").arg(answer.body.size());
    // Renders the snapshot at comparison time, so the store must not change between the request
    // and this call.
    if (answer.body != renderMetrics(store.snapshot()))
        return QStringLiteral("body is not the store's text: %1")
            .arg(QString::fromUtf8(answer.body.left(200)));
    return QString();
}

void TestMetricsServer::answers_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("type"); // prefix of the content type
    QTest::addColumn<QByteArray>("contains");
    // The plain GET must show the down meter 2 with tm8215c_up 0; the query-string row shows that
    // a query does not change which page is served.
    QTest::newRow("GET /metrics") << requestOf("GET", "/metrics") << 200
                                  << QByteArray(MetricsContentType)
                                  << QByteArray(
                                         "tm8215c_up{line=\"/dev/ttyUSB0\",address=\"2\"} 0");
    QTest::newRow("query string") << requestOf("GET", "/metrics?format=text") << 200
                                  << QByteArray(MetricsContentType) << QByteArray("tm8215c_up{");
    QTest::newRow("landing page") << requestOf("GET", "/") << 200 << QByteArray("text/html")
                                  << QByteArray("href=\"/metrics\"");
    QTest::newRow("status page script")
        << requestOf("GET", "/app.js") << 200 << QByteArray("text/javascript")
        << QByteArray("fetch('/api/meters'");
    QTest::newRow("status page style")
        << requestOf("GET", "/app.css") << 200 << QByteArray("text/css") << QByteArray("tr.down");
    QTest::newRow("meters as JSON")
        << requestOf("GET", "/api/meters?x=1") << 200 << QByteArray("application/json")
        << QByteArray("\"line\":\"/dev/ttyUSB0\"");
    // Rows with an empty type and contains only check the status. An empty prefix or substring
    // matches any header or body.
    QTest::newRow("unknown path") << requestOf("GET", "/favicon.ico") << 404 << QByteArray()
                                  << QByteArray();
    QTest::newRow("below /metrics")
        << requestOf("GET", "/metrics/x") << 404 << QByteArray() << QByteArray();
    QTest::newRow("path out of the root")
        << requestOf("GET", "/../etc/passwd") << 404 << QByteArray() << QByteArray();
    // POST, PUT and DELETE get 405 both on /metrics and on the root.
    QTest::newRow("POST") << requestOf("POST", "/metrics") << 405 << QByteArray() << QByteArray();
    QTest::newRow("PUT") << requestOf("PUT", "/metrics") << 405 << QByteArray() << QByteArray();
    QTest::newRow("DELETE") << requestOf("DELETE", "/") << 405 << QByteArray() << QByteArray();
}

void TestMetricsServer::answers()
{
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, contains);
    const Answer answer = ask(request);
    QCOMPARE(answer.status, status);
    QVERIFY(answer.complete);
    // Only /metrics answers are compared byte for byte with the store; other pages are checked
    // only by content-type prefix and one substring.
    if (status == 200 && request.contains("/metrics")) {
        const QString mismatch = scrapeMismatch(answer);
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    }
    QVERIFY2(answer.headers.value("content-type").startsWith(type),
             answer.headers.value("content-type").constData());
    QVERIFY2(answer.body.contains(contains), answer.body.left(300).constData());
    // The page runs its own script file only: no inline script, no other origin.
    if (status == 200) {
        const QByteArray policy = answer.headers.value("content-security-policy");
        QVERIFY2(policy.contains("script-src 'self'") && !policy.contains("unsafe") &&
                     policy.contains("default-src 'none'"),
                 policy.constData());
    }
}

void TestMetricsServer::hugeHeadersAreRefused()
{
    // HEAD first: the head alone, with the length the body would have.
    const Answer head = ask(requestOf("HEAD", "/metrics"), true);
    QCOMPARE(head.status, 200);
    QVERIFY(head.complete);
    // The Content-Length of a HEAD reply must equal the size of the body GET would send for the
    // same snapshot.
    QCOMPARE(head.headers.value("content-length").toInt(), renderMetrics(store.snapshot()).size());
    QCOMPARE(head.headers.value("content-type"), QByteArray(MetricsContentType));

    QByteArray request = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    // Each padding line is about 1 KB, so roughly a hundred of them push the head past 100 KiB
    // before the final blank line is sent.
    for (int i = 0; request.size() < 100 * 1024; ++i)
        request += "X-Padding-" + QByteArray::number(i) + ": " + QByteArray(1000, 'a') + "\r\n";
    request += "\r\n";
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(server->port()));
    QVERIFY(socket.waitForConnected(5000));
    socket.write(request);
    socket.waitForBytesWritten(5000);
    // Refused with an error status, or the connection just closed.
    const Answer refused = readAnswer(socket, false, 10000);
    // Status 0 covers the server closing the connection without a reply; a 4xx covers an explicit
    // refusal.
    QVERIFY2(refused.status == 0 || (refused.status >= 400 && refused.status < 500),
             qPrintable(QString("status %1").arg(refused.status)));
    QVERIFY(!refused.body.contains("tm8215c_up"));

    // A normal scrape right after shows the oversized request left the server still serving.
    const QString mismatch = scrapeMismatch(ask(requestOf("GET", "/metrics")));
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
}

void TestMetricsServer::stalledClientsDoNotHoldOffAScrape_data()
{
    QTest::addColumn<int>("stalled");
    QTest::addColumn<QString>("from"); // where the stalled clients connect from
    QTest::newRow("a few") << 3 << "127.0.0.1";
    QTest::newRow("a dozen") << 12 << "127.0.0.1";
    QTest::newRow("fifty from another address") << 50 << "127.0.0.2";
    QTest::newRow("a thousand from another address") << 1000 << "127.0.0.2";
}

void TestMetricsServer::stalledClientsDoNotHoldOffAScrape()
{
    QFETCH(int, stalled);
    QFETCH(QString, from);
    // Each sends half a request line and waits. Past its address's share the
    // server closes them at once, which is why a write may fail.
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (int i = 0; i < stalled; ++i) {
        clients.push_back(std::make_unique<QTcpSocket>());
        QTcpSocket &client = *clients.back();
        QVERIFY2(client.bind(QHostAddress(from)), qPrintable(client.errorString()));
        client.connectToHost(QStringLiteral("127.0.0.1"), quint16(server->port()));
        QVERIFY2(client.waitForConnected(5000), qPrintable(client.errorString()));
        client.write("GET /metr");
        client.waitForBytesWritten(1000);
    }
    // The pause gives the server time to close clients beyond their address's share before the
    // count of those still connected.
    QTest::qWait(200);
    const auto held = std::count_if(clients.cbegin(), clients.cend(), [](const auto &client) {
        return client->state() == QAbstractSocket::ConnectedState;
    });

    QElapsedTimer clock;
    clock.start();
    // The scrape gets only 3000 ms; status 0 here means the stalled clients held it off.
    const Answer answer = ask(requestOf("GET", "/metrics"), false, 3000);
    const qint64 elapsed = clock.elapsed();
    qInfo("scrape status %d after %lld ms beside %d stalled clients (%d still connected)",
          answer.status, elapsed, stalled, int(held));
    QVERIFY2(answer.status == 200, qPrintable(QString("no answer within %1 ms").arg(elapsed)));
    QVERIFY(answer.complete);
    // Closing every stalled client first lets the final scrape check that the server recovers,
    // with a generous 15 s limit.
    clients.clear();

    // Once they are gone the server is itself again.
    const QString mismatch = scrapeMismatch(ask(requestOf("GET", "/metrics"), false, 15000));
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
}

void TestMetricsServer::listensWhereAsked_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("bound"); // as a URL holds it
    QTest::newRow("ipv4") << "127.0.0.1"
                          << "127.0.0.1";
    QTest::newRow("ipv6") << "::1"
                          << "[::1]";
}

void TestMetricsServer::listensWhereAsked()
{
    QFETCH(QString, host);
    QFETCH(QString, bound);
    if (host.contains(QLatin1Char(':')) && !MetricsServer::supportsIpv6())
        QSKIP("this build of libmicrohttpd has no IPv6");
    MetricsServer other(&store);
    QString error;
    QVERIFY2(other.start(host, 0, error), qPrintable(error));
    // Port 0 again gives a free port, which must differ from the one the shared server already
    // holds.
    QVERIFY(other.port() > 0 && other.port() != server->port());
    // boundAddress joins the URL form of the host with the port; for example ::1 on port 45678
    // gives "[::1]:45678".
    QCOMPARE(other.boundAddress(), QStringLiteral("%1:%2").arg(bound).arg(other.port()));
    QTcpSocket socket;
    // Connecting to the QHostAddress of the row, so the IPv6 row really talks over ::1.
    socket.connectToHost(QHostAddress(host), quint16(other.port()));
    QVERIFY(socket.waitForConnected(5000));
    socket.write(requestOf("GET", "/metrics"));
    const QString mismatch = scrapeMismatch(readAnswer(socket, false, 5000));
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));

    // The same address and port a second time: refused, with the reason.
    MetricsServer second(&store);
    // other still holds that port, so a second start on the same host and port must fail and fill
    // in error.
    QVERIFY(!second.start(host, other.port(), error));
    QVERIFY2(!error.isEmpty(), "no reason given");
}

void TestMetricsServer::thousandScrapes()
{
    // Half on connections of their own, half on one kept alive as Prometheus
    // keeps it; the store changes between scrapes, and every answer is whole
    // and of the store as it is then.
    QTcpSocket kept;
    kept.connectToHost(QStringLiteral("127.0.0.1"), quint16(server->port()));
    QVERIFY(kept.waitForConnected(5000));
    // Even i uses a fresh connection through ask, odd i uses the kept-alive socket, which is
    // reconnected if the server has closed it.
    for (int i = 0; i < 1000; ++i) {
        // Each scrape gets its own counter. Scrape 7 publishes requests 107 and its body must
        // contain the meter 1 sample ending in " 107\n", which proves the answer shows the store
        // at that moment.
        store.publish(meter(1, quint64(100 + i)));
        Answer answer;
        if (i % 2 == 0) {
            answer = ask(requestOf("GET", "/metrics"));
        } else {
            if (kept.state() != QAbstractSocket::ConnectedState) {
                kept.connectToHost(QStringLiteral("127.0.0.1"), quint16(server->port()));
                QVERIFY(kept.waitForConnected(5000));
            }
            // Keep-alive means the close never comes, so readAnswer relies on Content-Length to
            // end the body.
            kept.write(requestOf("GET", "/metrics", true));
            answer = readAnswer(kept, false, 5000);
        }
        const QString mismatch = scrapeMismatch(answer);
        QVERIFY2(mismatch.isEmpty(), qPrintable(QString("scrape %1: %2").arg(i).arg(mismatch)));
        QVERIFY(
            answer.body.contains("tm8215c_requests_total{line=\"/dev/ttyUSB0\",address=\"1\"} " +
                                 QByteArray::number(100 + i) + '\n'));
    }
}

QTEST_GUILESS_MAIN(TestMetricsServer)
#include "tst_metricsserver.moc"
