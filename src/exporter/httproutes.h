// What the exporter answers to a GET, whichever HTTP server carries it:
// /metrics for Prometheus, /api/meters as JSON, and the status page at / with
// its files. Built from a snapshot of the store, so an answer never waits on
// the lines and a server thread only copies.
#pragma once

#include <QByteArray>
#include <QPair>
#include <QVector>

class MetricsStore;

struct HttpAnswer
{
    int status = 200;
    QByteArray type;
    QByteArray body;
};

// path: the request's path without its query.
HttpAnswer answerGet(const QByteArray &path, const MetricsStore &store);

// Headers every answer carries: the status page may run only its own script
// and style sheet, from this server, and nothing it shows is a frame of
// another site's page.
const QVector<QPair<const char *, const char *>> &answerHeaders();
