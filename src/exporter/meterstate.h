// What the exporter knows of one meter at the end of its last cycle: the
// values of that one complete cycle, its health and its request counts.
#pragma once

#include "meter/meterconfiguration.h"
#include "meter/wiringcheck.h"
#include "modbus/linkstatistics.h"
#include "registermap/measuredquantity.h"
#include "registermap/measurementmap.h"

#include <QDateTime>
#include <QString>

#include <algorithm>
#include <optional>

struct MeterState
{
    QString line; // the line's label: its port as given
    int address = 0;
    bool up = false;
    // Unix time of the last complete cycle; 0 before the first.
    double lastGoodTime = 0;
    double cycleSeconds = 0; // how long the last complete cycle took
    // Measurements and energy counters of the last complete cycle; empty
    // while the meter is down, so no stale value is ever exported.
    MeasurementMap values;
    std::optional<TransformerRatios> ratios;
    std::optional<DeviceIdentity> identity;
    // The wiring check of the last complete cycle; empty while the ratios it
    // is judged with are not known.
    QList<CheckFinding> checks;
    AddressStatistics requests;
    // Energy values left out of the meter's cycles so far because they could
    // not be exported as they were (exportedenergy.h); they are not in values.
    quint64 energyRejected = 0;

    // Whether the last complete cycle read the energy block. A meter that
    // refuses it still measures; its counters are then left out, never
    // given as zeros, which a reader of counters takes for a reset. So is
    // each single value the exporter could not give as it was.
    bool hasEnergy() const
    {
        const QVector<MeasuredQuantity> &energies = energyQuantities();
        return std::any_of(energies.cbegin(), energies.cend(), [this](const MeasuredQuantity &q) {
            return values.contains(QLatin1String(q.key));
        });
    }
};
