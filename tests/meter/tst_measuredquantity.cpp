// The quantity table against the simulator's register profile, the decoders and the
// history headers: a quantity in the wrong register or column shows up here.
#include "meter/samplehistory.h"
#include "modbus/registerdecoding.h"
#include "registermap/measuredquantity.h"
#include "staticprofile.h"
#include "texts/languagestate.h"
#include "texts/translationcatalogue.h"

#include <QSet>
#include <QtTest>

#include <optional>

namespace {

// Where each block starts in the meter's register map and how many registers it holds.
quint16 blockStart(MeasurementBlock block)
{
    // Each block's first register address, added to a quantity's offset to get the absolute
    // register the simulator is asked for.
    switch (block) {
    case MeasurementBlock::Regular:
        return 0x0100;
    case MeasurementBlock::PowerFactor:
        return 0x0180;
    case MeasurementBlock::Frequency:
        return 0x01B0;
    case MeasurementBlock::Energy:
        return 0x0600;
    }
    // Reached only for a value outside the enumerators, so the function still returns on every
    // path.
    return 0;
}

// Register counts come from the decoder's block-size constants, so a table offset is checked
// against the same length the decoder reads.
int blockSize(MeasurementBlock block)
{
    switch (block) {
    case MeasurementBlock::Regular:
        return RegularBlockSize;
    case MeasurementBlock::PowerFactor:
        return PowerFactorBlockSize;
    case MeasurementBlock::Frequency:
        return FrequencyBlockSize;
    case MeasurementBlock::Energy:
        return EnergyBlockSize;
    }
    return 0;
}

// Linear search by key through the quantities the simulated meter at `address` serves; nullopt
// when the key is not among them.
std::optional<StaticQuantity> staticQuantity(const QString &key, int address = 1)
{
    for (const StaticQuantity &q : staticQuantities(address))
        if (key == QLatin1String(q.key))
            return q;
    return std::nullopt;
}

// The registers a static meter serves for a whole block.
QVector<quint16> staticBlock(int address, MeasurementBlock block)
{
    // Reads the block one register at a time, from the block start upward; for the PowerFactor
    // block the first entry is register 0x0180.
    QVector<quint16> registers;
    for (int i = 0; i < blockSize(block); ++i)
        registers.append(staticRegisterValue(address, quint16(blockStart(block) + i)));
    return registers;
}

// A raw register value written out with the decimal point `decimals` digits from the right,
// by integer arithmetic, so that the expectation does not share the formatter under test.
QString fixedPointText(qint64 raw, int decimals)
{
    // scale is 10^decimals; with raw -1234 and 2 decimals the magnitude 1234 gives "12", then the
    // remainder 34 gives ".34", then the sign makes "-12.34".
    qint64 scale = 1;
    for (int i = 0; i < decimals; ++i)
        scale *= 10;
    // Working on the magnitude keeps the remainder non-negative and keeps the sign when the
    // integer part is zero: raw -5 with 2 decimals becomes "-0.05", not "0.05".
    const qint64 magnitude = raw < 0 ? -raw : raw;
    QString text = QString::number(magnitude / scale);
    // The fraction is padded on the left, so raw 5 with 3 decimals gives "0.005".
    if (decimals > 0)
        text += QLatin1Char('.') +
                QString::number(magnitude % scale).rightJustified(decimals, QLatin1Char('0'));
    return raw < 0 ? QLatin1Char('-') + text : text;
}

// How the names of each kind spell it: the key's ending, a word of the Chinese label and
// the symbol the English label starts with.
struct KindNames
{
    // The key ending alone does not tell a phase voltage from a line voltage, since both keys end
    // in "Voltage"; namesAgree checks "Line" separately.
    const char *key;
    const char *chinese;
    const char *symbol;
};

// Energy quantities have no names here and fall through to "?", so only cycle quantities may be
// checked with this; both voltage kinds share the symbol "U".
KindNames kindNames(QuantityKind kind)
{
    switch (kind) {
    case QuantityKind::Current:
        return {"Current", "电流", "I"};
    case QuantityKind::PhaseVoltage:
        return {"Voltage", "相电压", "U"};
    case QuantityKind::LineVoltage:
        return {"Line Voltage", "线电压", "U"};
    case QuantityKind::ActivePower:
        return {"Active Power", "有功", "P"};
    case QuantityKind::ReactivePower:
        return {"Reactive Power", "无功", "Q"};
    case QuantityKind::ApparentPower:
        return {"Apparent Power", "视在", "S"};
    case QuantityKind::PowerFactor:
        return {"Power Factor", "PF", "PF"};
    case QuantityKind::Frequency:
        return {"Frequency", "频率", "Freq"};
    case QuantityKind::Energy:
        break;
    }
    return {"?", "?", "?"};
}

// Single letters name one phase, two letters a line-to-line pair; None, Aggregate and any other
// phase give an empty string.
QString phaseName(Phase phase)
{
    switch (phase) {
    case Phase::A:
        return QStringLiteral("A");
    case Phase::B:
        return QStringLiteral("B");
    case Phase::C:
        return QStringLiteral("C");
    case Phase::AB:
        return QStringLiteral("AB");
    case Phase::BC:
        return QStringLiteral("BC");
    case Phase::CA:
        return QStringLiteral("CA");
    default:
        return QString();
    }
}

} // namespace

