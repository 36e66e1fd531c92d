// What the client sends its frames over: a serial port, or a TCP connection
// to a gateway. The client speaks RTU frames to every kind; a kind that needs
// another framing on its wire translates both ways, so that what the client
// reads is always address, PDU and CRC.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class LinkTransport : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Opens the line; false with the reason. A TCP connection is made within a
    // connect timeout, the event loop running meanwhile.
    virtual bool open(QString &reason) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // Tries to get back a line that went away: a serial port is reopened at
    // once (true when it is open now); a connection is begun and announced by
    // reopened() when it stands.
    virtual bool reopen() = 0;
    // Writes one RTU frame; the frame's size when all of it was taken.
    virtual qint64 write(const QByteArray &frame) = 0;
    virtual QByteArray readAll() = 0;
    virtual QString name() const = 0;
    // The speed of the wire whose silence and timing the client keeps; 0 when
    // that is the business of the other end (a TCP gateway).
    virtual int wireBaudRate() const = 0;
    // While held, the device is not read: the rest of an answer of known
    // length is left to arrive in one piece. Only a serial port holds.
    virtual void holdReading(bool hold) { Q_UNUSED(hold) }
    // Bytes on their way can no longer be told apart from the next answer
    // (a flood of junk): a connection is dropped and made anew, so that the
    // next request starts on a clean stream. A serial line finds its next
    // frame after a silence, and is left as it is.
    virtual void discardStream() {}

signals:
    void readyRead();
    // The device or the connection went away; the line is closed now.
    void lost(const QString &reason);
    // A connection begun by reopen() stands.
    void reopened();
};
