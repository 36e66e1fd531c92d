// The polling history: which samples it keeps and the texts of their rows.
#include "meter/samplehistory.h"
#include "registermap/measuredquantity.h"

#include <QtTest>

namespace {

// Builds a sample from its three fields; with no values given, the sample carries an empty map, so
// every quantity column of its row shows a zero.
MeterSample sampleAt(int address, const QDateTime &time, const MeasurementMap &values = {})
{
    MeterSample sample;
    sample.time = time;
    sample.address = address;
    sample.values = values;
    return sample;
}

// Row columns 0 and 1 hold the time and the address, so quantity i of cycleQuantities sits in
// column 2 + i; a key not in that list gives -1, so callers pass only listed keys.
int columnOf(const QString &key)
{
    const QVector<MeasuredQuantity> &quantities = cycleQuantities();
    for (int i = 0; i < quantities.size(); ++i)
        if (key == QLatin1String(quantities.at(i).key))
            return 2 + i;
    return -1;
}

} // namespace

class TestSampleHistory : public QObject
{
    Q_OBJECT

private slots:
    void capacity_data();
    void capacity();
    void rowTexts_data();
    void rowTexts();
};

// Each row appends samples 1 to appended and names the addresses that should remain, oldest first;
// for example, capacity 3 with 5 appended drops samples 1 and 2 and keeps 3, 4 and 5, while
// capacity 0 keeps all six.
void TestSampleHistory::capacity_data()
{
    QTest::addColumn<int>("capacity");
    QTest::addColumn<int>("appended");
    QTest::addColumn<QList<int>>("kept"); // addresses, oldest first
    QTest::newRow("over capacity keeps the newest") << 3 << 5 << QList<int>{3, 4, 5};
    QTest::newRow("exactly full") << 3 << 3 << QList<int>{1, 2, 3};
    QTest::newRow("capacity 1") << 1 << 4 << QList<int>{4};
    QTest::newRow("0 keeps all") << 0 << 6 << QList<int>{1, 2, 3, 4, 5, 6};
}

void TestSampleHistory::capacity()
{
    QFETCH(int, capacity);
    QFETCH(int, appended);
    QFETCH(QList<int>, kept);
    SampleHistory history(capacity);
    QCOMPARE(history.capacity(), capacity);
    // A new history starts empty and reports the capacity it was given, including 0.
    QVERIFY(history.isEmpty());
    // Sample n comes from address n, n seconds after the start, with n A on phase A.
    const QDateTime start(QDate(2024, 1, 1), QTime(0, 0, 0));
    // Each sample carries its number in three forms (address, time offset and phase A current), so
    // a row can be checked against its sample field by field.
    for (int n = 1; n <= appended; ++n)
        history.append(
            sampleAt(n, start.addSecs(n), {{QStringLiteral("Phase A Current"), double(n)}}));

    QCOMPARE(history.size(), kept.size());
    for (int i = 0; i < kept.size(); ++i) {
        const int n = kept.at(i);
        QCOMPARE(history.at(i).address, n);
        QCOMPARE(history.at(i).time, start.addSecs(n));
        // The row beside it is its own, not a neighbour's left over from trimming.
        const QStringList &row = history.rowTexts(i);
        // The time column uses the fixed pattern yyyy-MM-dd HH:mm:ss, not a locale format.
        QCOMPARE(row.at(0), start.addSecs(n).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        QCOMPARE(row.at(1), QString::number(n));
        // Phase A current is shown with three decimals, so sample 4 reads "4.000".
        QCOMPARE(row.at(columnOf(QStringLiteral("Phase A Current"))),
                 QString::number(n) + QStringLiteral(".000"));
    }

    // Clearing empties the history but keeps its capacity; the next sample then lands at row 0
    // with its own row text, here address "9".
    history.clear();
    QVERIFY(history.isEmpty());
    QCOMPARE(history.capacity(), capacity);
    history.append(sampleAt(9, start));
    QCOMPARE(history.size(), 1);
    QCOMPARE(history.rowTexts(0).at(1), QStringLiteral("9"));
}

void TestSampleHistory::rowTexts_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    // 1.23456 rounded to three decimals gives 1.235.
    QTest::newRow("current rounds to 3 decimals") << "Phase A Current" << 1.23456 << "1.235";
    QTest::newRow("negative reactive power") << "Phase A Reactive Power" << -120.3 << "-120.3";
    QTest::newRow("negative power factor") << "Phase B Power Factor" << -0.95 << "-0.950";
    // 49.996 rounded to two decimals carries into the units digit and gives "50.00".
    QTest::newRow("frequency rounds up into the next unit") << "Frequency" << 49.996 << "50.00";
    // 1234567.84 shown with one decimal gives 1234567.8, with no thousands separator inserted.
    QTest::newRow("large power, no group separator")
        << "Total Apparent Power" << 1234567.84 << "1234567.8";
    // An empty key means the sample holds no values at all, so every quantity column must read
    // zero.
    QTest::newRow("empty sample") << "" << 0.0 << "";
}

void TestSampleHistory::rowTexts()
{
    QFETCH(QString, key);
    QFETCH(double, value);
    QFETCH(QString, text);
    MeasurementMap values;
    // With an empty key nothing is inserted, which leaves every column to the zero check below.
    if (!key.isEmpty())
        values.insert(key, value);
    const MeterSample sample = sampleAt(17, QDateTime(QDate(2024, 3, 5), QTime(23, 8, 9)), values);

    const QStringList row = sampleRowTexts(sample);
    // A row has 31 columns in all: time, address, then the quantity columns.
    QCOMPARE(row.size(), 31);
    QCOMPARE(row.at(0), QStringLiteral("2024-03-05 23:08:09"));
    QCOMPARE(row.at(1), QStringLiteral("17"));
    // Every quantity the sample lacks reads as 0 in its own format.
    for (int i = 0; i < cycleQuantities().size(); ++i) {
        const MeasuredQuantity &q = cycleQuantities().at(i);
        if (key == QLatin1String(q.key))
            continue;
        const int decimals = decimalsOf(q);
        // The expected zero follows each quantity's decimals; for example, 3 decimals give "0.000"
        // and 0 decimals give "0".
        const QString zero =
            decimals == 0 ? QStringLiteral("0") : "0." + QString(decimals, QLatin1Char('0'));
        QCOMPARE(row.at(2 + i), zero);
    }
    if (!key.isEmpty())
        QCOMPARE(row.at(columnOf(key)), text);

    // The given time text stands in for the sample's own time stamp.
    const QStringList stamped = sampleRowTexts(sample, QStringLiteral("12:00"));
    // Passing a time text replaces column 0 only.
    QCOMPARE(stamped.at(0), QStringLiteral("12:00"));
    // Every column after the time must be identical to the unstamped row.
    QCOMPARE(stamped.mid(1), row.mid(1));
}

QTEST_GUILESS_MAIN(TestSampleHistory)
#include "tst_samplehistory.moc"