// Checks the quantity table against the simulator's register profile, the block decoders and the
// history headers and row cells.
class TestMeasuredQuantity : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void tableIsConsistent();
    void registerAndResolution_data();
    void registerAndResolution();
    void namesAgree_data();
    void namesAgree();
    void decodesStaticBlocks_data();
    void decodesStaticBlocks();
    void headersLineUpWithRowCells_data();
    void headersLineUpWithRowCells();
};

// Qt Test runs this after every test function, so the English row of headersLineUpWithRowCells
// leaves the shared language state back in Chinese.
void TestMeasuredQuantity::cleanup()
{
    LanguageState::instance().setEnglish(false);
}

void TestMeasuredQuantity::tableIsConsistent()
{
    const QVector<MeasuredQuantity> &all = measuredQuantities();
    const QVector<MeasuredQuantity> &cycle = cycleQuantities();
    const QVector<MeasuredQuantity> &energy = energyQuantities();
    // 29 cycle quantities: the 24 regular, 4 power-factor and 1 frequency values
    // decodesStaticBlocks counts.
    QCOMPARE(cycle.size(), 29);
    QCOMPARE(energy.size(), 9);
    QCOMPARE(all.size(), cycle.size() + energy.size());
    // The table lists the cycle first, in column order, then the energy counters.
    for (int i = 0; i < all.size(); ++i) {
        // Subtracting 29 gives the index into the energy list, which matches cycle.size() once the
        // comparison above has passed.
        const MeasuredQuantity &listed = i < cycle.size() ? cycle.at(i) : energy.at(i - 29);
        QCOMPARE(QLatin1String(all.at(i).key), QLatin1String(listed.key));
    }

    // Sets drop duplicates, so comparing their sizes with the table size afterwards proves each
    // key, id and label is unique.
    QSet<QString> keys, ids, labels, englishLabels;
    QSet<QPair<int, int>> cycleKindPhases;
    QMap<MeasurementBlock, QVector<bool>> used;
    for (const MeasuredQuantity &q : all) {
        const QString key = QLatin1String(q.key);
        keys << key;
        ids << QLatin1String(q.id);
        labels << QString::fromUtf8(q.label);
        englishLabels << QLatin1String(q.englishLabel);
        // Ids must be lowercase words joined by single underscores: no digits, no capitals, no
        // leading, trailing or doubled underscore.
        QVERIFY2(QRegularExpression("^[a-z]+(_[a-z]+)*$").match(q.id).hasMatch(), q.id);

        // The key lookup has to return the very entry it was built from, not merely some entry.
        QVERIFY2(findQuantity(key) && findQuantity(key)->key == q.key, q.key);
        const bool energyKind = q.kind == QuantityKind::Energy;
        // Block and kind imply each other for energy, power factor and frequency, so the Regular
        // block holds everything else.
        QCOMPARE(q.block == MeasurementBlock::Energy, energyKind);
        QCOMPARE(q.block == MeasurementBlock::PowerFactor, q.kind == QuantityKind::PowerFactor);
        QCOMPARE(q.block == MeasurementBlock::Frequency, q.kind == QuantityKind::Frequency);
        if (!energyKind) {
            // Kind and phase are recorded as a pair; the size check below proves no two cycle
            // quantities share both, and the lookup by pair must return this entry.
            cycleKindPhases << qMakePair(int(q.kind), int(q.phase));
            const MeasuredQuantity *byKind = findQuantity(q.kind, q.phase);
            QVERIFY2(byKind && byKind->key == q.key, q.key);
        }

        // Each register of a block belongs to one quantity at most.
        const int words = energyKind ? 4 : 2;
        // The map default-constructs an empty vector on a block's first use; resizing to the same
        // block size later keeps the flags already set.
        QVector<bool> &taken = used[q.block];
        taken.resize(blockSize(q.block));
        // The bounds check comes before indexing, so a bad offset fails the test instead of
        // reading outside the vector.
        QVERIFY2(q.offset >= 0 && q.offset + words <= taken.size(), q.key);
        for (int r = q.offset; r < q.offset + words; ++r) {
            QVERIFY2(!taken.at(r), q.key);
            taken[r] = true;
        }
    }
    QCOMPARE(keys.size(), all.size());
    QCOMPARE(ids.size(), all.size());
    QCOMPARE(labels.size(), all.size());
    QCOMPARE(englishLabels.size(), all.size());
    QCOMPARE(cycleKindPhases.size(), cycle.size());
    // A key the table lacks gives a null result.
    QCOMPARE(findQuantity(QStringLiteral("Phase D Current")), nullptr);

    QStringList energyKeys;
    for (const MeasuredQuantity &q : energy)
        energyKeys << QLatin1String(q.key);
    // The energy value keys must follow the energy table's order, not merely hold the same keys.
    QCOMPARE(energyValueKeys(), energyKeys);

    // The simulator serves no quantity the table lacks.
    QSet<QString> servedKeys;
    for (const StaticQuantity &s : staticQuantities(1))
        servedKeys << QLatin1String(s.key);
    // Equal sets prove both directions: every served key is in the table and every table key is
    // served.
    QCOMPARE(servedKeys, keys);
}

