// The serial port as the client's line: 8 data bits, no parity, one stop bit,
// no flow control, at the chosen baud rate.
#pragma once

#include "linktransport.h"

#include <QSerialPort>

class SerialTransport : public LinkTransport
{
    Q_OBJECT

public:
    // Takes the port over as its child: any QSerialPort subclass can stand in
    // for the device.
    SerialTransport(QSerialPort *port, QObject *parent);

    void setLine(const QString &portName, int baudRate);
    // The next open or reopen uses another name: an adapter that came back
    // under a new one.
    void setPortName(const QString &portName);

    bool open(QString &reason) override;
    void close() override;
    bool isOpen() const override;
    bool reopen() override;
    qint64 write(const QByteArray &frame) override;
    QByteArray readAll() override;
    QString name() const override;
    int wireBaudRate() const override { return baudRate; }
    void holdReading(bool hold) override;

private:
    void onPortError(QSerialPort::SerialPortError error);

    QSerialPort *port;
    int baudRate = 0;
    // Set while this transport closes the port, whose own errors then mean nothing.
    bool closing = false;
};
