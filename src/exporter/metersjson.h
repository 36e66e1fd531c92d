// GET /api/meters: every meter of every line as one JSON document, each under
// the keys of `tm8215c-cli read --format json` plus its line, health, wiring
// check and request counters, for the status page and for scripts.
#pragma once

#include "meterstate.h"

#include <QByteArray>
#include <QList>

QByteArray renderMetersJson(const QList<MeterState> &states);

// The same in two steps: each meter's object once, when its cycle ends, and
// the document from those at each request, which then only copies bytes.
QByteArray renderMeterJson(const MeterState &state);
QByteArray joinMetersJson(const QList<QByteArray> &meters);
