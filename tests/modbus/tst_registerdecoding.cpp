// Measurement and identification decoding from literal register blocks.
#include "modbus/registerdecoding.h"

#include <QtTest>

namespace {

// Builds a zero-filled block of the given size with only the listed offsets set; every offset must
// stay below size.
QVector<quint16> block(int size, std::initializer_list<std::pair<int, quint16>> values)
{
    QVector<quint16> registers(size, 0);
    for (const auto &v : values)
        registers[v.first] = v.second;
    return registers;
}

// Packs bytes two to a register, first byte in the high half, so "AB" becomes 0x4142; an odd last
// byte is dropped by the i + 1 < size condition.
QVector<quint16> text(const QByteArray &bytes)
{
    QVector<quint16> registers;
    for (int i = 0; i + 1 < bytes.size(); i += 2)
        registers.append(quint16(quint8(bytes.at(i)) << 8 | quint8(bytes.at(i + 1))));
    return registers;
}

} // namespace

class TestRegisterDecoding : public QObject
{
    Q_OBJECT

private slots:
    void values_data();
    void values();
    void keySetsAreDisjoint();
    void shortBlocksGiveEmptyMaps();
    void energyKeepsEveryDigit();
    void texts_data();
    void texts();
};

using Decoder = MeasurementMap (*)(const QVector<quint16> &);
// Registering the function-pointer type lets it be a data column, so one test body runs every
// decoder.
Q_DECLARE_METATYPE(Decoder)

void TestRegisterDecoding::values_data()
{
    QTest::addColumn<Decoder>("decoder");
    QTest::addColumn<QVector<quint16>>("registers");
    QTest::addColumn<QString>("key");
    QTest::addColumn<double>("value");

    // Rows expect the raw value scaled per quantity: the pair 0xFFFF 0xFC18 is the signed value
    // -1000 and reads as -1.0, 2345 reads as 2.345 (thousandths), and 0x08FC = 2300 reads as 230.0
    // (tenths).
    const Decoder regular = decodeRegularBlock;
    QTest::newRow("signed current")
        << regular << block(124, {{0, 0xFFFF}, {1, 0xFC18}}) << "Phase A Current" << -1.0;
    QTest::newRow("phase A voltage")
        << regular << block(124, {{46, 0x0000}, {47, 0x08FC}}) << "Phase A Voltage" << 230.0;
    QTest::newRow("average current at offset 8")
        << regular << block(124, {{9, 2345}}) << "Average Current" << 2.345;
    QTest::newRow("AB line voltage at offset 38")
        << regular << block(124, {{39, 4001}}) << "AB Line Voltage" << 400.1;
    QTest::newRow("average phase voltage at offset 54")
        << regular << block(124, {{55, 2302}}) << "Average Phase Voltage" << 230.2;
    // A high word of 1 gives 65536, read as 6553.6, so the pair is high word first, in tenths.
    QTest::newRow("total apparent power, high word")
        << regular << block(124, {{102, 0x0001}, {103, 0x0000}}) << "Total Apparent Power"
        << 6553.6;
    QTest::newRow("total power factor")
        << Decoder(decodePowerFactorBlock) << block(8, {{6, 0}, {7, 0x03E8}})
        << "Total Power Factor" << 1.0;
    QTest::newRow("negative power factor")
        << Decoder(decodePowerFactorBlock) << block(8, {{6, 0xFFFF}, {7, 0xFC18}})
        << "Total Power Factor" << -1.0;
    // 0x1388 = 5000 reads as 50.0, so frequency is in hundredths.
    QTest::newRow("frequency") << Decoder(decodeFrequencyBlock) << block(2, {{1, 0x1388}})
                               << "Frequency" << 50.0;
    // Four 0xFFFF words form the signed 64-bit value -1, one ten-thousandth step below zero.
    QTest::newRow("energy minus one step")
        << Decoder(decodeEnergyBlock)
        << block(36, {{32, 0xFFFF}, {33, 0xFFFF}, {34, 0xFFFF}, {35, 0xFFFF}})
        << "Net Reactive Energy" << -0.0001;
}

