// The exporter's HTTP side on CivetWeb: carries the answers of httproutes
// (/metrics, /api/meters, the status page; anything else 404). CivetWeb's
// own threads serve the requests; they only copy the store, so a slow or
// hostile client never holds up polling.
#pragma once

#include <QString>

struct mg_context;
class MetricsStore;

class MetricsServer
{
public:
    explicit MetricsServer(const MetricsStore *store);
    ~MetricsServer();
    MetricsServer(const MetricsServer &) = delete;
    MetricsServer &operator=(const MetricsServer &) = delete;

    // Listens on host:port (port 0: any free port); false with CivetWeb's
    // reason when it cannot.
    bool start(const QString &host, int port, QString &error);
    void stop();
    // The port actually listened on.
    int port() const;

private:
    static int handle(struct mg_connection *connection, void *self);
    int serve(struct mg_connection *connection) const;

    const MetricsStore *store;
    mg_context *context = nullptr;
};
