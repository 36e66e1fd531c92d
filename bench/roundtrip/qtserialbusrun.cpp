// The round trip through Qt SerialBus's RTU master, or its Modbus TCP client
// for a tcp:// port. Like ours it runs on the event loop and keeps the
// silence between frames itself.
#include "roundtripfigures.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QModbusDataUnit>
#include <QModbusReply>
#include <QModbusRtuSerialMaster>
#include <QModbusTcpClient>
#include <QSerialPort>
#include <QTest>
#include <QUrl>
#include <QVariant>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

// Connected, or null with the reason printed.
std::unique_ptr<QModbusClient> connectedClient(const QString &port, int baud)
{
    std::unique_ptr<QModbusClient> client;
    if (port.startsWith(QLatin1String("tcp://"))) {
        const QUrl url(port);
        client = std::make_unique<QModbusTcpClient>();
        client->setConnectionParameter(QModbusDevice::NetworkAddressParameter, url.host());
        client->setConnectionParameter(QModbusDevice::NetworkPortParameter, url.port());
    } else {
        client = std::make_unique<QModbusRtuSerialMaster>();
        client->setConnectionParameter(QModbusDevice::SerialPortNameParameter, port);
        client->setConnectionParameter(QModbusDevice::SerialBaudRateParameter, baud);
        client->setConnectionParameter(QModbusDevice::SerialDataBitsParameter, QSerialPort::Data8);
        client->setConnectionParameter(QModbusDevice::SerialParityParameter, QSerialPort::NoParity);
        client->setConnectionParameter(QModbusDevice::SerialStopBitsParameter,
                                       QSerialPort::OneStop);
    }
    client->setTimeout(1000);
    client->setNumberOfRetries(0);
    // A TCP client connects in the background.
    if (!client->connectDevice() ||
        !QTest::qWaitFor([&] { return client->state() == QModbusDevice::ConnectedState; }, 5000)) {
        std::fprintf(stderr, "Qt SerialBus cannot open %s: %s\n", qPrintable(port),
                     qPrintable(client->errorString()));
        return nullptr;
    }
    return client;
}

} // namespace

RoundTripFigures runQtSerialBus(const QString &port, int baud, int count)
{
    RoundTripFigures f;
    const std::unique_ptr<QModbusClient> client = connectedClient(port, baud);
    if (!client)
        return f;
    QModbusClient &master = *client;
    QEventLoop loop;
    int done = 0;
    std::function<void()> sendNext = [&] {
        QModbusReply *reply = master.sendReadRequest(
            QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0x0100, 124), 1);
        if (!reply) {
            std::fprintf(stderr, "Qt SerialBus: %s\n", qPrintable(master.errorString()));
            loop.quit();
            return;
        }
        QObject::connect(reply, &QModbusReply::finished, &loop, [&, reply] {
            reply->deleteLater();
            // Replies the client still holds when it disconnects at the end
            // are aborted; the run is over by then.
            if (done == count)
                return;
            if (reply->error() != QModbusDevice::NoError) {
                std::fprintf(stderr, "Qt SerialBus read failed: %s\n",
                             qPrintable(reply->errorString()));
                loop.quit();
            } else if (++done == count) {
                loop.quit();
            } else {
                sendNext();
            }
        });
    };
    const double cpu0 = processCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    sendNext();
    loop.exec();
    f.wallSeconds = double(wall.nsecsElapsed()) / 1e9;
    f.cpuSeconds = processCpuSeconds() - cpu0;
    f.transactions = done;
    master.disconnectDevice();
    return f;
}
