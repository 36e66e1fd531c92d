// bench_cli section d: the CSV sink's speed and memory over a million rows.
// The samples are made in-process; no meter is involved.
#include "benchcli.h"
#include "csvsink.h"
#include "meter/metersample.h"
#include "registermap/measuredquantity.h"
#include "texts/languagestate.h"
#include "texts/translationcatalogue.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <cstdio>
#include <sys/resource.h>

namespace {

// Peak resident size of this benchmark process so far, from getrusage. ru_maxrss is a high-water
// mark in kilobytes on Linux, so it never falls, and the difference of two readings shows only new
// peaks.
long peakRssKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Current resident size from the VmRSS line of /proc/self/status, or -1 when the file cannot be
// opened or lacks that line; "VmRSS:   5120 kB" becomes "5120 kB" after mid(6) and trimmed(), and
// the first space-separated part gives 5120.
long residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

// A value of the size the meter reports for the kind, wandering a little.
double plausible(QuantityKind kind, Phase phase, long long i)
{
    // The sine stays within -1 and 1, and the phase's enum value shifts it so phases differ; at i
    // = 100 the argument is 1 rad plus that value.
    const double wobble = std::sin(double(i) * 0.01 + int(phase));
    switch (kind) {
    case QuantityKind::Current:
        return 5.0 + wobble;
    case QuantityKind::PhaseVoltage:
        return 230.0 + 2 * wobble;
    case QuantityKind::LineVoltage:
        return 400.0 + 3 * wobble;
    case QuantityKind::ActivePower:
        return phase == Phase::Aggregate ? 3.3 + 0.6 * wobble : 1.1 + 0.2 * wobble;
    case QuantityKind::ReactivePower:
        return 0.3 + 0.05 * wobble;
    case QuantityKind::ApparentPower:
        return phase == Phase::Aggregate ? 3.45 + 0.6 * wobble : 1.15 + 0.2 * wobble;
    case QuantityKind::PowerFactor:
        return 0.95 + 0.02 * wobble;
    case QuantityKind::Frequency:
        return 50.0 + 0.02 * wobble;
    case QuantityKind::Energy:
        // Energy climbs instead of wobbling: 12345.6 at i = 0, 12346.6 at i = 1000.
        return 12345.6 + double(i) * 0.001;
    }
    return 0;
}

MeterSample sampleNumber(long long i, const QDateTime &start)
{
    MeterSample sample;
    // Samples lie 100 ms apart, so a million rows span 100000 s of time stamps; the address cycles
    // 1, 2, 3, e.g. i = 4 gives 2.
    sample.time = start.addMSecs(i * 100);
    sample.address = int(i % 3) + 1;
    for (const MeasuredQuantity &q : cycleQuantities())
        sample.values.insert(QLatin1String(q.key), plausible(q.kind, q.phase, i));
    return sample;
}

} // namespace

void benchCsvSink(const BenchCliSettings &settings)
{
    constexpr long long early = 1000;
    std::printf("\n== d. CsvSink fed %lld samples made in-process (29 quantities each), one "
                "run\n",
                settings.csvRows);
    // Set before the sink is opened with continuousColumnHeaders(), so whatever of the headers and
    // rows depends on LanguageState comes out in English.
    LanguageState::instance().setEnglish(true);
    const QString path = QDir(settings.workDir).filePath(QStringLiteral("sink.csv"));
    // Removed first so the file size printed below covers this run's rows only.
    QFile::remove(path);
    CsvSink sink;
    QString error;
    if (!sink.open(path, continuousColumnHeaders(), error)) {
        std::printf("cannot open %s: %s\n", qPrintable(path), qPrintable(error));
        return;
    }
    const QDateTime start = QDateTime::currentDateTime();
    QElapsedTimer wall;
    // sinkNs sums only the time inside write(); the wall timer also counts making each sample.
    qint64 sinkNs = 0;
    long peakEarly = 0;
    long residentEarly = 0;
    wall.start();
    for (long long i = 0; i < settings.csvRows; ++i) {
        const MeterSample sample = sampleNumber(i, start);
        const qint64 before = wall.nsecsElapsed();
        if (!sink.write(sample)) {
            std::printf("write failed after %lld rows\n", i);
            return;
        }
        sinkNs += wall.nsecsElapsed() - before;
        // main clamps csvRows to at least 1001, so this snapshot after the 1000th row is always
        // taken and at least one row follows it.
        if (i + 1 == early) {
            peakEarly = peakRssKb();
            residentEarly = residentKb();
        }
    }
    const double seconds = double(wall.nsecsElapsed()) / 1e9;
    sink.close();
    const long peakLate = peakRssKb();
    const long residentLate = residentKb();
    // With a million rows and sinkNs of 2e9 ns, the first figure is 500000 rows/s; the second
    // divides by the whole loop's time.
    std::printf("rows/s: %.0f by the sink alone (write() of each row, flushed); %.0f with "
                "making the samples\n",
                settings.csvRows / (double(sinkNs) / 1e9), settings.csvRows / seconds);
    std::printf("file: %.1f MB\n", double(QFileInfo(path).size()) / 1e6);
    std::printf("peak RSS after %lld rows: %ld KB (resident now %ld KB); after %lld rows: %ld KB "
                "(resident now %ld KB)\n",
                early, peakEarly, residentEarly, settings.csvRows, peakLate, residentLate);
    // Growth of the high-water mark: 12000 KB at 1000 rows and 12800 KB at the end give +800 KB,
    // which passes being under 1024.
    const long growth = peakLate - peakEarly;
    std::printf("peak RSS growth: %+ld KB (goal: flat, under 1024 KB) %s\n", growth,
                passOrFail(growth < 1024));
    QFile::remove(path);
}
