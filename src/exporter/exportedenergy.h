// Which energy values the exporter gives out: each as a whole number of
// joules (W s; var s and VA s for reactive and apparent energy) that a
// float64 holds exactly, and never below zero for a counter that only grows.
// A value that is not is left out of its meter's sample, in /metrics,
// /api/meters and MQTT alike, and counted; it is never written as a number
// it is not.
#pragma once

#include "registermap/measuredquantity.h"

#include <QList>
#include <QString>

#include <optional>

// Whether the quantity only grows (imported and exported energy, their sums,
// apparent energy): a counter, which is never negative. The net values are
// differences of two counters and may be.
bool isGrowingEnergy(const MeasuredQuantity &quantity);

// The value in joules, exactly, or none when it cannot be given out: beyond
// 2^53 J, where a float64 (a Prometheus sample, a JSON reader's number) no
// longer holds every whole joule and the meter's 360 J steps blur; below
// zero for a growing counter; or not a number at all.
std::optional<qint64> exportedJoules(const MeasuredQuantity &quantity, double kWh);

struct RejectedEnergy
{
    const MeasuredQuantity *quantity;
    double kWh;
};

// Takes out of the values every energy value exportedJoules refuses, and
// says which went.
QList<RejectedEnergy> takeOutUnexportableEnergies(MeasurementMap &values);

// The journal's words for one: "import_active_energy -0.0001 kWh left out:
// a counter is never negative", "import_active_energy of about 9.22337e+14
// kWh left out: beyond 2^53 J, ...".
QString rejectionText(const RejectedEnergy &rejected);
