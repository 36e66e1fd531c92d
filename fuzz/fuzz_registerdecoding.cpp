// The block decoders and the identification text decoder fed register
// vectors of any length and content. The input is read as registers, high
// byte first; an odd last byte is ignored.
#include "fuzzcheck.h"
#include "modbus/registerdecoding.h"

#include <QVector>

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace {

// largest is the largest magnitude a raw value of the block can reach after
// its smallest divisor.
void checkBlock(MeasurementMap (*decode)(const QVector<quint16> &),
                const QVector<quint16> &registers, int blockSize, int keyCount, double largest)
{
    const MeasurementMap map = decode(registers);
    if (registers.size() < blockSize) {
        FUZZ_CHECK(map.isEmpty());
        return;
    }
    FUZZ_CHECK(map.size() == keyCount);
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        FUZZ_CHECK(!it.key().isEmpty());
        FUZZ_CHECK(std::isfinite(it.value()));
        FUZZ_CHECK(std::fabs(it.value()) <= largest);
    }
    // Registers after the block never change what it decodes to.
    if (registers.size() > blockSize)
        FUZZ_CHECK(decode(registers.mid(0, blockSize)) == map);
}

void checkText(const QVector<quint16> &registers)
{
    const QString text = registersToText(registers);
    FUZZ_CHECK(text == text.trimmed());
    FUZZ_CHECK(text.size() <= 2 * registers.size());

    // The text is the printable bytes in front of the first 0x00 or 0xFF,
    // high byte first, without blanks at either end.
    QString expected;
    bool ended = false;
    for (int i = 0; i < registers.size() && !ended; ++i) {
        for (const quint8 byte : {quint8(registers.at(i) >> 8), quint8(registers.at(i) & 0xFF)}) {
            if (byte == 0x00 || byte == 0xFF) {
                ended = true;
                break;
            }
            if (byte >= 0x20 && byte <= 0x7E)
                expected.append(QLatin1Char(char(byte)));
        }
    }
    FUZZ_CHECK(text == expected.trimmed());
    for (const QChar c : text)
        FUZZ_CHECK(c.unicode() >= 0x20 && c.unicode() <= 0x7E);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QVector<quint16> registers(int(size / 2));
    for (int i = 0; i < registers.size(); ++i)
        registers[i] = quint16(data[2 * i] << 8 | data[2 * i + 1]);

    const double largest32 = 2147483648.0;
    checkBlock(decodeRegularBlock, registers, RegularBlockSize, 24, largest32 / 10);
    checkBlock(decodePowerFactorBlock, registers, PowerFactorBlockSize, 4, largest32 / 1000);
    checkBlock(decodeFrequencyBlock, registers, FrequencyBlockSize, 1, largest32 / 100);
    checkBlock(decodeEnergyBlock, registers, EnergyBlockSize, 9, 9223372036854775808.0 / 10000);
    checkText(registers);
    return 0;
}
