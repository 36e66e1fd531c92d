// Turns register blocks of the meter into measurement maps and texts.
#pragma once

#include "registermap/measurementmap.h"

#include <QString>
#include <QVector>
#include <QtGlobal>

// Register counts of the four measurement blocks.
constexpr int RegularBlockSize = 124;
constexpr int PowerFactorBlockSize = 8;
constexpr int FrequencyBlockSize = 2;
constexpr int EnergyBlockSize = 36;

// Each returns an empty map when the block holds fewer registers than it needs.
MeasurementMap decodeRegularBlock(const QVector<quint16> &registers);
MeasurementMap decodePowerFactorBlock(const QVector<quint16> &registers);
MeasurementMap decodeFrequencyBlock(const QVector<quint16> &registers);
MeasurementMap decodeEnergyBlock(const QVector<quint16> &registers);

// Identification texts: two characters per register, high byte first; a 0x00
// or 0xFF byte ends the text, other unprintable bytes are skipped.
QString registersToText(const QVector<quint16> &registers);
