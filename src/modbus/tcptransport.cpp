// A TCP connection to a gateway as the client's line.
#include "tcptransport.h"

#include "mbapframe.h"
#include "modbuslogging.h"

#include <QEventLoop>
#include <QTcpSocket>
#include <QTimer>

TcpTransport::TcpTransport(const LinkAddress &address, QObject *parent)
    : LinkTransport(parent), gateway(address), socket(new QTcpSocket(this)),
      connectTimer(new QTimer(this))
{
    connectTimer->setSingleShot(true);
    connect(connectTimer, &QTimer::timeout, this, &TcpTransport::onConnectTimeout);
    connect(socket, &QTcpSocket::connected, this, &TcpTransport::onConnected);
    connect(socket, &QTcpSocket::disconnected, this, &TcpTransport::onDisconnected);
    connect(socket, &QTcpSocket::errorOccurred, this, &TcpTransport::onSocketError);
    connect(socket, &QTcpSocket::readyRead, this, &TcpTransport::onBytes);
}

void TcpTransport::beginConnect()
{
    resetStream();
    lastError.clear();
    // Unbuffered: a request goes to the socket in the call that writes it,
    // an answer comes from it in the call that reads it, with no round
    // through the event loop for either.
    socket->connectToHost(gateway.host, gateway.port, QIODevice::ReadWrite | QIODevice::Unbuffered);
    connectTimer->start(ConnectTimeoutMs);
}

