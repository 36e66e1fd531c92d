// MeterSim runs the meter simulator (tm8215c-sim) for a test: it starts the process, learns
// the port to open (and the URLs of the TCP sides the arguments ask for), sends run-time
// commands and reads back the frames seen on the line.
#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class MeterSim
{
public:
    explicit MeterSim(const QStringList &args = {QStringLiteral("--static")});
    ~MeterSim(); // terminates the simulator
    MeterSim(const MeterSim &) = delete;
    MeterSim &operator=(const MeterSim &) = delete;

    // Launches tm8215c-sim with the arguments and a private frame log and waits for the
    // line with the port path, and for the URL lines when --tcp or --rtu-tcp is given.
    bool start(int timeoutMs = 10000);
    QString portPath() const;
    // "tcp://127.0.0.1:PORT" of the Modbus TCP side (--tcp), with the port it bound; empty
    // when the arguments enable none.
    QString tcpUrl() const;
    // "rtu+tcp://127.0.0.1:PORT" of the RTU-over-TCP side (--rtu-tcp); empty without one.
    QString rtuTcpUrl() const;
    // Writes one stdin command and waits for its "ok"; false on "error ..." or no answer.
    bool command(const QString &line, int timeoutMs = 5000);
    // The reason of the last failed start() or command().
    QString lastError() const;

    struct Frame
    {
        qint64 us;
        bool received;
        QByteArray bytes;
        // The TCP connection it went over ("tcp:1", "rtu+tcp:2"); empty on the pty line.
        QString side = {};
    };
    QList<Frame> frameLog() const; // since start() or the last clearFrameLog()
    QList<QByteArray> receivedFrames() const;
    QList<QByteArray> transmittedFrames() const;
    void clearFrameLog();
    // Processes events while waiting, so a client in the same thread keeps running.
    bool waitForReceivedFrames(int count, int timeoutMs = 5000);

    void terminate(); // SIGTERM and wait
    void kill();      // SIGKILL: the pty's other side disappears, as when a USB adapter is pulled
    qint64 pid() const;

    static QString executablePath();

private:
    bool waitForLine(QString &line, int timeoutMs);
    QString frameLogPath() const;

    QStringList arguments;
    QTemporaryDir dir;
    QProcess process;
    QString port;
    QString tcp;
    QString rtuTcp;
    QString error;
    qint64 logOffset = 0;
};
