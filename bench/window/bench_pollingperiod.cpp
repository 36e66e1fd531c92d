// Measures the polling period of the real window against the simulator at a
// 0.1 s pause, from the simulator's own frame log (microsecond stamps of each
// request received and each answer sent). The overhead of a cycle is its
// period minus the pause, minus the two silences the line demands between an
// answer and the next request of the cycle, minus the time from each of the
// three requests to the end of its answer as the simulator saw it: what is
// left is the window's and the client's own time. Also prints the CPU the
// whole program used while polling, as a share of one core.
//
// Then the CPU of the whole program while the window polls three meters in
// turn at a 0.1 s pause, with none of the tool windows open and with all
// four open (wiring check, trend, find meters, link statistics and frames),
// taking turns.
//
// usage: bench_pollingperiod [samples] [seconds]
//   (default 200 samples, 1000 for the drift figure; 10 s per CPU phase)
// BENCH_DUMP_FRAMES=1 also prints the first frames of the log with their stamps.
#include "benchstats.h"
#include "ui/tools/toolwindow.h"
#include "windowfixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <functional>
#include <utility>
#include <vector>

namespace {

// One cycle as the simulator saw it: per read (regular, power factor,
// frequency) the request's arrival and the answer's departure.
struct Cycle
{
    qint64 rx[3] = {-1, -1, -1};
    qint64 tx[3] = {-1, -1, -1};
    bool complete() const { return tx[0] >= 0 && tx[1] >= 0 && tx[2] >= 0; }
    qint64 serviceUs() const { return (tx[0] - rx[0]) + (tx[1] - rx[1]) + (tx[2] - rx[2]); }
};

int blockIndex(quint16 start)
{
    return start == 0x0100 ? 0 : start == 0x0180 ? 1 : start == 0x01B0 ? 2 : -1;
}

quint16 readStart(const QByteArray &frame)
{
    if (frame.size() != 8 || quint8(frame[1]) != 0x03)
        return 0;
    return quint16(quint8(frame[2]) << 8 | quint8(frame[3]));
}

qint64 processCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The program's CPU over `seconds` of cyclic polling, as a share of one core.
double pollingCpuPercent(WindowFixture &f, int seconds)
{
    f.ui()->spinBoxStartAddress->setValue(1);
    f.ui()->spinBoxEndAddress->setValue(3);
    f.ui()->checkBoxCycleRead->setChecked(true);
    f.ui()->spinBoxInterval->setValue(0.1);
    f.ui()->startContinuousButton->click();
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    const qint64 cpuStartNs = processCpuNs();
    QElapsedTimer wall;
    wall.start();
    loop.exec();
    const double percent =
        100.0 * double(processCpuNs() - cpuStartNs) / double(wall.nsecsElapsed());
    f.ui()->stopContinuousButton->click();
    f.waitIdle();
    return percent;
}

int benchToolWindowsCpu(int seconds)
{
    WindowFixture f(
        {QStringLiteral("--static"), QStringLiteral("--address"), QStringLiteral("1,2,3")});
    f.window.show();
    if (!f.connectMeter(1)) {
        std::fprintf(stderr, "cannot connect to the simulator: %s\n",
                     qPrintable(f.sim.lastError()));
        return 1;
    }
    ToolMenus *tools = f.access.toolMenus();
    const std::vector<std::pair<const char *, std::function<ToolWindow *()>>> openers = {
        {"wiring check", [tools] { return tools->openWiringCheck(); }},
        {"trend", [tools] { return tools->openTrend(2); }},
        {"find meters", [tools] { return tools->openFindMeters(); }},
        {"link statistics and frames", [tools] { return tools->openLinkStatistics(); }},
    };
    const auto withOpen = [&](const std::vector<size_t> &which) {
        QList<ToolWindow *> open;
        for (const size_t i : which)
            open << openers[i].second();
        QCoreApplication::processEvents();
        const double percent = pollingCpuPercent(f, seconds);
        for (ToolWindow *window : open)
            window->close();
        QCoreApplication::processEvents();
        return percent;
    };
    std::vector<double> none, four;
    for (int round = 0; round < 2; ++round) {
        none.push_back(withOpen({}));
        four.push_back(withOpen({0, 1, 2, 3}));
    }
    std::printf("The whole program polling three meters at a 0.1 s pause, %d s per phase:\n",
                seconds);
    std::printf("  no tool window open:   %.1f %%, %.1f %% of a core (two rounds, taking turns)\n",
                none[0], none[1]);
    std::printf("  all four tool windows: %.1f %%, %.1f %% of a core\n", four[0], four[1]);
    for (size_t i = 0; i < openers.size(); ++i)
        std::printf("  %s alone: %.1f %% of a core\n", openers[i].first, withOpen({i}));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
    QApplication app(argc, argv);
    const int samples = argc > 1 ? qMax(10, QByteArray(argv[1]).toInt()) : 200;
    const int cpuSeconds = argc > 2 ? qMax(1, QByteArray(argv[2]).toInt()) : 10;
    constexpr double pauseUs = 100000;
    const int baudRate = 115200;
    const double silenceUs = ModbusRtuClient::interFrameSilenceUs(baudRate);

    WindowFixture f({QStringLiteral("--static")});
    // Shown, as in use: a visible view lays its document out on every update.
    f.window.show();
    if (!f.connectMeter(1)) {
        std::fprintf(stderr, "cannot connect to the simulator: %s\n",
                     qPrintable(f.sim.lastError()));
        return 1;
    }
    // A plain event loop: QTest::qWaitFor sleeps between its rounds of
    // events, which would hold every answer up by up to 10 ms.
    QEventLoop loop;
    int recorded = 0;
    QObject::connect(
        f.window.statusBar(), &QStatusBar::messageChanged, &loop, [&](const QString &text) {
            if (text.startsWith(QStringLiteral("连续读取完成")) && ++recorded >= samples + 1)
                loop.quit();
        });
    QTimer::singleShot((samples + 10) * 1000, &loop, &QEventLoop::quit);
    f.sim.clearFrameLog();
    f.ui()->spinBoxInterval->setValue(0.1);
    f.ui()->checkBoxCycleRead->setChecked(false);
    f.ui()->startContinuousButton->click();
    const qint64 cpuStartNs = processCpuNs();
    QElapsedTimer wall;
    wall.start();
    loop.exec();
    const double cpuPercent =
        100.0 * double(processCpuNs() - cpuStartNs) / double(wall.nsecsElapsed());
    const bool done = recorded >= samples + 1;
    f.ui()->stopContinuousButton->click();
    if (!done || !f.waitIdle()) {
        std::fprintf(stderr, "polling did not reach %d samples (%d)\n", samples + 1, recorded);
        return 1;
    }

    // Group the log into cycles: each starts with a regular-block request.
    QList<Cycle> cycles;
    int pending = -1;
    const QList<MeterSim::Frame> log = f.sim.frameLog();
    if (qEnvironmentVariableIsSet("BENCH_DUMP_FRAMES"))
        for (int i = 0; i < qMin(40, log.size()); ++i)
            std::printf("%lld %s %s\n", static_cast<long long>(log[i].us),
                        log[i].received ? "RX" : "TX", log[i].bytes.left(8).toHex(' ').constData());
    for (const MeterSim::Frame &frame : log) {
        if (frame.received) {
            pending = blockIndex(readStart(frame.bytes));
            if (pending == 0)
                cycles.append(Cycle());
            if (pending >= 0 && !cycles.isEmpty())
                cycles.last().rx[pending] = frame.us;
        } else if (pending >= 0 && !cycles.isEmpty()) {
            cycles.last().tx[pending] = frame.us;
            pending = -1;
        }
    }

    // Turnarounds: from an answer leaving the meter to the next request
    // arriving, after the regular block (no rendering), after the power
    // factors (one view update) and after the frequency (view update, sample
    // and the pause).
    std::vector<double> periods, overheads, afterRegular, afterPowerFactor, afterFrequency;
    for (int i = 0; i + 1 < cycles.size(); ++i) {
        const Cycle &c = cycles[i];
        if (!c.complete())
            continue;
        const double period = double(cycles[i + 1].rx[0] - c.rx[0]);
        periods.push_back(period);
        overheads.push_back(period - pauseUs - 2 * silenceUs - double(c.serviceUs()));
        afterRegular.push_back(double(c.rx[1] - c.tx[0]));
        afterPowerFactor.push_back(double(c.rx[2] - c.tx[1]));
        afterFrequency.push_back(double(cycles[i + 1].rx[0] - c.tx[2]) - pauseUs);
    }
    if (overheads.empty()) {
        std::fprintf(stderr, "no complete cycle in the frame log\n");
        return 1;
    }
    const size_t tenth = qMax<size_t>(1, overheads.size() / 10);
    const std::vector<double> first(overheads.begin(), overheads.begin() + tenth);
    const std::vector<double> last(overheads.end() - tenth, overheads.end());

    std::printf("Polling period at a 0.1 s pause, %zu complete cycles, %d baud "
                "(silence %.0f us):\n",
                periods.size(), baudRate, silenceUs);
    std::printf("  sample period: median %.3f ms, min %.3f ms, max %.3f ms\n",
                median(periods) / 1000, *std::min_element(periods.begin(), periods.end()) / 1000,
                *std::max_element(periods.begin(), periods.end()) / 1000);
    std::printf("  overhead per cycle: median %.3f ms, p90 %.3f ms, max %.3f ms  "
                "[goal < 5 ms]\n",
                median(overheads) / 1000, percentile(overheads, 90) / 1000,
                *std::max_element(overheads.begin(), overheads.end()) / 1000);
    std::printf("  turnarounds, median: after the regular block %.3f ms, after the power "
                "factors %.3f ms, after the frequency (less the pause) %.3f ms\n",
                median(afterRegular) / 1000, median(afterPowerFactor) / 1000,
                median(afterFrequency) / 1000);
    std::printf("  drift: first tenth median %.3f ms, last tenth median %.3f ms, "
                "slope %.4f us per sample  [goal: no drift]\n",
                median(first) / 1000, median(last) / 1000, slope(overheads));
    std::printf("  the whole program while polling: %.1f %% of a core (one meter; the soak "
                "measures three)\n",
                cpuPercent);
    std::printf("  median overhead per tenth of the run (ms):");
    for (size_t part = 0; part < 10; ++part) {
        const size_t from = part * overheads.size() / 10, to = (part + 1) * overheads.size() / 10;
        std::printf(" %.2f",
                    median(std::vector<double>(overheads.begin() + from, overheads.begin() + to)) /
                        1000);
    }
    std::printf("\n");
    return benchToolWindowsCpu(cpuSeconds);
}
