/*
 * Routes a GET path to its answer: /metrics, then /api/meters, then a status page file, and 404
 * for anything else. answerHeaders holds the security and caching headers that each answer gets.
 */
#include "httproutes.h"

#include "metricsformat.h"
#include "metricsstore.h"
#include "statuspage.h"

HttpAnswer answerGet(const QByteArray &path, const MetricsStore &store)
{
    if (path == "/metrics")
        return {200, MetricsContentType, renderMetrics(store.snapshot()) + store.serviceMetrics()};
    if (path == "/api/meters")
        return {200, "application/json", store.metersJson()};
    const StatusPageFile file = statusPageFile(path);
    // A null type means statusPageFile has no file for this path, so the path falls through to the
    // 404.
    if (file.type)
        return {200, file.type, file.body};
    return {404, "text/plain; charset=utf-8", "Not found; the metrics are at /metrics.\n"};
}

const QVector<QPair<const char *, const char *>> &answerHeaders()
{
    static const QVector<QPair<const char *, const char *>> headers{
        {"Content-Security-Policy",
         "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
         "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
        {"X-Content-Type-Options", "nosniff"},
        {"Cache-Control", "no-store"},
    };
    return headers;
}
