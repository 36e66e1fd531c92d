// The real tm8215c-exporter as a child of the benchmark, and what the kernel
// counts for it: CPU time and resident memory, read from /proc while it runs.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

class ExporterProcess
{
public:
    ExporterProcess() = default;
    ~ExporterProcess(); // stops it
    ExporterProcess(const ExporterProcess &) = delete;
    ExporterProcess &operator=(const ExporterProcess &) = delete;

    // Starts it with --listen 127.0.0.1:0 added and waits for the line that
    // names the port the kernel gave it. Its stderr goes to stderrPath.
    bool start(const QString &program, const QStringList &arguments, const QString &stderrPath,
               QString &error);
    void stop(); // SIGTERM, as systemd stops it
    int port() const { return listenPort; }
    qint64 pid() const { return process.processId(); }
    bool running() const { return process.state() == QProcess::Running; }

    // utime + stime so far, in seconds, of all its threads or of the main
    // one, which polls the lines (the HTTP thread answers the scrapes).
    enum class Threads { All, Main };
    double cpuSeconds(Threads threads = Threads::All) const;
    // How often the main thread has gone to sleep and been woken so far.
    qint64 mainThreadWakeups() const;
    // VmRSS in kilobytes; -1 when unknown.
    qint64 residentKb() const;

private:
    QProcess process;
    QString errPath;
    int listenPort = 0;
};

// Seconds on a monotonic clock, for wall time beside the CPU time.
double monotonicSeconds();
