// The round trip through Qt SerialBus's RTU master.
// Like ours it runs on the event loop and keeps the silence between frames
// itself.
#include "roundtripfigures.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QModbusDataUnit>
#include <QModbusReply>
#include <QModbusRtuSerialMaster>
#include <QSerialPort>
#include <QVariant>

#include <cstdio>
#include <functional>

RoundTripFigures runQtSerialBus(const QString &port, int baud, int count)
{
    RoundTripFigures f;
    QModbusRtuSerialMaster master;
    master.setConnectionParameter(QModbusDevice::SerialPortNameParameter, port);
    master.setConnectionParameter(QModbusDevice::SerialBaudRateParameter, baud);
    master.setConnectionParameter(QModbusDevice::SerialDataBitsParameter, QSerialPort::Data8);
    master.setConnectionParameter(QModbusDevice::SerialParityParameter, QSerialPort::NoParity);
    master.setConnectionParameter(QModbusDevice::SerialStopBitsParameter, QSerialPort::OneStop);
    master.setTimeout(1000);
    master.setNumberOfRetries(0);
    if (!master.connectDevice()) {
        std::fprintf(stderr, "Qt SerialBus cannot open %s: %s\n", qPrintable(port),
                     qPrintable(master.errorString()));
        return f;
    }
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
