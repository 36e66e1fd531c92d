// The one description of every quantity the meter measures: where its
// registers are, how they scale, how it is shown and named. The decoders, the
// views, the history, the export, the command line and the exporter all read
// this table, so a column can never slip against its header.
#pragma once

#include "registermap/measurementmap.h"

#include <QString>
#include <QStringList>
#include <QVector>

enum class MeasurementBlock { Regular, PowerFactor, Frequency, Energy };

enum class QuantityKind {
    Current,
    PhaseVoltage,
    LineVoltage,
    ActivePower,
    ReactivePower,
    ApparentPower,
    PowerFactor,
    Frequency,
    Energy
};

// Which conductor a value belongs to. Aggregate is the average or total of the
// three phases; None is a value of the whole system (frequency, energies).
enum class Phase { None, A, B, C, AB, BC, CA, Aggregate };

struct MeasuredQuantity
{
    const char *key; // measurement-map key; fixed English, never translated
    const char *id;  // stable machine name for JSON, CSV and metrics
    MeasurementBlock block;
    int offset;  // first register's position within the block
    int divisor; // raw integer / divisor = value in engineering units
    QuantityKind kind;
    Phase phase;
    const char *label;        // Chinese column or row name as shown
    const char *englishLabel; // its catalogue entry
};

// Every quantity: the 29 of a polling sample in history-column order, then the
// nine energy counters in display order.
const QVector<MeasuredQuantity> &measuredQuantities();

// The 29 quantities of one measurement cycle (regular, power-factor and
// frequency blocks), in history-column order.
const QVector<MeasuredQuantity> &cycleQuantities();
// The nine energy counters in display order.
const QVector<MeasuredQuantity> &energyQuantities();

// The quantity of this kind and phase, or null.
const MeasuredQuantity *findQuantity(QuantityKind kind, Phase phase);
// The quantity under a map key, or null.
const MeasuredQuantity *findQuantity(const QString &key);

// Decimals a value of the kind is shown with: its register's resolution.
int decimalsOf(QuantityKind kind);
// Unit symbol of the kind; empty for the power factor.
QString unitOf(QuantityKind kind);
int decimalsOf(const MeasuredQuantity &quantity);
// Chinese name of the kind with its unit, as a row of the measurement view
// shows it ("电流 (A)").
const char *kindLabel(QuantityKind kind);

// Fixed-point with a C-locale "." and no group separators, independent of the
// system locale, so shown and exported numbers read the same everywhere.
QString formatMeasurement(double value, int decimals);
// The value under key formatted as above; an absent quantity reads as 0.
QString formatMeasurement(const MeasurementMap &data, const QString &key, int decimals);
// The quantity's value in the map, formatted with its own decimals.
QString formatQuantity(const MeasurementMap &data, const MeasuredQuantity &quantity);

// Map keys of the nine energy counters in display order.
QStringList energyValueKeys();
