#include "metricsserver.h"

#include "httproutes.h"
#include "metricsstore.h"

#include <civetweb.h>

#include <QByteArray>
#include <QMutex>

#include <cstring>

namespace {

// Bounds for whoever connects: a request's headers may take 16 kB, a client
// has 5 s to send them and to read the answer. CivetWeb holds a thread for
// each connection until then, so a handful of clients that connect and stall
// would otherwise leave a scrape waiting out their timeout: with enough
// threads they leave it alone, and the short timeout keeps a scrape behind
// even more of them within Prometheus's default scrape timeout of 10 s.
const char *const RequestLimit = "16384";
const char *const RequestTimeoutMs = "5000";
const char *const Threads = "32";

QString lastLogMessage;
QMutex logMutex;

int logMessage(const struct mg_connection *, const char *message)
{
    QMutexLocker lock(&logMutex);
    lastLogMessage = QString::fromUtf8(message);
    return 1;
}

} // namespace

MetricsServer::MetricsServer(const MetricsStore *metrics) : store(metrics)
{
    mg_init_library(0);
}

MetricsServer::~MetricsServer()
{
    stop();
    mg_exit_library();
}

bool MetricsServer::start(const QString &host, int port, QString &error)
{
    const QByteArray listen =
        (host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]:%2") : QStringLiteral("%1:%2"))
            .arg(host)
            .arg(port)
            .toUtf8();
    // tcp_nodelay: the head and the body leave in two writes, and on a
    // connection kept alive, as Prometheus keeps it, Nagle's algorithm would
    // hold the body back until the client's delayed ACK, some 40 ms a scrape.
    const char *options[] = {"listening_ports",
                             listen.constData(),
                             "num_threads",
                             Threads,
                             "request_timeout_ms",
                             RequestTimeoutMs,
                             "max_request_size",
                             RequestLimit,
                             "enable_keep_alive",
                             "yes",
                             "tcp_nodelay",
                             "1",
                             nullptr};
    mg_callbacks callbacks;
    std::memset(&callbacks, 0, sizeof callbacks);
    callbacks.log_message = logMessage;
    context = mg_start(&callbacks, this, options);
    if (!context) {
        QMutexLocker lock(&logMutex);
        error = lastLogMessage.isEmpty()
                    ? QStringLiteral("cannot listen on %1").arg(QString::fromUtf8(listen))
                    : lastLogMessage;
        return false;
    }
    mg_set_request_handler(context, "/", &MetricsServer::handle, this);
    return true;
}

void MetricsServer::stop()
{
    if (context)
        mg_stop(context);
    context = nullptr;
}

int MetricsServer::port() const
{
    if (!context)
        return 0;
    mg_server_port ports[4];
    const int count = mg_get_server_ports(context, 4, ports);
    return count > 0 ? ports[0].port : 0;
}

int MetricsServer::handle(struct mg_connection *connection, void *self)
{
    return static_cast<const MetricsServer *>(self)->serve(connection);
}

int MetricsServer::serve(struct mg_connection *connection) const
{
    const mg_request_info *request = mg_get_request_info(connection);
    const bool head = std::strcmp(request->request_method, "HEAD") == 0;
    if (!head && std::strcmp(request->request_method, "GET") != 0) {
        mg_send_http_error(connection, 405, "%s", "Only GET and HEAD are served.\n");
        return 405;
    }
    const HttpAnswer answer = answerGet(QByteArray(request->local_uri), *store);
    mg_response_header_start(connection, answer.status);
    mg_response_header_add(connection, "Content-Type", answer.type.constData(), -1);
    mg_response_header_add(connection, "Content-Length",
                           QByteArray::number(answer.body.size()).constData(), -1);
    for (const auto &header : answerHeaders())
        mg_response_header_add(connection, header.first, header.second, -1);
    mg_response_header_send(connection);
    if (!head)
        mg_write(connection, answer.body.constData(), size_t(answer.body.size()));
    return answer.status;
}
