// A peer program run by a test (exporter, broker, server) that dies with the
// test, even when the test is killed, and is killed when its guard goes; and
// a free loopback port for it to listen on.
#pragma once

#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>

#include <signal.h>
#include <sys/prctl.h>

class ChildProcess : public QProcess
{
public:
    ChildProcess() { setProcessChannelMode(QProcess::ForwardedChannels); }
    ~ChildProcess() override
    {
        if (state() == QProcess::NotRunning)
            return;
        kill();
        waitForFinished(10000);
    }

protected:
    void setupChildProcess() override { prctl(PR_SET_PDEATHSIG, SIGKILL); }
};

// A port nobody listens on now (0 when none could be had).
inline int freeLoopbackPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}
