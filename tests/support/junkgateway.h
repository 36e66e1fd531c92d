// The hostile gateway (junkgateway.py) run for a test or a benchmark: a proxy
// in front of the simulator's TCP side that sends a flood of junk ahead of
// each answer, or of the first few.
#pragma once

#include <QProcess>
#include <QString>

class JunkGateway
{
public:
    struct Flood
    {
        int junkBytes = 0;
        bool badHeader = false; // the junk behind an MBAP header that is no header
        int first = 0;          // only the first N requests of the run get junk; 0: all
    };

    // upstreamUrl: the simulator's tcp:// or rtu+tcp:// URL.
    JunkGateway(const QString &upstreamUrl, const Flood &flood);
    ~JunkGateway();
    JunkGateway(const JunkGateway &) = delete;
    JunkGateway &operator=(const JunkGateway &) = delete;

    // Starts the proxy and waits until it listens.
    bool start(int timeoutMs = 10000);
    // The upstream's scheme with the proxy's own port.
    QString url() const;
    // Connections the proxy took so far (reads what it printed meanwhile).
    int connections();
    QString lastError() const { return error; }

private:
    void readOutput();

    QString upstream;
    Flood flood;
    QProcess process;
    QByteArray output;
    int port = 0;
    int taken = 0;
    QString error;
};
