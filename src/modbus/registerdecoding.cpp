#include "registerdecoding.h"

namespace {

struct Quantity
{
    int offset;
    const char *key;
    double divisor;
};

qint32 signed32At(const QVector<quint16> &registers, int offset)
{
    const quint32 raw = (quint32(registers.at(offset)) << 16) | registers.at(offset + 1);
    return static_cast<qint32>(raw);
}

qint64 signed64At(const QVector<quint16> &registers, int offset)
{
    quint64 raw = 0;
    for (int i = 0; i < 4; ++i)
        raw = (raw << 16) | registers.at(offset + i);
    return static_cast<qint64>(raw);
}

template <int N>
MeasurementMap decode32(const QVector<quint16> &registers, int blockSize,
                        const Quantity (&quantities)[N])
{
    MeasurementMap map;
    if (registers.size() < blockSize)
        return map;
    for (const Quantity &q : quantities)
        map.insert(QString::fromLatin1(q.key), signed32At(registers, q.offset) / q.divisor);
    return map;
}

const Quantity regularQuantities[] = {
    {0, "Phase A Current", 1000},        {2, "Phase B Current", 1000},
    {4, "Phase C Current", 1000},        {8, "Average Current", 1000},
    {38, "AB Line Voltage", 10},         {40, "BC Line Voltage", 10},
    {42, "CA Line Voltage", 10},         {44, "Average Line Voltage", 10},
    {46, "Phase A Voltage", 10},         {48, "Phase B Voltage", 10},
    {50, "Phase C Voltage", 10},         {54, "Average Phase Voltage", 10},
    {80, "Phase A Active Power", 10},    {82, "Phase B Active Power", 10},
    {84, "Phase C Active Power", 10},    {86, "Total Active Power", 10},
    {88, "Phase A Reactive Power", 10},  {90, "Phase B Reactive Power", 10},
    {92, "Phase C Reactive Power", 10},  {94, "Total Reactive Power", 10},
    {96, "Phase A Apparent Power", 10},  {98, "Phase B Apparent Power", 10},
    {100, "Phase C Apparent Power", 10}, {102, "Total Apparent Power", 10},
};

const Quantity powerFactorQuantities[] = {
    {0, "Phase A Power Factor", 1000},
    {2, "Phase B Power Factor", 1000},
    {4, "Phase C Power Factor", 1000},
    {6, "Total Power Factor", 1000},
};

const Quantity frequencyQuantities[] = {{0, "Frequency", 100}};

const Quantity energyQuantities[] = {
    {0, "Input Active Energy", 10000},   {4, "Input Reactive Energy", 10000},
    {8, "Reverse Active Energy", 10000}, {12, "Reverse Reactive Energy", 10000},
    {16, "Total Active Energy", 10000},  {20, "Total Reactive Energy", 10000},
    {24, "Apparent Energy", 10000},      {28, "Net Active Energy", 10000},
    {32, "Net Reactive Energy", 10000},
};

} // namespace

MeasurementMap decodeRegularBlock(const QVector<quint16> &registers)
{
    return decode32(registers, RegularBlockSize, regularQuantities);
}

MeasurementMap decodePowerFactorBlock(const QVector<quint16> &registers)
{
    return decode32(registers, PowerFactorBlockSize, powerFactorQuantities);
}

MeasurementMap decodeFrequencyBlock(const QVector<quint16> &registers)
{
    return decode32(registers, FrequencyBlockSize, frequencyQuantities);
}

MeasurementMap decodeEnergyBlock(const QVector<quint16> &registers)
{
    MeasurementMap map;
    if (registers.size() < EnergyBlockSize)
        return map;
    // Counters are 64-bit with a 0.0001 kWh step; dividing in double keeps
    // every digit up to 2^53 (about 9 * 10^11 kWh).
    for (const Quantity &q : energyQuantities)
        map.insert(QString::fromLatin1(q.key),
                   static_cast<double>(signed64At(registers, q.offset)) / q.divisor);
    return map;
}

QString registersToText(const QVector<quint16> &registers)
{
    QString text;
    for (const quint16 reg : registers) {
        for (const quint8 byte : {quint8(reg >> 8), quint8(reg & 0xFF)}) {
            if (byte == 0x00 || byte == 0xFF)
                return text.trimmed();
            if (byte >= 0x20 && byte <= 0x7E)
                text.append(QLatin1Char(char(byte)));
        }
    }
    return text.trimmed();
}
