/*
 * Drives the window's continuous polling across an address range and checks every cycle as it
 * ends. run() sets the widgets, takes the starting memory figures, clicks Start and then blocks in
 * a nested event loop. The client's result signals reach onFrequency and onTimedOut, and both
 * funnel into cycleEnded. cycleEnded checks the address order, counts the cycle, takes the warm-up
 * snapshot once and finishes after the last cycle. A one-second watchdog catches interrupts,
 * stopped polling and stalls. Every failure goes through fail into finish, which gathers the
 * figures once and defers the stop and loop exit to the event loop.
 */
#include "soakrun.h"

#include "residentmemory.h"
#include "threadcputime.h"
#include "windowfixture.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <cstdio>

namespace {

// The cap checked on the window's history after every sample: once this many samples are held,
// each new one must replace the oldest.
constexpr int HistoryCapacity = 100;

// Set by SIGINT or SIGTERM: a long run that is cut short still reports.
volatile std::sig_atomic_t interrupted = 0;

// Only sets the flag. watch() reads it within a second and ends the run through fail, so the
// figures still get reported.
void onInterrupt(int)
{
    interrupted = 1;
}

// Start registers of the three reads of a polling cycle: the only requests
// on the line while the soak runs.
bool isPollingRead(ushort startAddress)
{
    return startAddress == 0x0100 || startAddress == 0x0180 || startAddress == 0x01B0;
}

} // namespace

SoakRun::SoakRun(TimedApplication &application, WindowFixture &fixture,
                 const SoakOptions &soakOptions)
    : app(application), f(fixture), options(soakOptions)
{
    // The one-second tick sets how often the peak memory is sampled, and how late a stall or
    // interrupt can be noticed.
    watchdog.setInterval(1000);
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
    connect(&watchdog, &QTimer::timeout, this, &SoakRun::watch);
    // Connected after the window's own slots, so each runs once the window
    // has recorded the sample or skipped the address.
    ModbusRtuClient *client = f.client();
    connect(client, &ModbusRtuClient::frequencyDataParsed, this, &SoakRun::onFrequency);
    connect(client, &ModbusRtuClient::requestTimedOut, this, &SoakRun::onTimedOut);
    connect(client, &ModbusRtuClient::errorOccurred, this, &SoakRun::onError);
}

SoakFigures SoakRun::run()
{
    Ui::MainWindow *ui = f.ui();
    ui->spinBoxStartAddress->setValue(options.firstAddress);
    ui->spinBoxEndAddress->setValue(options.lastAddress);
    ui->checkBoxCycleRead->setChecked(true);
    ui->spinBoxInterval->setValue(options.intervalSeconds);
    // The first cycle must poll the first address. cycleEnded then advances this value after each
    // cycle.
    expectedAddress = options.firstAddress;

    figures.rssStartKb = residentMemoryKb();
    notePeak(figures.rssStartKb);
    clock.start();
    lag.start();
    app.resetTiming();
    watchdog.start();
    ui->startContinuousButton->click();
    // If polling is not running right after the click, the run fails without entering the loop.
    if (!f.access.continuousRunning()) {
        fail(QStringLiteral("polling did not start; status \"%1\"").arg(f.status()));
        return figures;
    }
    // Returns once the deferred step scheduled by finish() quits the loop.
    loop.exec();
    return figures;
}

void SoakRun::onFrequency()
{
    // Samples that arrive while finishing or after polling stopped are ignored, so they neither
    // count as cycles nor trip the checks.
    if (finishing || !f.access.continuousRunning())
        return;
    const int address = f.access.deviceAddress();
    const int held = f.access.historyMaps().size();
    figures.longestHistory = std::max(figures.longestHistory, held);
    if (held > HistoryCapacity)
        fail(QStringLiteral("history holds %1 samples").arg(held));
    if (f.access.historyTimes().size() != held || f.access.historyAddresses().size() != held)
        fail(QStringLiteral("history lists differ in length: %1 maps, %2 times, %3 addresses")
                 .arg(held)
                 .arg(f.access.historyTimes().size())
                 .arg(f.access.historyAddresses().size()));
    // The history grows by one per sample up to the cap. After 0 recorded samples it should hold
    // 1, and after 150 it should hold 100.
    const int expectedHeld = std::min(figures.samples + 1, HistoryCapacity);
    if (held != expectedHeld)
        fail(QStringLiteral("history holds %1 samples after %2 recorded")
                 .arg(held)
                 .arg(figures.samples + 1));
    else if (f.access.historyAddresses().constLast() != address)
        fail(QStringLiteral("newest sample is from address %1, the cycle polled %2")
                 .arg(f.access.historyAddresses().constLast())
                 .arg(address));
    cycleEnded(address, true);
}

