// The trend's point store and its per-column decimation: what is kept (by
// count and by age), and that a decimated line keeps every column's extremes.
#include "meter/trendseries.h"

#include <QtTest>

#include <cmath>

// Qt Test runs each slot below, and each *_data slot supplies the rows for the slot of the same
// name without that suffix.
class TestTrendSeries : public QObject
{
    Q_OBJECT

private slots:
    void limits_data();
    void limits();
    void decimationKeepsExtremes_data();
    void decimationKeepsExtremes();
    void storeCountsPerAddress();
};

void TestTrendSeries::limits_data()
{
    QTest::addColumn<int>("maxPoints");
    QTest::addColumn<qint64>("maxAgeMs");
    QTest::addColumn<int>("appended");
    QTest::addColumn<qint64>("stepMs");
    QTest::addColumn<int>("kept");
    QTest::newRow("under both") << 10 << qint64(100000) << 5 << qint64(1000) << 5;
    QTest::newRow("count limit") << 10 << qint64(1000000) << 25 << qint64(1000) << 10;
    // 60 s of age at one point a second keeps the newest point and the 60 before it.
    QTest::newRow("age limit") << 1000 << qint64(60000) << 200 << qint64(1000) << 61;
    // 150000 points at 100 ms span 15000 s, yet 100000 are expected to stay: the default count
    // limit binds, and the default age limit must not cut within the newest 10000 s.
    QTest::newRow("100000 points") << TrendSeries::DefaultMaxPoints << TrendSeries::DefaultMaxAgeMs
                                   << 150000 << qint64(100) << 100000;
}

void TestTrendSeries::limits()
{
    QFETCH(int, maxPoints);
    QFETCH(qint64, maxAgeMs);
    QFETCH(int, appended);
    QFETCH(qint64, stepMs);
    QFETCH(int, kept);
    TrendSeries series(maxPoints, maxAgeMs);
    // Each point's y is its own index, so the values read back show which points survived.
    for (int i = 0; i < appended; ++i)
        series.append(i * stepMs, i);
    QCOMPARE(series.size(), kept);
    // The newest points stay, oldest first.
    QCOMPARE(series.at(kept - 1).y(), double(appended - 1));
    // For the count row, 25 appended and 10 kept leaves indices 15 to 24, so the first is 25 - 10
    // = 15.
    QCOMPARE(series.at(0).y(), double(appended - kept));
}

void TestTrendSeries::decimationKeepsExtremes_data()
{
    QTest::addColumn<int>("points");
    QTest::addColumn<int>("columns");
    QTest::newRow("fewer points than columns") << 300 << 800;
    QTest::newRow("100000 points, 800 columns") << 100000 << 800;
    QTest::newRow("100000 points, 37 columns") << 100000 << 37;
}

void TestTrendSeries::decimationKeepsExtremes()
{
    QFETCH(int, points);
    QFETCH(int, columns);
    QVector<QPointF> line;
    // Spikes of +5 every 977th index and -7 every 1531st are single-point extremes that only a
    // min/max decimation keeps.
    for (int i = 0; i < points; ++i)
        line.append(
            QPointF(i, std::sin(i * 0.01) + (i % 977 == 0 ? 5 : 0) - (i % 1531 == 0 ? 7 : 0)));
    const double x0 = 0;
    const double x1 = points - 1;
    const QVector<QPointF> drawn =
        decimateMinMax(line.constBegin(), line.constEnd(), x0, x1, columns);
    // The bound allows two points per column plus two, or the whole line when it is shorter: 37
    // columns allow 76 points, and 300 points under 800 columns allow 1602.
    QVERIFY(drawn.size() <= std::max(points, 2 * columns + 2));
    for (int i = 1; i < drawn.size(); ++i)
        QVERIFY(drawn[i - 1].x() <= drawn[i].x());
    // Every column's lowest and highest point is drawn.
    const double width = (x1 - x0) / columns;
    for (int c = 0; c < columns; ++c) {
        double low = qInf();
        double high = -qInf();
        for (const QPointF &p : line) {
            // Clamping puts x1 itself into the last column: with 300 points and 800 columns the
            // width is 299/800, so x = 299 divides to 800 and becomes column 799.
            const int column = std::min(columns - 1, int((p.x() - x0) / width));
            if (column == c) {
                low = std::min(low, p.y());
                high = std::max(high, p.y());
            }
        }
        // With more columns than points, some columns hold no point; low stays +inf and high -inf,
        // so such a column is skipped.
        if (low > high)
            continue;
        bool lowDrawn = false;
        bool highDrawn = false;
        for (const QPointF &p : drawn) {
            const int column = std::min(columns - 1, int((p.x() - x0) / width));
            lowDrawn |= column == c && p.y() == low;
            highDrawn |= column == c && p.y() == high;
        }
        QVERIFY2(lowDrawn && highDrawn, qPrintable(QStringLiteral("column %1").arg(c)));
    }
}

void TestTrendSeries::storeCountsPerAddress()
{
    TrendStore store(QStringLiteral("Phase A Current"));
    const QDateTime start = QDateTime::currentDateTime();
    // Addresses run 1, 2, 3, 1, 2, 3 (1 + i % 3), two samples for each.
    for (int i = 0; i < 6; ++i)
        store.add(
            {start.addMSecs(i * 100), 1 + i % 3, {{QStringLiteral("Phase A Current"), 1.5f}}});
    // A sample without the quantity adds nothing.
    QVERIFY(!store.add({start, 4, {{QStringLiteral("Frequency"), 50.f}}}));
    QCOMPARE(store.series().keys(), QList<int>({1, 2, 3}));
    for (const TrendSeries &s : store.series())
        QCOMPARE(s.size(), 2);
    const QStringList csv =
        store.csv(QStringLiteral("phase_a_current"), 3).split('\n', Qt::SkipEmptyParts);
    // One header line plus six sample rows; SkipEmptyParts drops an empty part after a trailing
    // newline.
    QCOMPARE(csv.size(), 7);
    QCOMPARE(csv.first(), QStringLiteral("time,address,phase_a_current"));
    // The expected row ends in 1.500: 1.5 written with 3 passed to csv().
    QVERIFY(csv.at(1).endsWith(QStringLiteral(",1,1.500")));
}

// Q_OBJECT is declared in this .cpp, so its moc output is included here.
QTEST_GUILESS_MAIN(TestTrendSeries)
#include "tst_trendseries.moc"
