// bench_cli section b: continuous polling against what the wire allows.
// Three meters back to back through tm8215c-cli, on a line the simulator
// times as a wire at 115200 and at 9600 baud.
#include "benchcli.h"
#include "benchstats.h"
#include "childprocess.h"
#include "cyclebreakdown.h"
#include "metersim.h"
#include "modbus/modbusrtuclient.h"

#include <QDateTime>
#include <QDir>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// A read request is 8 bytes: address, function, start, count and CRC. An answer is 5 bytes of
// address, function, byte count and CRC plus 2 per register, so 124 registers give 253.
constexpr int RequestBytes = 8;
// Answers to the three reads of a cycle: 124, 8 and 2 registers.
constexpr int AnswerBytes[3] = {5 + 2 * 124, 5 + 2 * 8, 5 + 2 * 2};

// Seconds one cycle needs on the wire at best: the bytes of its three reads
// and the silence before each request and each answer.
double wireCycleSeconds(long baud)
{
    // Per read: request and answer bytes on the wire plus two silences. The three reads total 307
    // bytes, which take 26.65 ms at 115200 baud before silences.
    const double silenceUs = ModbusRtuClient::interFrameSilenceUs(int(baud));
    double us = 0;
    for (int answer : AnswerBytes)
        us += wireUs(RequestBytes + answer, baud) + 2 * silenceUs;
    return us / 1e6;
}

// summarySamples and summarySeconds come from the CLI's last stderr line, rows and rowsPerSecond
// from its CSV, cycles from the simulator's frame log.
struct PollRun
{
    bool ok = false;
    double cpuSeconds = 0;
    double wallSeconds = 0;
    qint64 summarySamples = 0;
    double summarySeconds = 0;
    qint64 rows = 0;
    double rowsPerSecond = 0; // between the first and the last row's time stamps
    CycleBreakdown cycles;
};

// The rows of the CSV file and the cycle rate their time stamps give.
void readCsv(const QString &path, PollRun &run)
{
    // SkipEmptyParts drops the trailing empty line and mid(1) the header, so rows counts data rows
    // only.
    const QStringList lines =
        readTextFile(path).split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(1);
    run.rows = lines.size();
    if (lines.size() < 2)
        return;
    const auto stamp = [](const QString &line) {
        return QDateTime::fromString(line.section(QLatin1Char(','), 0, 0), Qt::ISODateWithMs);
    };
    // n rows span n - 1 intervals: 101 rows over 10000 ms give 10 rows/s. With ms of zero or less
    // the rate stays 0.
    const qint64 ms = stamp(lines.first()).msecsTo(stamp(lines.last()));
    if (ms > 0)
        run.rowsPerSecond = (lines.size() - 1) * 1000.0 / double(ms);
}

PollRun runPoll(const BenchCliSettings &settings, MeterSim &sim, long baud,
                const QStringList &extra, const QString &tag)
{
    PollRun run;
    // The tag names files per baud rate and run, so no run reads another's output.
    const QString csv = QDir(settings.workDir).filePath(QStringLiteral("poll-%1.csv").arg(tag));
    const QString err = QDir(settings.workDir).filePath(QStringLiteral("poll-%1.err").arg(tag));
    QFile::remove(csv);
    // Cleared so analyseCycles sees only this child's frames.
    sim.clearFrameLog();
    const ChildRun child = runChild(
        settings.cliPath,
        QStringList{QStringLiteral("poll"), QStringLiteral("--port"), sim.portPath(),
                    QStringLiteral("--baud"), QString::number(baud), QStringLiteral("--addresses"),
                    QStringLiteral("1-3"), QStringLiteral("--interval"), QStringLiteral("0"),
                    QStringLiteral("--quiet"), QStringLiteral("--csv"), csv} +
            extra,
        QString(), err);
    // ok stays false, which makes benchAtBaud give up on this baud rate.
    if (!child.started || child.exitCode != 0) {
        std::printf("poll failed (exit %d): %s\n", child.exitCode, qPrintable(readTextFile(err)));
        return run;
    }
    run.ok = true;
    run.cpuSeconds = child.cpuSeconds;
    run.wallSeconds = child.wallSeconds;
    // The summary is the last line on stderr: samples, skipped, overruns, seconds, in that
    // order in either language.
    const QString summary = readTextFile(err).trimmed().section(QLatin1Char('\n'), -1, -1);
    // "1200 samples, 0 skipped, 0 overruns, 20.01 s" yields four numbers; any other count leaves
    // both summary fields at 0.
    QRegularExpressionMatchIterator numbers =
        QRegularExpression(QStringLiteral("[0-9]+(\\.[0-9]+)?")).globalMatch(summary);
    QStringList found;
    while (numbers.hasNext())
        found << numbers.next().captured(0);
    if (found.size() == 4) {
        run.summarySamples = found[0].toLongLong();
        run.summarySeconds = found[3].toDouble();
    }
    readCsv(csv, run);
    // The same silence as wireCycleSeconds, so the breakdown and the maximum use one line model.
    run.cycles =
        analyseCycles(sim.frameLog(), baud, ModbusRtuClient::interFrameSilenceUs(int(baud)));
    return run;
}

