// The samples of one quantity kept for a trend chart, per meter address, and
// the per-pixel-column minimum and maximum that draw them: however many
// points are kept, a redraw hands the chart about two per column.
#pragma once

#include "metersample.h"

#include <QMap>
#include <QPointF>
#include <QString>
#include <QVector>

// Points of one address, x in milliseconds since the epoch, oldest first.
class TrendSeries
{
public:
    static constexpr int DefaultMaxPoints = 100000;
    static constexpr qint64 DefaultMaxAgeMs = 24LL * 3600 * 1000;

    explicit TrendSeries(int maxPoints = DefaultMaxPoints, qint64 maxAgeMs = DefaultMaxAgeMs)
        : pointLimit(maxPoints), ageLimit(maxAgeMs)
    {
    }

    // Appends a point and drops what is older than the age limit before it
    // or beyond the point limit.
    void append(qint64 ms, double value);
    int size() const { return points.size() - first; }
    bool isEmpty() const { return size() == 0; }
    const QPointF *begin() const { return points.constData() + first; }
    const QPointF *end() const { return points.constData() + points.size(); }
    const QPointF &at(int index) const { return points.at(first + index); }

private:
    int pointLimit;
    qint64 ageLimit;
    // Dropped points stay in front of `first` until they are half the vector,
    // so dropping the oldest point costs nothing most of the time.
    QVector<QPointF> points;
    int first = 0;
};

// For each of `columns` equal slices of [x0, x1], the slice's lowest and
// highest point in the order they came, plus the nearest point outside each
// end so the line runs to the edge. Input sorted by x.
QVector<QPointF> decimateMinMax(const QPointF *begin, const QPointF *end, double x0, double x1,
                                int columns);

// One quantity of every sample, per meter address.
class TrendStore
{
public:
    TrendStore(const QString &key, int maxPoints = TrendSeries::DefaultMaxPoints,
               qint64 maxAgeMs = TrendSeries::DefaultMaxAgeMs);

    // Takes the sample's value of the quantity; false when it has none.
    bool add(const MeterSample &sample);
    const QMap<int, TrendSeries> &series() const { return perAddress; }
    // Earliest and latest x of all series; false when there are no points.
    bool timeRange(double &from, double &to) const;
    // "time,address,value" lines, oldest first within each address.
    QString csv(const QString &valueName, int decimals) const;

private:
    QString quantityKey;
    int pointLimit;
    qint64 ageLimit;
    QMap<int, TrendSeries> perAddress;
};
