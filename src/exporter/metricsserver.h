// The exporter's HTTP side on libmicrohttpd: carries the answers of
// httproutes (/metrics, /api/meters, the status page; anything else 404).
// One internal thread serves every connection from an epoll loop; it only
// copies the store, so neither a slow client nor a crowd of them holds up
// polling or another client's scrape.
#pragma once

#include <QString>

#include <memory>

struct MHD_Daemon;
class MetricsStore;

class MetricsServer
{
public:
    explicit MetricsServer(const MetricsStore *store);
    ~MetricsServer();
    MetricsServer(const MetricsServer &) = delete;
    MetricsServer &operator=(const MetricsServer &) = delete;

    // Whether this build of the server listens on IPv6 addresses.
    static bool supportsIpv6();

    // Listens on host (an IPv4 or IPv6 address) and port (0: any free port);
    // false with the reason when it cannot, for the caller to put beside the
    // address it asked for.
    bool start(const QString &host, int port, QString &error);
    void stop();
    // The port actually listened on, and address:port as a URL holds it
    // ("127.0.0.1:9815", "[::1]:9815"); 0 and empty while stopped.
    int port() const;
    QString boundAddress() const;

    struct Log;

private:
    const MetricsStore *store;
    std::unique_ptr<Log> log;
    MHD_Daemon *daemon = nullptr;
    QString boundHost; // the address listened on, as a URL holds it
};