void benchAtBaud(const BenchCliSettings &settings, long baud, double seconds)
{
    const double silenceUs = ModbusRtuClient::interFrameSilenceUs(int(baud));
    std::printf("\n== b. tm8215c-cli poll --addresses 1-3 --interval 0 --duration %g --quiet "
                "--csv F, tm8215c-sim --static --address 1,2,3 --wire-baud %ld, %d runs "
                "(medians)\n",
                seconds, baud, settings.pollRuns);
    MeterSim sim({QStringLiteral("--static"), QStringLiteral("--address"), QStringLiteral("1,2,3"),
                  QStringLiteral("--wire-baud"), QString::number(baud)});
    if (!sim.start()) {
        std::printf("simulator: %s\n", qPrintable(sim.lastError()));
        return;
    }
    // The bound assumes no time on either side beyond wire and silences; a cycle of exactly 30 ms
    // would allow 33.333 cycles/s.
    const double maxPerSecond = 1.0 / wireCycleSeconds(baud);
    int bytes = 0;
    for (int answer : AnswerBytes)
        bytes += RequestBytes + answer;
    std::printf("wire-limited maximum: %.3f cycles/s (a cycle: 3 reads, %d bytes = %.2f ms on "
                "the wire, 6 silences of %.0f us = %.2f ms)\n",
                maxPerSecond, bytes, wireUs(bytes, baud) / 1e3, silenceUs, 6 * silenceUs / 1e3);

    // Start-up and shutdown cost of a poll of one round over the three meters,
    // taken off the long runs' CPU time.
    std::vector<double> startupCpu;
    std::vector<double> rate, summaryRate, cpuPerCycle, coreShare;
    std::vector<PollRun> runs;
    for (int i = 0; i < settings.pollRuns; ++i) {
        // The --count 3 run costs start-up, exit and one round over the three meters; its CPU is
        // subtracted below.
        const PollRun shortRun =
            runPoll(settings, sim, baud, {QStringLiteral("--count"), QStringLiteral("3")},
                    QStringLiteral("%1-short-%2").arg(baud).arg(i));
        const PollRun run =
            runPoll(settings, sim, baud, {QStringLiteral("--duration"), QString::number(seconds)},
                    QStringLiteral("%1-%2").arg(baud).arg(i));
        // Any failed run, or fewer than 4 rows, abandons this baud rate without a table; 4 rows
        // keep run.rows - 3 above zero.
        if (!shortRun.ok || !run.ok || run.rows < 4)
            return;
        startupCpu.push_back(shortRun.cpuSeconds);
        rate.push_back(run.rowsPerSecond);
        summaryRate.push_back(run.summarySeconds > 0 ? run.summarySamples / run.summarySeconds : 0);
        // 2.0 s CPU for the long run, 0.05 s for the short one and 603 rows give 1.95 s / 600 =
        // 3250 us per cycle.
        cpuPerCycle.push_back((run.cpuSeconds - shortRun.cpuSeconds) / double(run.rows - 3));
        // 0.1 means a tenth of one core over the run's wall time.
        coreShare.push_back(run.cpuSeconds / run.wallSeconds);
        runs.push_back(run);
    }
    // 14.5 cycles/s against a maximum of 15 gives 0.967, a PASS.
    const double share = median(rate) / maxPerSecond;
    std::printf("cycles/s: %.3f from the CSV rows' time stamps (runs: ", median(rate));
    for (size_t i = 0; i < rate.size(); ++i)
        std::printf("%s%.3f", i ? ", " : "", rate[i]);
    std::printf("); CLI summary line: %.2f\n", median(summaryRate));
    std::printf("share of the wire-limited maximum: %.1f %% (goal >= 95 %%) %s\n", 100 * share,
                passOrFail(share >= 0.95));
    std::printf("CPU per cycle of the CLI: %.0f us (start-up and exit taken off: %.1f ms CPU for "
                "a 3-cycle poll); the whole run used %.2f %% of one core\n",
                1e6 * median(cpuPerCycle), 1e3 * median(startupCpu), 100 * median(coreShare));

    // The frame log of the run with the median rate: where a cycle's time goes.
    const auto middle =
        std::min_element(runs.begin(), runs.end(), [&](const PollRun &a, const PollRun &b) {
            // The run whose rate lies closest to the median; on a tie min_element keeps the
            // earlier run.
            return std::abs(a.rowsPerSecond - median(rate)) <
                   std::abs(b.rowsPerSecond - median(rate));
        });
    const CycleBreakdown &c = middle->cycles;
    // analyseCycles returns zero cycles when no request for the regular block followed the first,
    // or when a lost answer or stray frame broke the request-answer order.
    if (c.cycles == 0) {
        std::printf("frame log: no clean cycles to split\n");
        return;
    }
    std::printf("a cycle in the simulator's frame log (median run, %d cycles): period %.2f ms = "
                "wire %.2f + silences %.2f + meter side %.2f + host side %.2f ms\n",
                c.cycles, c.periodUs / 1e3, c.wireUs / 1e3, c.silenceUs / 1e3, c.meterUs / 1e3,
                c.hostUs / 1e3);
    std::printf("  per read, beyond silence and wire time: meter side median %.0f us, p90 %.0f "
                "us; host side median %.0f us, p90 %.0f us\n",
                median(c.meterPerRead), percentile(c.meterPerRead, 90), median(c.hostPerRead),
                percentile(c.hostPerRead, 90));
    // hostAfter[2] runs from a cycle's last answer to the next cycle's first request, so it
    // carries the sample, the CSV row and the switch to the next meter.
    std::printf("  host side median after the answer to 0x0100: %.0f us, to 0x0180: %.0f us, to "
                "0x01B0 (end of a cycle: sample, CSV row, next meter): %.0f us\n",
                median(c.hostAfter[0]), median(c.hostAfter[1]), median(c.hostAfter[2]));
}

} // namespace

// Each baud rate starts its own simulator, 115200 first, then 9600.
void benchPolling(const BenchCliSettings &settings)
{
    benchAtBaud(settings, 115200, settings.pollSecondsFast);
    benchAtBaud(settings, 9600, settings.pollSecondsSlow);
}