void TestMeasuredQuantity::registerAndResolution_data()
{
    QTest::addColumn<int>("index");
    // One row per table entry, named by its key so a failure names the quantity.
    for (int i = 0; i < measuredQuantities().size(); ++i)
        QTest::newRow(measuredQuantities().at(i).key) << i;
}

void TestMeasuredQuantity::registerAndResolution()
{
    QFETCH(int, index);
    const MeasuredQuantity &q = measuredQuantities().at(index);
    const std::optional<StaticQuantity> reference = staticQuantity(QLatin1String(q.key));
    QVERIFY(reference);
    // Block start plus offset must be the simulator's register; an offset of 4 in the PowerFactor
    // block would have to be register 0x0184.
    QCOMPARE(int(blockStart(q.block) + q.offset), int(reference->reg));
    QCOMPARE(q.divisor, reference->divisor);
    QCOMPARE(reference->words, q.kind == QuantityKind::Energy ? 4 : 2);

    // The value is shown with exactly the register's resolution.
    const int decimals = decimalsOf(q);
    // The per-quantity resolution has to match the resolution of its kind.
    QCOMPARE(decimals, decimalsOf(q.kind));
    // The divisor must be 10^decimals; two decimals mean a divisor of 100, so the shown digits are
    // exactly the register's digits.
    int scale = 1;
    for (int i = 0; i < decimals; ++i)
        scale *= 10;
    QCOMPARE(q.divisor, scale);
    MeasurementMap values;
    // The formatter is given the simulator's scaled value, and its text must equal the raw integer
    // written out with the point placed by integer arithmetic.
    values.insert(QLatin1String(q.key), reference->value());
    QCOMPARE(formatQuantity(values, q), fixedPointText(reference->raw, decimals));
    if (q.kind == QuantityKind::Energy)
        QCOMPARE(unitOf(q.kind), QStringLiteral("kWh"));
}

void TestMeasuredQuantity::namesAgree_data()
{
    QTest::addColumn<int>("index");
    // Only cycle quantities, since kindNames has no names for energy.
    for (int i = 0; i < cycleQuantities().size(); ++i)
        QTest::newRow(cycleQuantities().at(i).key) << i;
}

