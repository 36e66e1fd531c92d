// A plain blocking HTTP client for GET /metrics (or another path) over a loopback socket, timed
// the way a scraper sees it: from the request's first byte (or the connect,
// when one has to be made) to the answer's last.
#pragma once

#include <QByteArray>
#include <QString>

class ScrapeClient
{
public:
    enum class Connection {
        KeepAlive, // one connection reused, as Prometheus does; made anew when the server closed it
        PerScrape, // a new connection for every scrape, closed by the server after its answer
    };

    // path: what each GET asks for (/metrics, /api/meters).
    ScrapeClient(int port, Connection connection, const QByteArray &path = "/metrics");
    ~ScrapeClient();
    ScrapeClient(const ScrapeClient &) = delete;
    ScrapeClient &operator=(const ScrapeClient &) = delete;

    // One GET answered with 200; seconds is how long it took.
    bool scrape(double &seconds, QString &error);
    // The body of the last answer.
    const QByteArray &body() const { return answerBody; }
    // Keep-alive connections found closed by the server and made anew.
    int reconnects() const { return reopened; }

private:
    bool open(QString &error);
    void close();
    bool closedByServer() const;
    bool exchange(QString &error);

    int port;
    Connection connection;
    int socketFd = -1;
    int reopened = 0;
    QByteArray request;
    QByteArray received;
    QByteArray answerBody;
};
