/*
 * Keeps one quantity's samples per meter address for a trend chart, and thins them for drawing.
 * TrendStore::add looks up the quantity in a sample and appends it to its address's series. That
 * series is created on first use with the store's point and age limits. TrendSeries::append trims
 * old points by moving a start index, and compacts its vector only now and then. decimateMinMax
 * takes a series' begin and end pointers and a visible x range. timeRange and csv read each series
 * through begin and end, which skip the points already dropped.
 */
#include "trendseries.h"

#include "registermap/measuredquantity.h"

#include <QDateTime>

#include <algorithm>

void TrendSeries::append(qint64 ms, double value)
{
    points.append(QPointF(double(ms), value));
    // The age limit counts back from the new point's time, not from the clock. The new point
    // itself is never older than that, for any non-negative limit.
    const double oldest = double(ms - ageLimit);
    while (first < points.size() &&
           (points.size() - first > pointLimit || points.at(first).x() < oldest))
        ++first;
    // Compaction waits until the dropped points reach half the vector. For example, at size 10
    // with first 5, five points are removed in one move and first goes back to 0.
    if (first > 0 && first >= points.size() / 2) {
        points.remove(0, first);
        first = 0;
    }
}

QVector<QPointF> decimateMinMax(const QPointF *begin, const QPointF *end, double x0, double x1,
                                int columns)
{
    const auto byX = [](const QPointF &p, double x) { return p.x() < x; };
    // from is the first point with x >= x0 and to is the first with x > x1, so [from, to) holds
    // the closed range [x0, x1].
    const QPointF *from = std::lower_bound(begin, end, x0, byX);
    const QPointF *to =
        std::lower_bound(from, end, x1, [](const QPointF &p, double x) { return p.x() <= x; });
    QVector<QPointF> out;
    // The neighbour just outside each end lets the chart's line run to the edge instead of
    // stopping at the first visible point.
    if (from != begin)
        out.append(*(from - 1));
    const qint64 inside = to - from;
    // Too few points to gain anything (at most two per column), no columns, or an empty range: the
    // points are copied as they are.
    if (columns <= 0 || inside <= 2 * qint64(columns) || x1 <= x0) {
        for (const QPointF *p = from; p != to; ++p)
            out.append(*p);
    } else {
        out.reserve(2 * columns + 2);
        const double width = (x1 - x0) / columns;
        const QPointF *p = from;
        while (p != to) {
            // The column follows from x and is clamped to the last, so a point at exactly x1 stays
            // inside. With x0 = 0, x1 = 100 and 4 columns (width 25), x = 30 lands in column 1
            // with its end at 50, and x = 100 gives 4, clamped to 3.
            const int column = std::min(columns - 1, int((p->x() - x0) / width));
            const double columnEnd = x0 + (column + 1) * width;
            const QPointF *low = p;
            const QPointF *high = p;
            // The last column takes every point left, so floating-point rounding at its end cannot
            // open a column past it.
            for (++p; p != to && (p->x() < columnEnd || column == columns - 1); ++p) {
                if (p->y() < low->y())
                    low = p;
                if (p->y() > high->y())
                    high = p;
            }
            if (low == high) {
                out.append(*low);
            } else {
                // Comparing pointers keeps the pair in x order, so the line passes through the low
                // and high in the order they came.
                out.append(*std::min(low, high));
                out.append(*std::max(low, high));
            }
        }
    }
    if (to != end)
        out.append(*to);
    return out;
}

TrendStore::TrendStore(const QString &key, int maxPoints, qint64 maxAgeMs)
    : quantityKey(key), pointLimit(maxPoints), ageLimit(maxAgeMs)
{
}

bool TrendStore::add(const MeterSample &sample)
{
    // A sample without the quantity returns false and creates no series for its address.
    const auto it = sample.values.constFind(quantityKey);
    if (it == sample.values.cend())
        return false;
    auto series = perAddress.find(sample.address);
    if (series == perAddress.end())
        series = perAddress.insert(sample.address, TrendSeries(pointLimit, ageLimit));
    series->append(sample.time.toMSecsSinceEpoch(), double(it.value()));
    return true;
}

// Returns false with from and to left untouched when no series has a point.
bool TrendStore::timeRange(double &from, double &to) const
{
    bool any = false;
    for (const TrendSeries &s : perAddress) {
        if (s.isEmpty())
            continue;
        from = any ? std::min(from, s.begin()->x()) : s.begin()->x();
        to = any ? std::max(to, (s.end() - 1)->x()) : (s.end() - 1)->x();
        any = true;
    }
    return any;
}

QString TrendStore::csv(const QString &valueName, int decimals) const
{
    // valueName goes into the header as it is, unquoted.
    QString text = QStringLiteral("time,address,%1\n").arg(valueName);
    // Addresses come in ascending order (QMap order), each series oldest first. Times are
    // formatted as local time to the millisecond.
    for (auto it = perAddress.cbegin(); it != perAddress.cend(); ++it) {
        for (const QPointF *p = it->begin(); p != it->end(); ++p)
            text += QDateTime::fromMSecsSinceEpoch(qint64(p->x()))
                        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) +
                    QLatin1Char(',') + QString::number(it.key()) + QLatin1Char(',') +
                    formatMeasurement(p->y(), decimals) + QLatin1Char('\n');
    }
    return text;
}