bool TcpTransport::open(QString &reason)
{
    close();
    beginConnect();
    if (socket->state() != QAbstractSocket::ConnectedState) {
        // The operator's connect, the command line and the exporter all wait
        // for the answer; the event loop keeps painting and polling other
        // lines meanwhile, but takes no user input that could start anything
        // on this one.
        QEventLoop loop;
        const auto quit = [&loop] { loop.quit(); };
        connect(socket, &QTcpSocket::connected, &loop, quit);
        connect(socket, &QTcpSocket::errorOccurred, &loop, quit);
        connect(connectTimer, &QTimer::timeout, &loop, quit);
        if (connectTimer->isActive())
            loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    if (socket->state() == QAbstractSocket::ConnectedState)
        return true;
    reason = lastError.isEmpty() ? socket->errorString() : lastError;
    close();
    return false;
}

void TcpTransport::close()
{
    connectTimer->stop();
    reconnecting = false;
    closing = true;
    if (socket->state() != QAbstractSocket::UnconnectedState) {
        socket->disconnectFromHost();
        if (socket->state() != QAbstractSocket::UnconnectedState)
            socket->abort();
    }
    closing = false;
    resetStream();
}

bool TcpTransport::isOpen() const
{
    // A socket whose connection failed under a write says it is connected
    // until it is told otherwise: what counts is that it can still carry
    // bytes.
    return socket->state() == QAbstractSocket::ConnectedState && socket->isValid();
}

bool TcpTransport::reopen()
{
    if (isOpen())
        return true;
    dropIfDead();
    if (!reconnecting && socket->state() == QAbstractSocket::UnconnectedState) {
        reconnecting = true;
        beginConnect();
    }
    return false;
}

qint64 TcpTransport::write(const QByteArray &frame)
{
    if (!isOpen())
        return -1;
    if (gateway.kind == LinkAddress::RtuOverTcp)
        return send(frame);
    const QByteArray adu = mbapFromRtu(++lastTransaction, frame);
    if (adu.isEmpty())
        return -1;
    // A new request starts afresh after bytes that were no frame.
    if (streamBroken) {
        wire.clear();
        streamBroken = false;
    }
    qCDebug(lcFrames).noquote() << "TX MBAP" << adu.toHex(' ');
    return send(adu) == adu.size() ? frame.size() : -1;
}

qint64 TcpTransport::send(const QByteArray &bytes)
{
    const qint64 written = socket->write(bytes);
    if (written < 0) {
        // The gateway reset the connection before it was seen to go (one
        // that takes connections and drops them at once): the socket gave
        // up its device but still says it is connected.
        dropIfDead();
        return written;
    }
    // Whatever the socket could not take at once goes out now.
    socket->flush();
    return written;
}

void TcpTransport::dropIfDead()
{
    // Unbuffered, a socket whose write failed closes its device and stays
    // in the connected state, so that nothing would ever make the connection
    // again. Ended here, it is lost as any other connection.
    if (socket->state() != QAbstractSocket::ConnectedState || socket->isValid())
        return;
    lastError = socket->errorString();
    socket->abort();
}

void TcpTransport::discardStream()
{
    qCDebug(lcModbus).noquote() << "Connection to" << name()
                                << "dropped: junk instead of answers; made anew";
    close();
    reopen();
}

QByteArray TcpTransport::readAll()
{
    QByteArray bytes;
    bytes.swap(received);
    return bytes;
}

void TcpTransport::onConnected()
{
    connectTimer->stop();
    // Requests are small and each waits for its answer: sent at once, not
    // held back to fill a segment.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    if (!reconnecting)
        return;
    reconnecting = false;
    qCDebug(lcModbus).noquote() << "Connection to" << name() << "is back";
    emit reopened();
}

void TcpTransport::onDisconnected()
{
    if (closing)
        return;
    qCDebug(lcModbus).noquote() << "Connection to" << name() << "lost:" << socket->errorString();
    // Part of a frame came before the connection went.
    if (!wire.isEmpty()) {
        handOverPartialFrame();
        emit readyRead();
    }
    resetStream();
    emit lost(socket->errorString());
}

void TcpTransport::onSocketError(QAbstractSocket::SocketError)
{
    if (closing)
        return;
    lastError = socket->errorString();
    if (socket->state() == QAbstractSocket::ConnectedState)
        return;
    // A connection that could not be made; the next request begins another.
    connectTimer->stop();
    if (reconnecting)
        qCDebug(lcModbus).noquote() << "Connection to" << name() << "failed:" << lastError;
    reconnecting = false;
}

void TcpTransport::onConnectTimeout()
{
    lastError = QStringLiteral("no connection within %1 ms").arg(ConnectTimeoutMs);
    if (reconnecting)
        qCDebug(lcModbus).noquote() << "Connection to" << name() << "failed:" << lastError;
    reconnecting = false;
    closing = true;
    socket->abort();
    closing = false;
}

void TcpTransport::onBytes()
{
    const QByteArray chunk = socket->readAll();
    if (gateway.kind == LinkAddress::RtuOverTcp) {
        received.append(chunk);
    } else {
        qCDebug(lcFrames).noquote() << "RX MBAP" << chunk.toHex(' ');
        if (streamBroken) {
            received.append(chunk);
        } else {
            wire.append(chunk);
            takeMbapFrames();
        }
        // The connection ended in the read that brought these bytes: part of
        // a frame will never be whole.
        if (!isOpen())
            handOverPartialFrame();
    }
    if (!received.isEmpty())
        emit readyRead();
}

void TcpTransport::handOverPartialFrame()
{
    // The client sees those bytes as they are, as it would see an answer cut
    // short on a wire.
    received.append(wire);
    wire.clear();
}

void TcpTransport::takeMbapFrames()
{
    // Frames are read where they lie and the buffer shortened once, so that
    // many small frames cost no more than one large one.
    int at = 0;
    for (;;) {
        const MbapTake take = readMbapFrame(wire, at);
        switch (take.outcome) {
        case MbapTake::NeedMoreBytes:
            wire.remove(0, at);
            return;
        case MbapTake::Malformed:
            // Nothing on a stream can be trusted to start the next frame after
            // bytes that are no header: they and whatever follows until the
            // next request go to the client as they are, which reads them as
            // the garbled answer they are (and ends a flood of them).
            wire.remove(0, at);
            handOverPartialFrame();
            streamBroken = true;
            return;
        case MbapTake::Frame:
            at += take.size;
            // An answer to an earlier request (one that timed out) is not this
            // request's, whatever it holds.
            if (take.transaction != lastTransaction) {
                qCDebug(lcFrames).noquote() << "-- answer to transaction" << take.transaction
                                            << "dropped, waiting for" << lastTransaction;
                continue;
            }
            received.append(take.rtuFrame);
            break;
        }
    }
}

void TcpTransport::resetStream()
{
    wire.clear();
    received.clear();
    streamBroken = false;
}