void TestMeasuredQuantity::namesAgree()
{
    // The key is tied to its register above; the kind, the phase and both labels must name
    // the same quantity, or a header would stand over another quantity's values.
    QFETCH(int, index);
    const MeasuredQuantity &q = cycleQuantities().at(index);
    const QString key = QLatin1String(q.key);
    const QString label = QString::fromUtf8(q.label);
    const QString english = QString::fromLatin1(q.englishLabel);
    const KindNames kind = kindNames(q.kind);
    QVERIFY2(key.endsWith(QLatin1String(kind.key)), q.key);
    // A "Line" key is required for line voltages and forbidden for every other kind, which the key
    // ending cannot tell apart.
    QCOMPARE(key.contains(QLatin1String("Line")), q.kind == QuantityKind::LineVoltage);
    QVERIFY2(label.contains(QString::fromUtf8(kind.chinese)), q.label);

    const QString symbol = QLatin1String(kind.symbol);
    // The English label up to its first space, or the whole label when it has none.
    const QString firstWord = english.section(QLatin1Char(' '), 0, 0);
    switch (q.phase) {
    case Phase::None:
        QCOMPARE(firstWord, symbol);
        break;
    // Aggregates need a matching prefix in the key ("Average "/"Total ") and in the Chinese label,
    // and an Avg or Total word after the bare symbol in English.
    case Phase::Aggregate:
        QVERIFY2(key.startsWith(QLatin1String("Average ")) ||
                     key.startsWith(QLatin1String("Total ")),
                 q.key);
        QVERIFY2(label.startsWith(QStringLiteral("平均")) || label.startsWith(QStringLiteral("总")),
                 q.label);
        QCOMPARE(firstWord, symbol);
        QVERIFY2(english.contains(QLatin1String(" Avg")) ||
                     english.contains(QLatin1String(" Total")),
                 q.englishLabel);
        break;
    default: {
        // For Phase::A a current needs a key starting "Phase A ", a label starting "A相" and the
        // English word "IA"; for Phase::AB a line voltage needs "AB ", "AB线" and "UAB".
        const QString conductor = phaseName(q.phase);
        const bool line = conductor.size() == 2;
        QVERIFY2(key.startsWith(line ? conductor + QLatin1Char(' ')
                                     : QStringLiteral("Phase %1 ").arg(conductor)),
                 q.key);
        QVERIFY2(label.startsWith(conductor + (line ? QStringLiteral("线") : QStringLiteral("相"))),
                 q.label);
        QCOMPARE(firstWord, symbol + conductor);
    }
    }

    // A header that names a unit names this quantity's unit.
    const QString unit = unitOf(q.kind);
    // A quantity without a unit may have no parenthesis in either label; one with a unit must end
    // both labels in "(unit)".
    if (unit.isEmpty()) {
        QVERIFY(!label.contains(QLatin1Char('(')));
        QVERIFY(!english.contains(QLatin1Char('(')));
    } else {
        const QString suffix = QLatin1Char('(') + unit + QLatin1Char(')');
        QVERIFY2(label.endsWith(suffix), q.label);
        QVERIFY2(english.endsWith(suffix), q.englishLabel);
    }
}

void TestMeasuredQuantity::decodesStaticBlocks_data()
{
    // Two meters so the decoders are checked on more than one set of register values.
    QTest::addColumn<int>("address");
    // Meter 3's values differ from meter 1's, and some are negative.
    QTest::newRow("meter 1") << 1;
    QTest::newRow("meter 3") << 3;
}

