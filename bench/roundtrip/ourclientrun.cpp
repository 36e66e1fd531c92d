// The round trip through this project's own client, driven by its signals.
#include "modbus/modbusrtuclient.h"
#include "roundtripfigures.h"

#include <QElapsedTimer>
#include <QEventLoop>

#include <cstdio>

RoundTripFigures runOurClient(const QString &port, int baud, int count)
{
    RoundTripFigures f;
    // A port that will not open gives figures with zero transactions and zero times.
    ModbusRtuClient client;
    if (!client.openPort(port, baud))
        return f;
    QEventLoop loop;
    int done = 0;
    // Each answer counts one transaction and sends the next read from inside the handler, so the
    // reads go strictly one after another; the count-th answer ends the loop instead.
    QObject::connect(&client, &ModbusRtuClient::dataReceived, &loop, [&] {
        if (++done == count)
            loop.quit();
        else
            client.readHoldingRegisters(ReadGeneric, 1, 0x0100, 124, 1000);
    });
    // A timeout ends the run early; done then holds the reads answered so far.
    QObject::connect(&client, &ModbusRtuClient::requestTimedOut, &loop, [&] {
        std::fprintf(stderr, "ours: timeout\n");
        loop.quit();
    });
    const double cpu0 = processCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    // The first read is sent before exec so the loop has work to wait on.
    client.readHoldingRegisters(ReadGeneric, 1, 0x0100, 124, 1000);
    loop.exec();
    f.wallSeconds = double(wall.nsecsElapsed()) / 1e9;
    f.cpuSeconds = processCpuSeconds() - cpu0;
    f.transactions = done;
    client.closePort();
    return f;
}
