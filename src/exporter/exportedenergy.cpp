// The energy values the exporter can give out as they are, and the others.
#include "exportedenergy.h"

#include <cmath>

namespace {

// Every whole number up to 2^53 is a float64 of its own; beyond, the gaps
// between float64s grow past one joule.
constexpr qint64 ExactJoules = Q_INT64_C(1) << 53;
// The meter counts in steps of 0.0001 kWh, 360 J each.
constexpr double StepsPerKwh = 10000.0;
constexpr qint64 JoulesPerStep = 360;

} // namespace

bool isGrowingEnergy(const MeasuredQuantity &quantity)
{
    return quantity.kind == QuantityKind::Energy &&
           qstrcmp(quantity.id, "net_active_energy") != 0 &&
           qstrcmp(quantity.id, "net_reactive_energy") != 0;
}

std::optional<qint64> exportedJoules(const MeasuredQuantity &quantity, double kWh)
{
    // A register's value is kWh to 15 digits and more below the bound, so
    // its steps come back whole. Bounded in floating point first: rounding
    // a value beyond 2^63 to an integer is undefined.
    const double steps = kWh * StepsPerKwh;
    if (!(std::fabs(steps) <= double(ExactJoules / JoulesPerStep + 1)))
        return std::nullopt;
    const qint64 joules = qRound64(steps) * JoulesPerStep;
    if (qAbs(joules) > ExactJoules || (joules < 0 && isGrowingEnergy(quantity)))
        return std::nullopt;
    return joules;
}

QList<RejectedEnergy> takeOutUnexportableEnergies(MeasurementMap &values)
{
    QList<RejectedEnergy> rejected;
    for (const MeasuredQuantity &q : energyQuantities()) {
        const auto value = values.find(QLatin1String(q.key));
        if (value == values.end() || exportedJoules(q, *value))
            continue;
        rejected.append({&q, *value});
        values.erase(value);
    }
    return rejected;
}

QString rejectionText(const RejectedEnergy &rejected)
{
    // A value beyond the bound came through a float64 too: its last digits
    // are not the meter's.
    const QString id = QLatin1String(rejected.quantity->id);
    if (rejected.kWh < 0 && isGrowingEnergy(*rejected.quantity))
        return QStringLiteral("%1 %2 kWh left out: a counter is never negative")
            .arg(id, formatMeasurement(rejected.kWh, decimalsOf(*rejected.quantity)));
    return QStringLiteral("%1 of about %2 kWh left out: beyond 2^53 J, what a counter holds to "
                          "the joule")
        .arg(id, QString::number(rejected.kWh, 'g', 6));
}
