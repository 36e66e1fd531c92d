// What a meter of the simulator's static profile must show, worked out here
// from the raw register values with integer arithmetic and the test's own
// names, so that a fault of the product's decoder or formatting cannot hide.
#pragma once

#include "staticprofile.h"

#include <QMap>
#include <QString>
#include <QStringList>

// raw / divisor (a power of ten) with as many decimals as the divisor has
// zeros: 2301/10 -> "230.1", -950/1000 -> "-0.950", 0/10000 -> "0.0000".
inline QString decimalText(qint64 raw, int divisor)
{
    int decimals = 0;
    for (int d = divisor; d > 1; d /= 10)
        ++decimals;
    const bool negative = raw < 0;
    const quint64 magnitude = negative ? quint64(-(raw + 1)) + 1 : quint64(raw);
    QString text = QString::number(magnitude / quint64(divisor));
    if (decimals > 0)
        text += QLatin1Char('.') + QString::number(magnitude % quint64(divisor))
                                       .rightJustified(decimals, QLatin1Char('0'));
    return negative ? QLatin1Char('-') + text : text;
}

// The JSON and CSV name of a quantity: its key in lower case with
// underscores, except the energy counters, named import/export there.
inline QString quantityId(const char *key)
{
    static const QMap<QString, QString> renamed = {
        {QStringLiteral("Input Active Energy"), QStringLiteral("import_active_energy")},
        {QStringLiteral("Input Reactive Energy"), QStringLiteral("import_reactive_energy")},
        {QStringLiteral("Reverse Active Energy"), QStringLiteral("export_active_energy")},
        {QStringLiteral("Reverse Reactive Energy"), QStringLiteral("export_reactive_energy")},
    };
    const QString name = QLatin1String(key);
    return renamed.value(name, name.toLower().replace(QLatin1Char(' '), QLatin1Char('_')));
}

inline bool isEnergyQuantity(const StaticQuantity &q)
{
    return q.words == 4;
}

// id -> number text of the measurements (energy false) or the energy counters
// of the static meter at `address`.
inline QMap<QString, QString> expectedTexts(int address, bool energy)
{
    QMap<QString, QString> texts;
    for (const StaticQuantity &q : staticQuantities(address))
        if (isEnergyQuantity(q) == energy)
            texts.insert(quantityId(q.key), decimalText(q.raw, q.divisor));
    return texts;
}

// The 31 columns of a polling row (CSV and workbook): time, address, then
// these quantities in this order.
inline QStringList pollingColumnKeys()
{
    return {"Phase A Current",
            "Phase B Current",
            "Phase C Current",
            "Average Current",
            "Phase A Voltage",
            "Phase B Voltage",
            "Phase C Voltage",
            "Average Phase Voltage",
            "AB Line Voltage",
            "BC Line Voltage",
            "CA Line Voltage",
            "Average Line Voltage",
            "Phase A Active Power",
            "Phase B Active Power",
            "Phase C Active Power",
            "Total Active Power",
            "Phase A Reactive Power",
            "Phase B Reactive Power",
            "Phase C Reactive Power",
            "Total Reactive Power",
            "Phase A Apparent Power",
            "Phase B Apparent Power",
            "Phase C Apparent Power",
            "Total Apparent Power",
            "Phase A Power Factor",
            "Phase B Power Factor",
            "Phase C Power Factor",
            "Total Power Factor",
            "Frequency"};
}

// The nine energy columns a polling row has after the 31 when polled with
// the energy counters, in this order.
inline QStringList pollingEnergyColumnKeys()
{
    return {"Input Active Energy",     "Input Reactive Energy", "Reverse Active Energy",
            "Reverse Reactive Energy", "Total Active Energy",   "Total Reactive Energy",
            "Apparent Energy",         "Net Active Energy",     "Net Reactive Energy"};
}

// The value texts of a polling row of the static meter at `address`, with
// its energy columns or without.
inline QStringList expectedRowValues(int address, bool withEnergy = false)
{
    QMap<QString, QString> byKey;
    for (const StaticQuantity &q : staticQuantities(address))
        byKey.insert(QLatin1String(q.key), decimalText(q.raw, q.divisor));
    QStringList values;
    for (const QString &key : pollingColumnKeys())
        values << byKey.value(key);
    if (withEnergy)
        for (const QString &key : pollingEnergyColumnKeys())
            values << byKey.value(key);
    return values;
}

// The header line of the polling CSV, as its readers see it.
constexpr const char *pollingCsvHeader =
    "Time,Address,IA (A),IB (A),IC (A),I Avg (A),UA (V),UB (V),UC (V),U Avg (V),UAB (V),"
    "UBC (V),UCA (V),U Line Avg (V),PA (W),PB (W),PC (W),P Total (W),QA (var),QB (var),"
    "QC (var),Q Total (var),SA (VA),SB (VA),SC (VA),S Total (VA),PFA,PFB,PFC,PF Total,"
    "Freq (Hz)";
// What a log polled with the energy counters has after that header.
constexpr const char *pollingCsvEnergyHeader =
    ",Import Active Energy (kWh),Import Reactive Energy (kWh),Export Active Energy (kWh),"
    "Export Reactive Energy (kWh),Total Active Energy (kWh),Total Reactive Energy (kWh),"
    "Apparent Energy (kWh),Net Active Energy (kWh),Net Reactive Energy (kWh)";
