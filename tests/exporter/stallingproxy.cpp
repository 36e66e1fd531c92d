/*
 * Gives each accepted client a Link pairing its socket with a new socket to the broker; the
 * client's bytes wait in the link's pending buffer until the broker side is connected and, in the
 * 3.1.1-only mode, the CONNECT has been judged, while the broker's bytes go straight back. The
 * Links are held in the list for the proxy's whole life, which lets the lambdas keep raw pointers
 * to them.
 */
#include "stallingproxy.h"

#include <QTcpSocket>

StallingProxy::StallingProxy(int port, QObject *parent) : QObject(parent), brokerPort(port)
{
    connect(&server, &QTcpServer::newConnection, this, &StallingProxy::accept);
}

StallingProxy::~StallingProxy()
{
    // Closing a socket emits its signals: none may reach a half-destroyed proxy.
    for (const std::shared_ptr<Link> &link : qAsConst(links))
        for (QTcpSocket *socket : {link->client, link->broker}) {
            disconnect(socket, nullptr, this, nullptr);
            socket->abort();
        }
}

bool StallingProxy::listen()
{
    return server.listen(QHostAddress::LocalHost);
}

QString StallingProxy::url() const
{
    return QStringLiteral("mqtt://127.0.0.1:%1").arg(server.serverPort());
}

void StallingProxy::accept()
{
    while (QTcpSocket *client = server.nextPendingConnection()) {
        ++accepted;
        auto link = std::make_shared<Link>();
        links << link;
        Link *l = link.get();
        l->client = client;
        l->client->setParent(this);
        l->broker = new QTcpSocket(this);
        // Outside the 3.1.1-only mode nothing is inspected, and the bytes pass as soon as the
        // broker side is up.
        l->judged = !mqtt311Only;
        connect(l->client, &QTcpSocket::readyRead, this, [this, l] { fromClient(*l); });
        connect(l->broker, &QTcpSocket::connected, this, [this, l] { fromClient(*l); });
        connect(l->broker, &QTcpSocket::readyRead, this, [this, l] { fromBroker(*l); });
        // While stalled a client going away is ignored and the broker's side stays open; otherwise
        // closing is set first, so the broker's resulting disconnect is neither counted in
        // brokerClosed nor passed back.
        connect(l->client, &QTcpSocket::disconnected, this, [this, l] {
            if (stalled)
                return;
            l->closing = true;
            l->broker->disconnectFromHost();
        });
        connect(l->broker, &QTcpSocket::disconnected, this, [this, l] {
            if (l->closing)
                return;
            ++brokerClosed;
            if (!stalled)
                l->client->disconnectFromHost();
        });
        l->broker->connectToHost(QHostAddress::LocalHost, quint16(brokerPort));
        fromClient(*l);
    }
}

void StallingProxy::fromClient(Link &link)
{
    // While stalled Qt goes on reading into the socket's buffer, so that a
    // client going away is still seen; nothing goes on.
    if (stalled || link.closing)
        return;
    link.pending += link.client->readAll();
    if ((!link.judged && !judge(link)) || link.broker->state() != QAbstractSocket::ConnectedState)
        return;
    link.broker->write(link.pending);
    link.pending.clear();
}

void StallingProxy::fromBroker(Link &link)
{
    if (stalled || link.closing)
        return;
    link.client->write(link.broker->readAll());
}

bool StallingProxy::judge(Link &link)
{
    // CONNECT: 0x10, the remaining length in one to four bytes, "\0\4MQTT",
    // then the protocol level (4 for 3.1.1, 5 for MQTT 5).
    const QByteArray &bytes = link.pending;
    int lastLengthByte = 1;
    while (lastLengthByte < bytes.size() && lastLengthByte < 4 &&
           (quint8(bytes.at(lastLengthByte)) & 0x80))
        ++lastLengthByte;
    // With one length byte at index 1, "\0\4MQTT" fills indices 2 to 7 and the level sits at 8;
    // each further length byte moves it one on.
    const int levelAt = lastLengthByte + 7;
    // Until that byte has come the link stays unjudged and fromClient forwards nothing.
    if (bytes.size() <= levelAt)
        return false;
    link.judged = true;
    if (quint8(bytes.at(levelAt)) != 5)
        return true;
    // Set before the abort, so neither disconnect handler counts or passes on this close, and
    // fromClient forwards nothing more.
    link.closing = true;
    link.pending.clear();
    link.broker->abort();
    link.client->write(QByteArray("\x20\x02\x00\x01", 4));
    link.client->disconnectFromHost(); // once that is written
    return false;
}
