// Processes a test of the exporter runs beside itself (the exporter, a
// server, a browser), and the free loopback port they listen on.
#pragma once

#include <QProcess>
#include <QTcpServer>

#include <signal.h>
#include <sys/prctl.h>

// A child that dies with the test, even when the test is killed, and is
// killed when its guard goes.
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

inline int freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}