void SoakRun::onTimedOut(ushort startAddress, uchar deviceAddress)
{
    if (finishing)
        return;
    // Only the three polling reads may time out while polling runs. Any other timeout is a
    // failure, not a skipped cycle.
    if (!isPollingRead(startAddress) || !f.access.continuousRunning()) {
        fail(QStringLiteral("timeout of register 0x%1 at address %2 outside a polling cycle")
                 .arg(startAddress, 4, 16, QLatin1Char('0'))
                 .arg(deviceAddress));
        return;
    }
    cycleEnded(deviceAddress, false);
}

void SoakRun::onError(const QString &text)
{
    fail(QStringLiteral("client error \"%1\"").arg(text));
}

void SoakRun::cycleEnded(int address, bool sample)
{
    if (finishing)
        return;
    if (address != expectedAddress)
        fail(QStringLiteral("cycle %1 polled address %2, expected %3")
                 .arg(figures.cycles + 1)
                 .arg(address)
                 .arg(expectedAddress));
    // The expected address wraps to the first one after the last. With the range 1..3 it goes 1,
    // 2, 3, 1, and an address past the last also wraps.
    expectedAddress = address >= options.lastAddress ? options.firstAddress : address + 1;
    ++figures.cycles;
    ++(sample ? figures.samples : figures.skips);
    lastCycleEndMs = clock.elapsed();

    // Equality makes the snapshot run exactly once. If warmupCycles is 0 or larger than cycles it
    // never runs, warmWallNs stays 0, and the CPU shares stay at -1.
    if (figures.cycles == options.warmupCycles) {
        figures.rssWarmKb = residentMemoryKb();
        figures.heapWarmKb = heapInUseKb();
        notePeak(figures.rssWarmKb);
        figures.objectsWarm = windowObjectCount();
        figures.warmSeconds = clock.elapsed() / 1000.0;
        // Polling's start (every button changes state) and the first
        // samples are told apart from the steady state.
        figures.slowestWarmupEvent = app.slowest();
        app.resetSlowest();
        warmWallNs = clock.nsecsElapsed();
        warmProcessCpuNs = processCpuNs();
        warmThreadCpuNs = threadCpuNs();
    }
    // A progressEvery of 0 turns off the progress lines.
    if (options.progressEvery > 0 && figures.cycles % options.progressEvery == 0)
        printProgress();
    if (figures.cycles >= options.cycles)
        finish();
}

void SoakRun::watch()
{
    // The peak is noted even while finishing, since the deferred stop may run for up to 10 s.
    notePeak(residentMemoryKb());
    if (finishing)
        return;
    if (interrupted) {
        fail(QStringLiteral("interrupted"));
        return;
    }
    if (!f.access.continuousRunning()) {
        fail(QStringLiteral("polling stopped; status \"%1\"").arg(f.status()));
        return;
    }
    // Before the first cycle ends, lastCycleEndMs is 0, so quiet time counts from the start of
    // polling. With stallSeconds 30, the run fails once more than 30000 ms pass without a cycle
    // ending.
    const qint64 quietMs = clock.elapsed() - lastCycleEndMs;
    if (quietMs > qint64(options.stallSeconds) * 1000)
        fail(QStringLiteral("no cycle ended for %1 s").arg(quietMs / 1000));
}

