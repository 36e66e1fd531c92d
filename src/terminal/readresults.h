// What `tm8215c-cli read` found, and its three renderings: a table for a
// person, JSON and CSV with stable keys for scripts.
#pragma once

#include "jsontext.h"
#include "meter/meterconfiguration.h"
#include "registermap/measurementmap.h"

#include <QDateTime>
#include <QString>

#include <optional>

struct ReadResults
{
    int address = 0;
    QDateTime time;
    std::optional<MeasurementMap> measurements;
    std::optional<MeasurementMap> energy;
    std::optional<TransformerRatios> ratios;
    std::optional<AlarmSettings> alarm;
    std::optional<quint16> deviceAddress;
    std::optional<quint16> energyControl;
    std::optional<DeviceIdentity> identity;
};

QString readResultsTable(const ReadResults &results);
QString readResultsJson(const ReadResults &results);
// The object readResultsJson writes, for a caller that adds members of its own.
JsonText readResultsObject(const ReadResults &results);
QString readResultsCsv(const ReadResults &results);

// Local time with its UTC offset, to the millisecond (ISO 8601).
QString isoTimestamp(const QDateTime &time);
// A CSV field, quoted when it holds a separator, a quote or a line break.
QString csvField(const QString &text);
// "stop", "start", "clear" or "unknown": the command line's names.
QString energyControlKeyword(quint16 value);
