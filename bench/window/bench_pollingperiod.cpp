// Measures the polling period of the real window against the simulator at a
// 0.1 s pause, from the simulator's own frame log (microsecond stamps of each
// request received and each answer sent). The overhead of a cycle is its
// period minus the pause, minus the two silences the line demands between an
// answer and the next request of the cycle, minus the time from each of the
// three requests to the end of its answer as the simulator saw it: what is
// left is the window's and the client's own time.
//
// usage: bench_pollingperiod [samples]   (default 200; 1000 for the drift figure)
#include "benchstats.h"
#include "windowfixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

namespace {

struct Cycle
{
    qint64 regularRx = -1;
    qint64 serviceUs = 0; // request received to answer sent, three reads
    int answers = 0;
};

quint16 readStart(const QByteArray &frame)
{
    if (frame.size() != 8 || quint8(frame[1]) != 0x03)
        return 0;
    return quint16(quint8(frame[2]) << 8 | quint8(frame[3]));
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
    constexpr double pauseUs = 100000;
    const int baudRate = 115200;
    const double silenceUs = ModbusRtuClient::interFrameSilenceUs(baudRate);

    WindowFixture f({QStringLiteral("--static")});
    if (!f.connectMeter(1)) {
        std::fprintf(stderr, "cannot connect to the simulator: %s\n",
                     qPrintable(f.sim.lastError()));
        return 1;
    }
    int recorded = 0;
    QObject::connect(f.window.statusBar(), &QStatusBar::messageChanged,
                     [&recorded](const QString &text) {
                         if (text.startsWith(QStringLiteral("连续读取完成")))
                             ++recorded;
                     });
    f.sim.clearFrameLog();
    f.ui()->spinBoxInterval->setValue(0.1);
    f.ui()->checkBoxCycleRead->setChecked(false);
    f.ui()->startContinuousButton->click();
    const bool done =
        QTest::qWaitFor([&] { return recorded >= samples + 1; }, (samples + 10) * 1000);
    f.ui()->stopContinuousButton->click();
    if (!done || !f.waitIdle()) {
        std::fprintf(stderr, "polling did not reach %d samples (%d)\n", samples + 1, recorded);
        return 1;
    }

    // Group the log into cycles: each starts with a regular-block request.
    QList<Cycle> cycles;
    qint64 pendingRx = -1;
    const QList<MeterSim::Frame> log = f.sim.frameLog();
    if (qEnvironmentVariableIsSet("BENCH_DUMP_FRAMES"))
        for (int i = 0; i < qMin(40, log.size()); ++i)
            std::printf("%lld %s %s\n", static_cast<long long>(log[i].us),
                        log[i].received ? "RX" : "TX", log[i].bytes.left(8).toHex(' ').constData());
    for (const MeterSim::Frame &frame : log) {
        if (frame.received) {
            const quint16 block = readStart(frame.bytes);
            if (block == 0x0100) {
                cycles.append(Cycle());
                cycles.last().regularRx = frame.us;
            }
            pendingRx = (block == 0x0100 || block == 0x0180 || block == 0x01B0) ? frame.us : -1;
        } else if (pendingRx >= 0 && !cycles.isEmpty()) {
            cycles.last().serviceUs += frame.us - pendingRx;
            ++cycles.last().answers;
            pendingRx = -1;
        }
    }

    std::vector<double> periods, overheads;
    for (int i = 0; i + 1 < cycles.size(); ++i) {
        if (cycles[i].answers != 3)
            continue;
        const double period = double(cycles[i + 1].regularRx - cycles[i].regularRx);
        periods.push_back(period);
        overheads.push_back(period - pauseUs - 2 * silenceUs - double(cycles[i].serviceUs));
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
    std::printf("  drift: first tenth median %.3f ms, last tenth median %.3f ms, "
                "slope %.4f us per sample  [goal: no drift]\n",
                median(first) / 1000, median(last) / 1000, slope(overheads));
    return 0;
}
