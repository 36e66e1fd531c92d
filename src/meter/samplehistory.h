// Polling samples kept for showing and exporting, with each sample's row of
// texts formatted once when it arrives.
#pragma once

#include "metersample.h"

#include <QList>
#include <QString>
#include <QStringList>

// Time stamps as the history table and its workbook show them (local time).
constexpr const char *HistoryTimeFormat = "yyyy-MM-dd HH:mm:ss";

// The 31 cells of a sample: time stamp, address, then the cycle quantities in
// column order, each with its own decimals.
QStringList sampleRowTexts(const MeterSample &sample, const QString &timeText);
QStringList sampleRowTexts(const MeterSample &sample);
// The nine energy counters of a sample polled with them, in display order.
QStringList sampleEnergyTexts(const MeterSample &sample);

class SampleHistory
{
public:
    // Keeps the newest `capacity` samples; 0 keeps all.
    explicit SampleHistory(int capacity = 0) : limit(capacity) {}

    void append(const MeterSample &sample);
    void clear();
    int size() const { return samples.size(); }
    bool isEmpty() const { return samples.isEmpty(); }
    int capacity() const { return limit; }
    // The last append made room by dropping the oldest sample.
    bool droppedOldest() const { return lastDropped; }
    const MeterSample &at(int index) const { return samples.at(index); }
    // The cells of sample `index` (the time in HistoryTimeFormat).
    const QStringList &rowTexts(int index) const { return rows.at(index); }

private:
    int limit;
    QList<MeterSample> samples;
    QList<QStringList> rows;
    bool lastDropped = false;
};
