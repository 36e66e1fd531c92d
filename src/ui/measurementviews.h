// The two HTML documents the window shows its latest measurements in, and the
// number formatting every place that shows a measured value shares (the views,
// the history table and the exported workbook).
#pragma once

#include "modbus/measurementmap.h"

#include <QString>
#include <QStringList>

// Decimals per kind of quantity; a value always shows with the same precision
// wherever it appears.
constexpr int currentDecimals = 3;
constexpr int voltageDecimals = 1;
constexpr int powerDecimals = 1;
constexpr int powerFactorDecimals = 3;
constexpr int frequencyDecimals = 2;
constexpr int energyDecimals = 4;

// Fixed-point with a C-locale "." and no group separators, independent of the
// system locale, so shown and exported numbers read the same everywhere.
QString formatMeasurement(double value, int decimals);

// The value under key formatted as above; an absent quantity reads as 0.
QString formatMeasurement(const MeasurementMap &data, const QString &key, int decimals);

// The nine energy keys in display order, parallel to energyColumnHeaders().
QStringList energyValueKeys();

// Complete documents for QTextEdit::setHtml, with labels in the current
// language. Labels go in unescaped: English section titles carry a bare "&".
QString buildRegularDataHtml(const MeasurementMap &data);
QString buildEnergyDataHtml(const MeasurementMap &data);