void TestMeasuredQuantity::decodesStaticBlocks()
{
    QFETCH(int, address);
    // Each decoder gets exactly the registers of its block as the simulated meter serves them.
    const MeasurementMap regular =
        decodeRegularBlock(staticBlock(address, MeasurementBlock::Regular));
    const MeasurementMap powerFactor =
        decodePowerFactorBlock(staticBlock(address, MeasurementBlock::PowerFactor));
    const MeasurementMap frequency =
        decodeFrequencyBlock(staticBlock(address, MeasurementBlock::Frequency));
    const MeasurementMap energy = decodeEnergyBlock(staticBlock(address, MeasurementBlock::Energy));
    // 24 + 4 + 1 cycle values and 9 energy counters, the counts tableIsConsistent checks for the
    // table.
    QCOMPARE(regular.size(), 24);
    QCOMPARE(powerFactor.size(), 4);
    QCOMPARE(frequency.size(), 1);
    QCOMPARE(energy.size(), 9);

    // QMap::insert overwrites a repeated key, so the size check below also catches a key decoded
    // by two blocks.
    MeasurementMap cycle = regular;
    for (const MeasurementMap &part : {powerFactor, frequency})
        for (auto it = part.cbegin(); it != part.cend(); ++it)
            cycle.insert(it.key(), it.value());
    QCOMPARE(cycle.size(), cycleQuantities().size());
    for (const MeasuredQuantity &q : cycleQuantities()) {
        const QString key = QLatin1String(q.key);
        QVERIFY2(cycle.contains(key), q.key);
        // Decoded values must equal the simulator's values for that meter exactly.
        QCOMPARE(cycle.value(key), staticQuantity(key, address)->value());
    }
    for (const MeasuredQuantity &q : energyQuantities()) {
        const QString key = QLatin1String(q.key);
        QVERIFY2(energy.contains(key), q.key);
        QCOMPARE(energy.value(key), staticQuantity(key, address)->value());
    }
}

void TestMeasuredQuantity::headersLineUpWithRowCells_data()
{
    // Each language with the header texts the first two columns must carry.
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("timeHeader");
    QTest::addColumn<QString>("addressHeader");
    QTest::newRow("Chinese") << false << QStringLiteral("时间") << QStringLiteral("地址");
    QTest::newRow("English") << true << QStringLiteral("Time") << QStringLiteral("Address");
}

void TestMeasuredQuantity::headersLineUpWithRowCells()
{
    QFETCH(bool, english);
    QFETCH(QString, timeHeader);
    QFETCH(QString, addressHeader);
    // The language is switched before any header is built; cleanup switches it back.
    LanguageState::instance().setEnglish(english);

    // Every quantity gets a value of its own, so a cell under the wrong header is seen.
    MeterSample sample;
    // A fixed time, whose row text is checked below in the form yyyy-MM-dd HH:mm:ss.
    sample.time = QDateTime(QDate(2024, 6, 1), QTime(12, 0, 0));
    sample.address = 7;
    // Values 100.5, 101.5, 102.5 and so on: no two quantities share one, so a cell under another
    // quantity's header shows a wrong number.
    for (int i = 0; i < measuredQuantities().size(); ++i)
        sample.values.insert(QLatin1String(measuredQuantities().at(i).key), 100 + i + 0.5);

    const QStringList headers = continuousColumnHeaders();
    const QStringList cells = sampleRowTexts(sample);
    // 31 columns: time, address and the 29 cycle quantities; energy values are in the sample but
    // have no column.
    QCOMPARE(headers.size(), 31);
    QCOMPARE(cells.size(), headers.size());
    QCOMPARE(headers.at(0), timeHeader);
    QCOMPARE(headers.at(1), addressHeader);
    QCOMPARE(cells.at(0), QStringLiteral("2024-06-01 12:00:00"));
    QCOMPARE(cells.at(1), QStringLiteral("7"));
    QCOMPARE(QSet<QString>(headers.cbegin(), headers.cend()).size(), headers.size());

    for (int column = 2; column < headers.size(); ++column) {
        // The quantity the header names, found by its label in the shown language.
        const MeasuredQuantity *named = nullptr;
        // Labels are unique in the table, so at most one quantity matches the header.
        for (const MeasuredQuantity &q : cycleQuantities()) {
            const QString label =
                english ? QString::fromLatin1(q.englishLabel) : QString::fromUtf8(q.label);
            if (label == headers.at(column))
                named = &q;
        }
        QVERIFY2(named, qPrintable(headers.at(column)));
        const double value = sample.values.value(QLatin1String(named->key));
        // Each cell must be that quantity's value with its own number of decimals.
        QCOMPARE(cells.at(column), QString::number(value, 'f', decimalsOf(*named)));
    }
}

QTEST_GUILESS_MAIN(TestMeasuredQuantity)
#include "tst_measuredquantity.moc"
