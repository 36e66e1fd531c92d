// Starting the exporter, learning its port from its first line, and reading
// its CPU time and resident size from /proc.
#include "exporterprocess.h"

#include <QFile>
#include <QRegularExpression>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

constexpr int StartTimeoutMs = 10000;

QString readFile(const QString &path)
{
    QFile file(path);
    // Returns an empty string when the file cannot be opened, so start's pattern simply does not
    // match yet and polling goes on.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// A "Name:   value" field of a status file in /proc; -1 when absent.
qint64 statusField(const std::string &path, const std::string &name)
{
    std::ifstream status(path);
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(name, 0) == 0)
            return std::stoll(line.substr(name.size()));
    return -1;
}

} // namespace

double monotonicSeconds()
{
    // The epoch of steady_clock is arbitrary, so only differences between two calls mean anything.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

ExporterProcess::~ExporterProcess()
{
    stop();
}

bool ExporterProcess::start(const QString &program, const QStringList &arguments,
                            const QString &stderrPath, QString &error)
{
    errPath = stderrPath;
    // Removing the old file keeps a port line from an earlier run from being matched.
    QFile::remove(errPath);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(errPath);
    process.start(program, arguments + QStringList{QStringLiteral("--listen"),
                                                   QStringLiteral("127.0.0.1:0")});
    if (!process.waitForStarted(StartTimeoutMs)) {
        error = QStringLiteral("cannot start %1: %2").arg(program, process.errorString());
        return false;
    }
    const QRegularExpression serving(QStringLiteral("serving http://127\\.0\\.0\\.1:(\\d+)/"));
    const double deadline = monotonicSeconds() + StartTimeoutMs / 1000.0;
    while (monotonicSeconds() < deadline) {
        const QRegularExpressionMatch match = serving.match(readFile(errPath));
        if (match.hasMatch()) {
            listenPort = match.captured(1).toInt();
            return true;
        }
        // The 50 ms wait serves both as the pause between reads of the file and as the check for
        // an early exit.
        if (process.waitForFinished(50)) {
            error = QStringLiteral("the exporter ended (exit %1): %2")
                        .arg(process.exitCode())
                        .arg(readFile(errPath).trimmed());
            return false;
        }
    }
    error = QStringLiteral("the exporter named no port: %1").arg(readFile(errPath).trimmed());
    return false;
}

void ExporterProcess::stop()
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

double ExporterProcess::cpuSeconds(Threads threads) const
{
    const std::string process = "/proc/" + std::to_string(pid());
    // /proc/PID/stat sums all threads. The task whose id equals the pid is the main thread, so
    // Main reads only its stat.
    std::ifstream stat(threads == Threads::All
                           ? process + "/stat"
                           : process + "/task/" + std::to_string(pid()) + "/stat");
    std::string text;
    if (!std::getline(stat, text))
        return -1;
    // The program name in parentheses may hold spaces; the fields after it
    // start with the state (field 3); utime and stime are fields 14 and 15.
    const size_t nameEnd = text.rfind(')');
    if (nameEnd == std::string::npos)
        return -1;
    std::istringstream fields(text.substr(nameEnd + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    // index counts stat fields from 3, the state, so the loop stops once stime, field 15, has been
    // read.
    for (int index = 3; index <= 15 && fields >> field; ++index) {
        if (index == 14)
            utime = std::stoull(field);
        else if (index == 15)
            stime = std::stoull(field);
    }
    // With utime 150, stime 50 and 100 ticks a second, this gives 2.0 s.
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

qint64 ExporterProcess::residentKb() const
{
    return statusField("/proc/" + std::to_string(pid()) + "/status", "VmRSS:");
}

qint64 ExporterProcess::mainThreadWakeups() const
{
    const std::string id = std::to_string(pid());
    return statusField("/proc/" + id + "/task/" + id + "/status", "voluntary_ctxt_switches:");
}
