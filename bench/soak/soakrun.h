// Drives continuous polling of the real window for a number of cycles and
// checks it as it goes: the history cap after every sample, the walk through
// the address range, resident memory and how long the GUI thread waits.
#pragma once

#include "eventlooplag.h"
#include "timedapplication.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QStringList>
#include <QTimer>

class WindowFixture;

struct SoakOptions
{
    int cycles = 20000;
    int warmupCycles = 400;
    int firstAddress = 1;
    int lastAddress = 3;
    double intervalSeconds = 0.1;
    int progressEvery = 1000;
    // No cycle may take longer: the longest is a 5 s timeout plus the pause.
    int stallSeconds = 30;
};

struct SoakFigures
{
    int cycles = 0;
    int samples = 0;
    int skips = 0;
    int longestHistory = 0;
    qint64 rssStartKb = -1; // when polling started
    qint64 rssWarmKb = -1;  // after the warm-up cycles
    qint64 rssEndKb = -1;   // after the last cycle
    qint64 rssPeakKb = -1;  // highest seen, sampled every second and at each report
    qint64 heapWarmKb = -1; // heap in use after the warm-up
    qint64 heapEndKb = -1;  // and after the last cycle
    int objectsWarm = 0;    // QObjects under the window after the warm-up
    int objectsEnd = 0;     // and after the last cycle
    double seconds = 0;     // wall time of the polling
    double warmSeconds = 0; // of which the warm-up
    // CPU time after the warm-up, as a share of one core over that wall time:
    // the whole program (every thread) and its GUI thread.
    double processCpuPercent = -1;
    double guiThreadCpuPercent = -1;
    EventLoopLag::Figures lag;
    TimedApplication::Slowest slowestEvent;       // the single event that ran longest
    TimedApplication::Slowest slowestWarmupEvent; // the same within the warm-up
    TimedApplication::Slowest slowestLaterEvent;  // and after it
    QVector<TimedApplication::Share> cpuByKind;   // after the warm-up
    qint64 eventsOver16Ms = 0;
    qint64 eventsOver20Ms = 0;
    qint64 eventsOver50Ms = 0;
    QStringList failures; // empty when every check held
};

class SoakRun : public QObject
{
    Q_OBJECT

public:
    SoakRun(TimedApplication &app, WindowFixture &fixture, const SoakOptions &options);

    // Starts polling through the widgets and returns when the cycles are done
    // or a check failed.
    SoakFigures run();

private:
    void onFrequency();
    void onTimedOut(ushort startAddress, uchar deviceAddress);
    void onError(const QString &text);
    void cycleEnded(int address, bool sample);
    void watch();
    void fail(const QString &reason);
    void finish();
    void printProgress();
    int windowObjectCount() const;
    void notePeak(qint64 rssKb);

    TimedApplication &app;
    WindowFixture &f;
    SoakOptions options;
    SoakFigures figures;
    EventLoopLag lag;
    QTimer watchdog;
    QElapsedTimer clock;
    qint64 lastCycleEndMs = 0;
    qint64 warmWallNs = 0;
    qint64 warmProcessCpuNs = 0;
    qint64 warmThreadCpuNs = 0;
    int expectedAddress = 0;
    bool finishing = false;
    QEventLoop loop;
};
