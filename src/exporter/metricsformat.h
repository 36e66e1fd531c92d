// The meters' states in the Prometheus text exposition format (version
// 0.0.4): one family per quantity in base units, `_total` for counters, the
// labels line, address (and a site file's name and location) and, where it
// applies, phase.
#pragma once

#include "meterstate.h"

#include <QByteArray>
#include <QList>

QByteArray renderMetrics(const QList<MeterState> &meters);

// The content type a scrape is answered with.
constexpr const char *MetricsContentType = "text/plain; version=0.0.4; charset=utf-8";
