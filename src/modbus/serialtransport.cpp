// The serial port as the client's line.
#include "serialtransport.h"

#include "modbuslogging.h"

SerialTransport::SerialTransport(QSerialPort *serialPort, QObject *parent)
    : LinkTransport(parent), port(serialPort)
{
    port->setParent(this);
    connect(port, &QSerialPort::readyRead, this, &LinkTransport::readyRead);
    connect(port, &QSerialPort::errorOccurred, this, &SerialTransport::onPortError);
}

void SerialTransport::setLine(const QString &portName, int rate)
{
    port->setPortName(portName);
    baudRate = rate;
}

void SerialTransport::setPortName(const QString &portName)
{
    if (port->isOpen())
        close();
    port->setPortName(portName);
}

bool SerialTransport::open(QString &reason)
{
    if (port->isOpen())
        close();
    port->setBaudRate(baudRate, QSerialPort::AllDirections);
    port->setDataBits(QSerialPort::Data8);
    port->setParity(QSerialPort::NoParity);
    port->setStopBits(QSerialPort::OneStop);
    port->setFlowControl(QSerialPort::NoFlowControl);
    if (port->open(QIODevice::ReadWrite))
        return true;
    reason = port->errorString();
    return false;
}

void SerialTransport::close()
{
    holdReading(false);
    closing = true;
    port->close();
    closing = false;
}

bool SerialTransport::isOpen() const
{
    return port->isOpen();
}

bool SerialTransport::reopen()
{
    if (!port->open(QIODevice::ReadWrite))
        return false;
    qCDebug(lcModbus).noquote() << "Serial port" << port->portName() << "is back";
    return true;
}

qint64 SerialTransport::write(const QByteArray &frame)
{
    return port->write(frame);
}

QByteArray SerialTransport::readAll()
{
    return port->readAll();
}

QString SerialTransport::name() const
{
    return port->portName();
}

void SerialTransport::holdReading(bool hold)
{
    // With room for one byte, the port stops reading the line once it holds
    // it, until it is read again; unbounded again, it reads at once.
    const qint64 size = hold ? 1 : 0;
    if (port->readBufferSize() != size)
        port->setReadBufferSize(size);
}

void SerialTransport::onPortError(QSerialPort::SerialPortError error)
{
    // Only a device that has gone is acted on. Qt then keeps the port open and
    // reports the failed read again on every pass of the event loop, which
    // would spin a core until the operator disconnects.
    if (error != QSerialPort::ReadError && error != QSerialPort::ResourceError)
        return;
    if (closing || !port->isOpen())
        return;
    const QString reason = port->errorString();
    qCDebug(lcModbus).noquote() << "Serial port" << port->portName() << "lost:" << reason;
    close();
    emit lost(reason);
}
