// What `tm8215c-cli read` found, and its three renderings: a table for a
// person, JSON and CSV with stable keys for scripts.
#pragma once

#include "meter/jsontext.h"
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
QString readResultsCsv(const ReadResults &results);

// A CSV field, quoted when it holds a separator, a quote or a line break.
QString csvField(const QString &text);
// "stop", "start", "clear" or "unknown": the command line's names.
QString energyControlKeyword(quint16 value);
