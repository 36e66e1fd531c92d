// The meters' latest states, written by the polling thread and read by the
// HTTP threads: each scrape copies them whole under a lock, so a scrape sees
// every meter as one complete cycle left it and never waits on the line.
#pragma once

#include "meterstate.h"

#include <QByteArray>
#include <QList>
#include <QMutex>

#include <functional>

class MetricsStore
{
public:
    void publish(const MeterState &state);
    QList<MeterState> snapshot() const;
    // Families of the exporter as a whole (MQTT's), appended to each scrape;
    // set before the server starts, called on the HTTP threads.
    void setServiceMetrics(std::function<QByteArray()> render);
    QByteArray serviceMetrics() const;
    // /api/meters's document of the same states.
    QByteArray metersJson() const;

private:
    mutable QMutex mutex;
    QList<MeterState> states; // in the order meters were first published
    std::function<QByteArray()> renderService;
    // Each state's JSON object, rendered by publish() outside the lock: a
    // meter changes once a cycle, while the page asks every 2 s.
    QList<QByteArray> jsonObjects;
};
