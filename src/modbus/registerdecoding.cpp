/*
 * Decodes the meter's register blocks. Each public decoder picks the entries of its block from
 * measuredQuantities and reads each one at its offset as a signed 32-bit value, high word first,
 * or as a 64-bit value for energy. The value is then divided by the entry's divisor.
 * registersToText turns identification registers into ASCII.
 */
#include "registerdecoding.h"

#include "registermap/measuredquantity.h"

namespace {

qint32 signed32At(const QVector<quint16> &registers, int offset)
{
    // High word first: 0xFFFF followed by 0xFFFE gives 0xFFFFFFFE, read as -2.
    const quint32 raw = (quint32(registers.at(offset)) << 16) | registers.at(offset + 1);
    return static_cast<qint32>(raw);
}

qint64 signed64At(const QVector<quint16> &registers, int offset)
{
    quint64 raw = 0;
    // Four words, most significant first, so registers offset to offset+3 must exist.
    for (int i = 0; i < 4; ++i)
        raw = (raw << 16) | registers.at(offset + i);
    return static_cast<qint64>(raw);
}

MeasurementMap decodeBlock(const QVector<quint16> &registers, MeasurementBlock block, int blockSize)
{
    MeasurementMap map;
    // An answer that is too short gives an empty map rather than partial values.
    if (registers.size() < blockSize)
        return map;
    // Counters are 64-bit with a 0.0001 kWh step; dividing in double keeps
    // every digit up to 2^53 (about 9 * 10^11 kWh).
    for (const MeasuredQuantity &q : measuredQuantities()) {
        if (q.block != block)
            continue;
        const double raw = block == MeasurementBlock::Energy
                               ? static_cast<double>(signed64At(registers, q.offset))
                               : signed32At(registers, q.offset);
        map.insert(QString::fromLatin1(q.key), raw / q.divisor);
    }
    return map;
}

} // namespace

MeasurementMap decodeRegularBlock(const QVector<quint16> &registers)
{
    return decodeBlock(registers, MeasurementBlock::Regular, RegularBlockSize);
}

MeasurementMap decodePowerFactorBlock(const QVector<quint16> &registers)
{
    return decodeBlock(registers, MeasurementBlock::PowerFactor, PowerFactorBlockSize);
}

MeasurementMap decodeFrequencyBlock(const QVector<quint16> &registers)
{
    return decodeBlock(registers, MeasurementBlock::Frequency, FrequencyBlockSize);
}

MeasurementMap decodeEnergyBlock(const QVector<quint16> &registers)
{
    return decodeBlock(registers, MeasurementBlock::Energy, EnergyBlockSize);
}

QString registersToText(const QVector<quint16> &registers)
{
    QString text;
    for (const quint16 reg : registers) {
        // 0x4142 followed by 0x0043 yields "AB" and then stops at the 0x00 byte, so the 'C' is
        // never read.
        for (const quint8 byte : {quint8(reg >> 8), quint8(reg & 0xFF)}) {
            if (byte == 0x00 || byte == 0xFF)
                return text.trimmed();
            if (byte >= 0x20 && byte <= 0x7E)
                text.append(QLatin1Char(char(byte)));
        }
    }
    return text.trimmed();
}
