// A TCP connection to an RS-485 gateway as the client's line: a Modbus TCP
// gateway (MBAP frames, the meter address as unit identifier, transaction
// identifiers matched) or a transparent one (the RTU frames themselves).
// Connections go out only to the host named; nothing listens.
#pragma once

#include "linkaddress.h"
#include "linktransport.h"

#include <QAbstractSocket>

class QTcpSocket;
class QTimer;

class TcpTransport : public LinkTransport
{
    Q_OBJECT

public:
    TcpTransport(const LinkAddress &address, QObject *parent);

    // How long a connection may take to stand, host lookup included.
    static constexpr int ConnectTimeoutMs = 3000;

    const LinkAddress &address() const { return gateway; }

    bool open(QString &reason) override;
    void close() override;
    bool isOpen() const override;
    bool reopen() override;
    qint64 write(const QByteArray &frame) override;
    QByteArray readAll() override;
    QString name() const override { return gateway.text(); }
    int wireBaudRate() const override { return 0; }
    void discardStream() override;

private:
    void beginConnect();
    qint64 send(const QByteArray &bytes);
    void dropIfDead();
    void onConnected();
    void onDisconnected();
    void onSocketError(QAbstractSocket::SocketError error);
    void onConnectTimeout();
    void onBytes();
    void takeMbapFrames();
    void handOverPartialFrame();
    void resetStream();

    LinkAddress gateway;
    QTcpSocket *socket;
    QTimer *connectTimer;
    QByteArray wire;     // MBAP bytes not yet taken apart
    QByteArray received; // RTU bytes for the client
    quint16 lastTransaction = 0;
    bool streamBroken = false; // bytes came that were no MBAP frame
    bool reconnecting = false;
    bool closing = false;
    QString lastError;
};
