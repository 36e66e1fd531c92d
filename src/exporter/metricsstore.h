// The meters' latest states, written by the polling thread and read by the
// HTTP threads: each scrape copies them whole under a lock, so a scrape sees
// every meter as one complete cycle left it and never waits on the line.
#pragma once

#include "meterstate.h"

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

private:
    mutable QMutex mutex;
    QList<MeterState> states; // in the order meters were first published
    std::function<QByteArray()> renderService;
};
