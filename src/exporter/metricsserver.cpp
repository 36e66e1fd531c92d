#include "metricsserver.h"

#include "httproutes.h"
#include "listenaddress.h"
#include "metricsstore.h"

#include <microhttpd.h>

#include <QByteArray>
#include <QHostAddress>
#include <QMutex>

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Bounds for whoever connects. A request's head must fit in 16 kB and come
// without a pause of 5 s; the same pause ends an idle kept-alive connection.
// One address holds at most 16 connections, so a single misbehaving host
// fills its own share and not the whole server; Prometheus needs one.
constexpr size_t RequestMemoryBytes = 16 * 1024;
constexpr unsigned int IdleTimeoutSeconds = 5;
constexpr unsigned int ConnectionsPerAddress = 16;
constexpr unsigned int Connections = 256;

} // namespace

// libmicrohttpd says why it could not start only through its log, which its
// thread also writes to later (a client that sent too much, say).
struct MetricsServer::Log
{
    QMutex mutex;
    QString last;
};

namespace {

void keepLastMessage(void *log, const char *format, va_list arguments)
{
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    auto *sink = static_cast<MetricsServer::Log *>(log);
    QMutexLocker lock(&sink->mutex);
    sink->last = QString::fromLocal8Bit(text).trimmed();
}

MHD_Result answer(MHD_Connection *connection, unsigned int status, const QByteArray &body,
                  const char *type)
{
    MHD_Response *response = MHD_create_response_from_buffer(
        size_t(body.size()), const_cast<char *>(body.constData()), MHD_RESPMEM_MUST_COPY);
    if (!response)
        return MHD_NO;
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, type);
    for (const auto &header : answerHeaders())
        MHD_add_response_header(response, header.first, header.second);
    if (status == MHD_HTTP_METHOD_NOT_ALLOWED)
        MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
    const MHD_Result queued = MHD_queue_response(connection, status, response);
    MHD_destroy_response(response);
    return queued;
}

// Called once a request's head is in, then for its body and once more at its
// end. An answer queued before the end makes the library close the
// connection after it: right for a method refused at once, whatever body it
// brings, but Prometheus keeps its connection for the next scrape, so GET
// and HEAD (HEAD gets the same head without the body) are answered at the end.
MHD_Result serve(void *store, MHD_Connection *connection, const char *url, const char *method,
                 const char *, const char *, size_t *uploadSize, void **requestContext)
{
    static int headSeen;
    const char *text = "text/plain; charset=utf-8";
    if (std::strcmp(method, MHD_HTTP_METHOD_GET) != 0 &&
        std::strcmp(method, MHD_HTTP_METHOD_HEAD) != 0)
        return answer(connection, MHD_HTTP_METHOD_NOT_ALLOWED, "Only GET and HEAD are served.\n",
                      text);
    if (!*requestContext) {
        *requestContext = &headSeen;
        return MHD_YES;
    }
    if (*uploadSize != 0) {
        *uploadSize = 0; // read and dropped
        return MHD_YES;
    }
    const HttpAnswer routed = answerGet(QByteArray(url), *static_cast<const MetricsStore *>(store));
    return answer(connection, unsigned(routed.status), routed.body, routed.type.constData());
}

} // namespace

MetricsServer::MetricsServer(const MetricsStore *metrics)
    : store(metrics), log(std::make_unique<Log>())
{
}

MetricsServer::~MetricsServer()
{
    stop();
}

bool MetricsServer::supportsIpv6()
{
    return MHD_is_feature_supported(MHD_FEATURE_IPv6) == MHD_YES;
}

bool MetricsServer::start(const QString &host, int port, QString &error)
{
    stop();
    const QHostAddress address(host);
    const bool ipv6 = address.protocol() == QAbstractSocket::IPv6Protocol;
    sockaddr_storage bind{};
    if ((ipv6 && !supportsIpv6()) || !toListenAddress(address, quint16(port), bind)) {
        error = QStringLiteral("not an address this server can use");
        return false;
    }
    unsigned int flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_ERROR_LOG;
    // epoll holds any number of idle connections on the one thread; where
    // there is none the library picks the best it has.
    flags |= MHD_is_feature_supported(MHD_FEATURE_EPOLL) == MHD_YES ? MHD_USE_EPOLL : MHD_USE_AUTO;
    if (ipv6)
        flags |= MHD_USE_IPv6;
    {
        QMutexLocker lock(&log->mutex);
        log->last.clear();
    }
    // On a connection kept alive, as Prometheus keeps it, Nagle's algorithm
    // would hold an answer's last piece until the client's delayed ACK, some
    // 40 ms a scrape; the library pushes that piece itself (0.9.75 turns
    // TCP_NODELAY on as each answer ends).
    daemon = MHD_start_daemon(
        flags, quint16(port), nullptr, nullptr, &serve, const_cast<MetricsStore *>(store),
        MHD_OPTION_SOCK_ADDR, reinterpret_cast<const sockaddr *>(&bind), MHD_OPTION_EXTERNAL_LOGGER,
        &keepLastMessage, log.get(), MHD_OPTION_CONNECTION_MEMORY_LIMIT, RequestMemoryBytes,
        MHD_OPTION_CONNECTION_TIMEOUT, IdleTimeoutSeconds, MHD_OPTION_PER_IP_CONNECTION_LIMIT,
        ConnectionsPerAddress, MHD_OPTION_CONNECTION_LIMIT, Connections, MHD_OPTION_END);
    if (!daemon) {
        QMutexLocker lock(&log->mutex);
        error = log->last.isEmpty() ? QStringLiteral("the server did not start") : log->last;
        return false;
    }
    // What the socket was bound to is what was asked for; only a port of 0
    // is the system's choice, which the library tells.
    boundHost = ipv6 ? QStringLiteral("[%1]").arg(address.toString()) : address.toString();
    return true;
}

void MetricsServer::stop()
{
    if (daemon)
        MHD_stop_daemon(daemon);
    daemon = nullptr;
}

int MetricsServer::port() const
{
    const MHD_DaemonInfo *info =
        daemon ? MHD_get_daemon_info(daemon, MHD_DAEMON_INFO_BIND_PORT) : nullptr;
    return info ? info->port : 0;
}

QString MetricsServer::boundAddress() const
{
    return daemon ? QStringLiteral("%1:%2").arg(boundHost).arg(port()) : QString();
}