void SoakRun::fail(const QString &reason)
{
    // Each reason is prefixed with the cycle count at the moment of failure.
    figures.failures << QStringLiteral("cycle %1: %2").arg(figures.cycles).arg(reason);
    std::fprintf(stderr, "soak: %s\n", qPrintable(figures.failures.constLast()));
    // The first failure ends the run. Later failures, for example client errors while finishing,
    // are still recorded, but finish() returns at once.
    finish();
}

void SoakRun::finish()
{
    if (finishing)
        return;
    finishing = true;
    figures.rssEndKb = residentMemoryKb();
    figures.heapEndKb = heapInUseKb();
    notePeak(figures.rssEndKb);
    figures.objectsEnd = windowObjectCount();
    figures.seconds = clock.elapsed() / 1000.0;
    const double afterWarmNs = double(clock.nsecsElapsed() - warmWallNs);
    // The CPU shares cover only the time after the warm-up, so they need that snapshot and a
    // positive span.
    if (warmWallNs > 0 && afterWarmNs > 0) {
        figures.processCpuPercent = 100.0 * double(processCpuNs() - warmProcessCpuNs) / afterWarmNs;
        figures.guiThreadCpuPercent = 100.0 * double(threadCpuNs() - warmThreadCpuNs) / afterWarmNs;
    }
    lag.stop();
    figures.lag = lag.figures();
    figures.slowestLaterEvent = app.slowest();
    figures.cpuByKind = app.cpuByKind();
    // The overall slowest event is whichever of the two phases' slowest used more CPU.
    figures.slowestEvent = figures.slowestWarmupEvent.cpuMs > figures.slowestLaterEvent.cpuMs
                               ? figures.slowestWarmupEvent
                               : figures.slowestLaterEvent;
    figures.eventsOver16Ms = app.deliveriesOver16Ms();
    figures.eventsOver20Ms = app.deliveriesOver20Ms();
    figures.eventsOver50Ms = app.deliveriesOver50Ms();
    // Stop from the event loop, not from inside the client's result signal,
    // and between cycles, so that the window ends idle.
    QTimer::singleShot(0, this, [this] {
        // Waits up to 10 s for the line to go idle. Stop is clicked either way, with a failure
        // noted if the line never went quiet.
        if (!QTest::qWaitFor([this] { return !f.client()->isBusy(); }, 10000))
            figures.failures << QStringLiteral("the line never went quiet after the last cycle");
        f.ui()->stopContinuousButton->click();
        watchdog.stop();
        // Any message box the fixture saw during the run counts as a failure, and the first one's
        // text is reported.
        if (!f.dialogs.seen.isEmpty())
            figures.failures << QStringLiteral("%1 message boxes opened, first: \"%2\"")
                                    .arg(f.dialogs.seen.size())
                                    .arg(f.dialogs.seen.first().text);
        loop.quit();
    });
}

void SoakRun::printProgress()
{
    const qint64 rss = residentMemoryKb();
    notePeak(rss);
    const double seconds = clock.elapsed() / 1000.0;
    // cycles is at least 1 here, because this runs only after cycleEnded has counted a cycle.
    const double perCycle = seconds / figures.cycles;
    const EventLoopLag::Figures now = lag.figures();
    std::printf(
        "  %6d cycles  %6d samples  %5d skipped  %7.0f s  %.3f s/cycle  RSS %lld kB  "
        "heap %lld kB  GUI late max %.1f ms (running %.1f ms), longest event %.1f ms  about %.0f "
        "min to go\n",
        figures.cycles, figures.samples, figures.skips, seconds, perCycle,
        static_cast<long long>(rss), static_cast<long long>(heapInUseKb()), now.maxLateMs,
        now.maxBusyLateMs, app.slowest().cpuMs,
        perCycle * (options.cycles - figures.cycles) / 60.0);
    std::fflush(stdout);
}

int SoakRun::windowObjectCount() const
{
    // findChildren searches recursively, so this counts every QObject under the window. It is
    // compared between warm-up and end to catch objects that pile up.
    return f.window.findChildren<QObject *>().size();
}

void SoakRun::notePeak(qint64 rssKb)
{
    // The peak starts at -1, and a failed read of -1 never lowers it.
    figures.rssPeakKb = std::max(figures.rssPeakKb, rssKb);
}
