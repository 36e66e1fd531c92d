// A TCP proxy between an MQTT client and the test's broker, run by the test's
// own event loop. It counts the connections made through it; it may stop
// forwarding and hold both sides open from then on, so that the broker keeps
// the session half-open until its keepalive runs out, as after a power cut on
// the client's side; and it may stand for a broker of MQTT 3.1.1 alone, which
// turns an MQTT 5 CONNECT away with "unacceptable protocol version" as such a
// broker must, passing everything else on.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTcpServer>

#include <memory>

class QTcpSocket;

class StallingProxy : public QObject
{
    Q_OBJECT

public:
    explicit StallingProxy(int brokerPort, QObject *parent = nullptr);
    ~StallingProxy() override;

    bool listen();
    int port() const { return server.serverPort(); }
    QString url() const;
    void setMqtt311Only(bool only) { mqtt311Only = only; }

    // Stops forwarding on every connection; the proxy closes none of them
    // from now on, whatever its client does.
    void stall() { stalled = true; }

    int connections() const { return accepted; }
    // Connections the broker closed.
    int closedByBroker() const { return brokerClosed; }

private:
    struct Link
    {
        QTcpSocket *client = nullptr;
        QTcpSocket *broker = nullptr;
        QByteArray pending; // from the client, before the broker's side is up or judged
        bool judged = false;
        bool closing = false; // by the proxy, not by the broker
    };

    void accept();
    void fromClient(Link &link);
    void fromBroker(Link &link);
    // False while the CONNECT's protocol level has not come in yet.
    bool judge(Link &link);

    int brokerPort;
    QTcpServer server;
    QList<std::shared_ptr<Link>> links;
    bool mqtt311Only = false;
    bool stalled = false;
    int accepted = 0;
    int brokerClosed = 0;
};
