// bench_roundtrip: block reads through three Modbus masters on the simulator.
// Reads the 124-register block many times with our client, Qt SerialBus's RTU
// master and libmodbus's client, first on the bare pseudo-terminal, then on a
// line the simulator times as a 115200-baud wire, then as Modbus TCP through
// the simulator's gateway on loopback (Qt SerialBus's and libmodbus's TCP
// clients), and prints for each throughput, CPU time per transaction and the
// pause the simulator sees between an answer and the next request beyond the
// silence the line demands.
//
// usage: bench_roundtrip [reads] [paced-reads] [rounds]   (default 2000 200 3)
#include "benchstats.h"
#include "modbus/modbusrtuclient.h"
#include "roundtripfigures.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

constexpr int Baud = 115200;
constexpr int RequestBytes = 8;
constexpr int AnswerBytes = 5 + 2 * 124;

struct Client
{
    const char *name;
    std::function<RoundTripFigures(const QString &, int, int)> run;
    bool keepsSilence;
    std::vector<double> perSecond;
    std::vector<double> cpuUs;
    std::vector<double> gaps;
};

std::vector<Client> clients()
{
    std::vector<Client> list;
    list.push_back({"ours", runOurClient, true, {}, {}, {}});
#ifdef TM8215C_BENCH_QTSERIALBUS
    list.push_back({"Qt SerialBus", runQtSerialBus, true, {}, {}, {}});
#endif
    list.push_back({"libmodbus", runLibmodbus, false, {}, {}, {}});
    return list;
}

// Runs every client rounds times against one simulator, the clients taking
// turns so that a change in the machine's load falls on all of them.
bool measure(MeterSim &sim, long wireBaud, bool tcp, int count, int rounds,
             std::vector<Client> &list)
{
    // A TCP connection has no silence to keep.
    const int silenceUs = tcp ? 0 : ModbusRtuClient::interFrameSilenceUs(Baud);
    for (int round = 0; round < rounds; ++round) {
        for (Client &c : list) {
            sim.clearFrameLog();
            const RoundTripFigures f = c.run(tcp ? sim.tcpUrl() : sim.portPath(), Baud, count);
            if (f.transactions < count) {
                std::fprintf(stderr, "%s: %d of %d reads\n", c.name, f.transactions, count);
                return false;
            }
            c.perSecond.push_back(f.transactionsPerSecond());
            c.cpuUs.push_back(f.cpuUsPerTransaction());
            const std::vector<double> gaps = gapsBeyondSilence(sim.frameLog(), silenceUs, wireBaud);
            c.gaps.insert(c.gaps.end(), gaps.begin(), gaps.end());
        }
    }
    return true;
}

void printTable(const std::vector<Client> &list, long wireBaud, bool tcp)
{
    const int silenceUs = ModbusRtuClient::interFrameSilenceUs(Baud);
    // One read on the wire: both frames, and the silence before each.
    const double wireMaxPerSecond =
        1.0 / ((RequestBytes + AnswerBytes) * 10.0 / Baud + 2 * silenceUs / 1e6);
    std::printf("%-13s %9s %11s   %s\n", "client", "tx/s", "CPU us/tx",
                "gap beyond the silence: median, p90 (us)");
    for (const Client &c : list) {
        std::printf("%-13s %9.1f %11.1f   %8.0f %8.0f  (%zu gaps)%s\n", c.name, median(c.perSecond),
                    median(c.cpuUs), median(c.gaps), percentile(c.gaps, 90), c.gaps.size(),
                    c.keepsSilence || tcp ? "" : "  keeps no silence");
    }
    if (wireBaud > 0) {
        std::printf("wire-limited maximum: %.1f tx/s (%d + %d bytes at %ld baud, 2 x %d us "
                    "silence)\n",
                    wireMaxPerSecond, RequestBytes, AnswerBytes, wireBaud, silenceUs);
        for (const Client &c : list)
            std::printf("  %-13s %5.1f %% of it\n", c.name,
                        100.0 * median(c.perSecond) / wireMaxPerSecond);
    }
}

void printComparisons(const std::vector<Client> &list)
{
    const Client &ours = list.front();
    const Client &libmodbus = list.back();
    const double cpuRatio = median(ours.cpuUs) / median(libmodbus.cpuUs);
    std::printf("CPU per transaction, ours / libmodbus: %.2f (goal <= 1.5) %s\n", cpuRatio,
                cpuRatio <= 1.5 ? "PASS" : "FAIL");
    if (list.size() == 3) {
        const Client &qt = list[1];
        std::printf("ours / Qt SerialBus: tx/s %.3f, CPU per transaction %.3f, median gap "
                    "%+.0f us\n",
                    median(ours.perSecond) / median(qt.perSecond),
                    median(ours.cpuUs) / median(qt.cpuUs), median(ours.gaps) - median(qt.gaps));
    }
}

bool runMode(const char *title, QStringList simArguments, long wireBaud, int count, int rounds,
             bool tcp = false)
{
    MeterSim sim(simArguments);
    if (!sim.start()) {
        std::fprintf(stderr, "simulator: %s\n", qPrintable(sim.lastError()));
        return false;
    }
    std::printf("\n== %s: 124 registers from 0x0100, %d reads x %d rounds per client (medians of "
                "the rounds; gaps pooled)\n",
                title, count, rounds);
    std::vector<Client> list = clients();
    if (!measure(sim, wireBaud, tcp, count, rounds, list))
        return false;
    printTable(list, wireBaud, tcp);
    printComparisons(list);
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 2000;
    const int pacedCount = argc > 2 ? std::max(1, atoi(argv[2])) : 200;
    const int rounds = argc > 3 ? std::max(1, atoi(argv[3])) : 3;
#ifndef TM8215C_BENCH_QTSERIALBUS
    std::printf("(built without Qt SerialBus: only ours and libmodbus)\n");
#endif
    printLoad("at the start");
    const bool bare = runMode("pseudo-terminal, bytes pass at once, clients set to 115200 baud",
                              {QStringLiteral("--static")}, 0, count, rounds);
    const bool paced =
        runMode("line timed as a 115200-baud wire (tm8215c-sim --wire-baud 115200)",
                {QStringLiteral("--static"), QStringLiteral("--wire-baud"), QString::number(Baud)},
                Baud, pacedCount, rounds);
    const bool tcp =
        runMode("Modbus TCP through the simulator's gateway on loopback "
                "(tm8215c-sim --tcp 0)",
                {QStringLiteral("--static"), QStringLiteral("--tcp"), QStringLiteral("0")}, 0,
                count, rounds, true);
    std::printf("\n");
    printLoad("at the end");
    return bare && paced && tcp ? 0 : 1;
}
