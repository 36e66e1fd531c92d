// What `tm8215c-cli read` found, and its three renderings: a table for a
// person, JSON and CSV with stable keys for scripts.
#pragma once

#include "jsontext.h"
#include "meter/meterconfiguration.h"
#include "registermap/measurementmap.h"

#include <QDateTime>
#include <QString>
#include <QVector>

#include <optional>

struct MeasuredQuantity;

struct ReadResults
{
    int address = 0;
    QDateTime time;
    std::optional<MeasurementMap> measurements;
    std::optional<MeasurementMap> energy; // JSON leaves out a counter it lacks
    std::optional<TransformerRatios> ratios;
    std::optional<AlarmSettings> alarm;
    std::optional<quint16> deviceAddress;
    std::optional<quint16> energyControl;
    std::optional<DeviceIdentity> identity;
};

QString readResultsTable(const ReadResults &results);
QString readResultsJson(const ReadResults &results);
// The JSON object readResultsJson writes, for documents that hold several.
JsonText readResultsObject(const ReadResults &results);
// The quantities' values under their ids, each to its register's resolution.
JsonText quantitiesJson(const QVector<MeasuredQuantity> &quantities, const MeasurementMap &values);
QString readResultsCsv(const ReadResults &results);

// Local time with its UTC offset, to the millisecond (ISO 8601).
QString isoTimestamp(const QDateTime &time);
// A CSV field, quoted when it holds a separator, a quote or a line break.
QString csvField(const QString &text);
// "stop", "start", "clear" or "unknown": the command line's names.
QString energyControlKeyword(quint16 value);
