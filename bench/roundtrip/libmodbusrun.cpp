// The round trip through libmodbus's blocking client, RTU or, for a tcp://
// port, Modbus TCP.
#include "roundtripfigures.h"

#include <QElapsedTimer>
#include <QUrl>

#include <modbus.h>

#include <cerrno>
#include <cstdio>

// Returns figures with zero transactions when the port cannot be opened; otherwise it counts only
// reads that brought back all 124 registers, and stops at the first that did not.
RoundTripFigures runLibmodbus(const QString &port, int baud, int count)
{
    RoundTripFigures f;
    const QUrl gateway(port);
    modbus_t *ctx = port.startsWith(QLatin1String("tcp://"))
                        ? modbus_new_tcp(gateway.host().toLatin1().constData(), gateway.port())
                        : modbus_new_rtu(port.toLocal8Bit().constData(), baud, 'N', 8, 1);
    // Unit 1 is set before connecting; any of the three steps failing frees the context and gives
    // zero transactions.
    if (!ctx || modbus_set_slave(ctx, 1) != 0 || modbus_connect(ctx) != 0) {
        std::fprintf(stderr, "libmodbus cannot open %s\n", qPrintable(port));
        if (ctx)
            modbus_free(ctx);
        return f;
    }
    uint16_t registers[124];
    // Both clocks start after the connect, so opening the port is not charged to the reads.
    const double cpu0 = processCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    for (int i = 0; i < count; ++i) {
        // The call returns the number of registers read, -1 on error; anything but 124 ends the
        // loop.
        if (modbus_read_registers(ctx, 0x0100, 124, registers) != 124) {
            std::fprintf(stderr, "libmodbus read failed: %s\n", modbus_strerror(errno));
            break;
        }
        ++f.transactions;
    }
    f.wallSeconds = double(wall.nsecsElapsed()) / 1e9;
    f.cpuSeconds = processCpuSeconds() - cpu0;
    modbus_close(ctx);
    modbus_free(ctx);
    return f;
}
