/*
 * Formats polling samples into table cells and keeps a history in two parallel lists, samples and
 * rows, which grow and shrink together so index i means the same sample in both.
 */
#include "samplehistory.h"

#include "registermap/measuredquantity.h"

QStringList sampleRowTexts(const MeterSample &sample, const QString &timeText)
{
    const QVector<MeasuredQuantity> &quantities = cycleQuantities();
    QStringList texts;
    texts.reserve(2 + quantities.size());
    texts << timeText << QString::number(sample.address);
    for (const MeasuredQuantity &q : quantities)
        texts << formatQuantity(sample.values, q);
    return texts;
}

QStringList sampleRowTexts(const MeterSample &sample)
{
    return sampleRowTexts(sample, sample.time.toString(QLatin1String(HistoryTimeFormat)));
}

QStringList sampleEnergyTexts(const MeterSample &sample)
{
    QStringList texts;
    for (const MeasuredQuantity &q : energyQuantities())
        texts << formatQuantity(sample.values, q);
    return texts;
}

void SampleHistory::append(const MeterSample &sample)
{
    samples.append(sample);
    rows.append(sampleRowTexts(sample));
    // This flag describes only this append. With a limit of 3, a fourth append sets it and the
    // loop drops the oldest sample and row.
    lastDropped = limit > 0 && samples.size() > limit;
    while (limit > 0 && samples.size() > limit) {
        samples.removeFirst();
        rows.removeFirst();
    }
}

void SampleHistory::clear()
{
    samples.clear();
    rows.clear();
    lastDropped = false;
}