void TestRegisterDecoding::values()
{
    QFETCH(Decoder, decoder);
    QFETCH(QVector<quint16>, registers);
    QFETCH(QString, key);
    QFETCH(double, value);
    // QCOMPARE on doubles uses a fuzzy compare, so results such as 2.345 match despite rounding.
    const MeasurementMap map = decoder(registers);
    QVERIFY(map.contains(key));
    QCOMPARE(map.value(key), value);
}

void TestRegisterDecoding::keySetsAreDisjoint()
{
    const QList<MeasurementMap> maps = {
        decodeRegularBlock(QVector<quint16>(124)), decodePowerFactorBlock(QVector<quint16>(8)),
        decodeFrequencyBlock(QVector<quint16>(2)), decodeEnergyBlock(QVector<quint16>(36))};
    // All-zero blocks of exactly the required size still yield every key, so these counts are the
    // number of keys each decoder produces; seen fails on a key that two decoders share.
    const QList<int> sizes = {24, 4, 1, 9};
    QSet<QString> seen;
    for (int i = 0; i < maps.size(); ++i) {
        QCOMPARE(maps.at(i).size(), sizes.at(i));
        for (const QString &key : maps.at(i).keys()) {
            QVERIFY2(!seen.contains(key), qPrintable(key));
            seen.insert(key);
        }
    }
}

void TestRegisterDecoding::shortBlocksGiveEmptyMaps()
{
    // One register short of each decoder's minimum gives an empty map, not a partial one.
    QVERIFY(decodeRegularBlock(QVector<quint16>(123)).isEmpty());
    QVERIFY(decodePowerFactorBlock(QVector<quint16>(7)).isEmpty());
    QVERIFY(decodeFrequencyBlock(QVector<quint16>(1)).isEmpty());
    QVERIFY(decodeEnergyBlock(QVector<quint16>(35)).isEmpty());
}

void TestRegisterDecoding::energyKeepsEveryDigit()
{
    // 1234567.8912 kWh is 12345678912 steps: 0x0000 0x0002 0xDFDC 0x1C40.
    const MeasurementMap map =
        decodeEnergyBlock(block(36, {{1, 0x0002}, {2, 0xDFDC}, {3, 0x1C40}}));
    // 12345678912 does not fit in 32 bits; the exact division and the four-decimal print check
    // that no digit is lost.
    QCOMPARE(map.value("Input Active Energy"), 12345678912 / 10000.0);
    QCOMPARE(QString::number(map.value("Input Active Energy"), 'f', 4),
             QStringLiteral("1234567.8912"));
}

void TestRegisterDecoding::texts_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");
    // The rows expect text to stop at the first zero or 0xFF byte, skip control bytes and bytes
    // above 0x7F, and drop a leading blank.
    QTest::newRow("ends at zero") << QByteArray::fromHex("4142434400004545") << "ABCD";
    QTest::newRow("first byte zero") << QByteArray::fromHex("0041") << "";
    QTest::newRow("first byte ff") << QByteArray::fromHex("ff41") << "";
    QTest::newRow("control byte skipped") << QByteArray::fromHex("410142430000") << "ABC";
    QTest::newRow("ff ends like zero") << QByteArray::fromHex("4142ff43") << "AB";
    QTest::newRow("leading blank trimmed") << QByteArray::fromHex("2043322e3032") << "C2.02";
    QTest::newRow("high bytes skipped") << QByteArray::fromHex("c3a941") << "A";
}

void TestRegisterDecoding::texts()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    // Padding keeps an odd last byte, e.g. c3a941 becomes the registers 0xC3A9 and 0x4100.
    if (bytes.size() % 2)
        bytes.append('\0');
    QCOMPARE(registersToText(text(bytes)), expected);
}

QTEST_APPLESS_MAIN(TestRegisterDecoding)
#include "tst_registerdecoding.moc"
