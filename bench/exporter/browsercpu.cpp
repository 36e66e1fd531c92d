/*
 * Runs headless chromium as a child QProcess and totals the CPU time of it and every process below
 * it by scanning /proc. allProcesses reads the stat file of every numeric /proc entry into a map
 * from pid to parent pid and user-plus-system seconds. cpuSeconds then walks each process's parent
 * chain and adds its time when the chain reaches the browser's pid. The destructor kills a browser
 * that is still running and waits up to 10 s for it.
 */
#include "browsercpu.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QStandardPaths>

#include <unistd.h>

namespace {

struct ProcessTimes
{
    qint64 parent = 0;
    double seconds = 0;
};

// Every process's parent and CPU time, from /proc/PID/stat.
QMap<qint64, ProcessTimes> allProcesses()
{
    // Clock ticks per second, used to turn stat's tick counts into seconds.
    const double tick = double(sysconf(_SC_CLK_TCK));
    QMap<qint64, ProcessTimes> processes;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &pid : pids) {
        bool number = false;
        const qint64 id = pid.toLongLong(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        // A process that ends between the directory listing and this open is skipped.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // The command name may hold spaces: fields count from its closing ')'.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 15)
            continue;
        processes.insert(id, {fields.at(1).toLongLong(),
                              (fields.at(11).toDouble() + fields.at(12).toDouble()) / tick});
    }
    return processes;
}

} // namespace

BrowserProcess::~BrowserProcess()
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.kill();
    process.waitForFinished(10000);
}

bool BrowserProcess::start(const QString &url, const QString &profileDir, QString &error)
{
    const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    if (chromium.isEmpty()) {
        error = QStringLiteral("chromium is not installed");
        return false;
    }
    QStringList arguments{QStringLiteral("--headless"), QStringLiteral("--disable-gpu"),
                          QStringLiteral("--no-first-run"),
                          QStringLiteral("--user-data-dir=") + profileDir, url};
    // Chromium will not start as root without --no-sandbox, so the flag is added only when the
    // effective user is root.
    if (geteuid() == 0)
        arguments.prepend(QStringLiteral("--no-sandbox"));
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(chromium, arguments);
    if (!process.waitForStarted(10000)) {
        error = process.errorString();
        return false;
    }
    return true;
}

double BrowserProcess::cpuSeconds() const
{
    const QMap<qint64, ProcessTimes> processes = allProcesses();
    double seconds = 0;
    for (auto it = processes.cbegin(); it != processes.cend(); ++it) {
        // Below the browser however deep: renderers hang off its zygote.
        for (qint64 id = it.key(); id > 1; id = processes.value(id).parent) {
            if (id == process.processId()) {
                seconds += it.value().seconds;
                break;
            }
        }
    }
    return seconds;
}
