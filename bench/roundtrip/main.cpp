// Reads the 124-register block from the simulated meter many times, first
// with our client, then with libmodbus's own client against the same
// simulator, and prints throughput, CPU time per transaction and, for ours,
// the latency the simulator sees beyond the mandated silence between frames.
#include "metersim.h"
#include "modbus/modbusrtuclient.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <modbus.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

struct Figures
{
    int transactions = 0;
    double wallSeconds = 0;
    double cpuSeconds = 0;
};

void print(const char *name, const Figures &f)
{
    std::printf("%-10s %6d transactions  %8.1f tx/s  CPU %7.1f us/tx\n", name, f.transactions,
                f.transactions / f.wallSeconds, 1e6 * f.cpuSeconds / f.transactions);
}

Figures runOurs(const QString &port, int count)
{
    Figures f;
    ModbusRtuClient client;
    if (!client.openPort(port, 115200))
        return f;
    QEventLoop loop;
    int done = 0;
    QObject::connect(&client, &ModbusRtuClient::dataReceived, &loop, [&] {
        if (++done == count)
            loop.quit();
        else
            client.readHoldingRegisters(ReadGeneric, 1, 0x0100, 124, 1000);
    });
    QObject::connect(&client, &ModbusRtuClient::requestTimedOut, &loop, [&] {
        std::fprintf(stderr, "timeout\n");
        loop.quit();
    });
    const double cpu0 = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    client.readHoldingRegisters(ReadGeneric, 1, 0x0100, 124, 1000);
    loop.exec();
    f.wallSeconds = wall.nsecsElapsed() / 1e9;
    f.cpuSeconds = cpuSeconds() - cpu0;
    f.transactions = done;
    client.closePort();
    return f;
}

Figures runLibmodbus(const QString &port, int count)
{
    Figures f;
    modbus_t *ctx = modbus_new_rtu(port.toLocal8Bit().constData(), 115200, 'N', 8, 1);
    if (!ctx || modbus_set_slave(ctx, 1) != 0 || modbus_connect(ctx) != 0) {
        std::fprintf(stderr, "libmodbus cannot open %s\n", qPrintable(port));
        if (ctx)
            modbus_free(ctx);
        return f;
    }
    uint16_t registers[124];
    const double cpu0 = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    for (int i = 0; i < count; ++i) {
        if (modbus_read_registers(ctx, 0x0100, 124, registers) != 124) {
            std::fprintf(stderr, "libmodbus read failed: %s\n", modbus_strerror(errno));
            break;
        }
        ++f.transactions;
    }
    f.wallSeconds = wall.nsecsElapsed() / 1e9;
    f.cpuSeconds = cpuSeconds() - cpu0;
    modbus_close(ctx);
    modbus_free(ctx);
    return f;
}

// Gap between the end of each answer and the next request as the meter sees
// it, less the silence the client must keep.
void printLatency(const QList<MeterSim::Frame> &log, int silenceUs)
{
    std::vector<double> beyond;
    for (int i = 1; i < log.size(); ++i) {
        if (!log[i - 1].received && log[i].received)
            beyond.push_back(double(log[i].us - log[i - 1].us) - silenceUs);
    }
    if (beyond.empty())
        return;
    std::sort(beyond.begin(), beyond.end());
    std::printf("ours: latency beyond the %d us silence: median %.0f us, p90 %.0f us, max %.0f "
                "us (%zu gaps)\n",
                silenceUs, beyond[beyond.size() / 2], beyond[beyond.size() * 9 / 10], beyond.back(),
                beyond.size());
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 2000;

    MeterSim sim({QStringLiteral("--static")});
    if (!sim.start()) {
        std::fprintf(stderr, "simulator: %s\n", qPrintable(sim.lastError()));
        return 1;
    }
    std::printf("reading 124 registers from 0x0100, %d times, 115200 baud (pseudo-terminal)\n",
                count);
    sim.clearFrameLog();
    const Figures ours = runOurs(sim.portPath(), count);
    const QList<MeterSim::Frame> ourLog = sim.frameLog();
    const Figures theirs = runLibmodbus(sim.portPath(), count);
    if (ours.transactions == 0 || theirs.transactions == 0)
        return 1;
    print("ours", ours);
    print("libmodbus", theirs);
    std::printf("CPU per transaction, ours / libmodbus: %.2f (goal <= 1.5)\n",
                (ours.cpuSeconds / ours.transactions) / (theirs.cpuSeconds / theirs.transactions));
    printLatency(ourLog, ModbusRtuClient::interFrameSilenceUs(115200));
    return 0;
}
