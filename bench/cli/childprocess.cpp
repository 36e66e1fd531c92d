// Child processes of bench_cli, run with fork/exec and reaped with wait4.
// The rusage is the child's own, without a shell or QProcess's helpers mixed
// in; ptrace only stops the child at its exit to read its memory high-water
// mark while its address space still exists.
#include "childprocess.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

double monotonicSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double seconds(const timeval &tv)
{
    return double(tv.tv_sec) + double(tv.tv_usec) / 1e6;
}

long highWaterMarkKb(pid_t pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

// In the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void execChild(char *const argv[], const char *out, const char *err, bool traced)
{
    const int in = open("/dev/null", O_RDONLY);
    const int o = open(out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = open(err, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || o < 0 || e < 0 || dup2(in, 0) < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0)
        _exit(127);
    if (traced && ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
        _exit(127);
    execve(argv[0], argv, environ);
    _exit(127);
}

} // namespace

ChildRun runChild(const QString &program, const QStringList &arguments, const QString &stdoutPath,
                  const QString &stderrPath, PeakRss peak)
{
    ChildRun run;
    std::vector<QByteArray> texts{program.toLocal8Bit()};
    for (const QString &a : arguments)
        texts.push_back(a.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &t : texts)
        argv.push_back(t.data());
    argv.push_back(nullptr);
    const QByteArray out =
        stdoutPath.isEmpty() ? QByteArray("/dev/null") : stdoutPath.toLocal8Bit();
    const QByteArray err =
        stderrPath.isEmpty() ? QByteArray("/dev/null") : stderrPath.toLocal8Bit();
    const bool traced = peak == PeakRss::Measure;

    const double start = monotonicSeconds();
    const pid_t pid = fork();
    if (pid < 0)
        return run;
    if (pid == 0)
        execChild(argv.data(), out.constData(), err.constData(), traced);
    run.started = true;
    int status = 0;
    rusage usage{};
    bool exitTraced = false;
    for (;;) {
        if (wait4(pid, &status, 0, &usage) < 0) {
            if (errno == EINTR)
                continue;
            run.started = false;
            return run;
        }
        if (!WIFSTOPPED(status))
            break;
        // Traced: stopped once after exec (SIGTRAP), once at exit, and by any
        // signal sent to it, which is passed on.
        int pass = 0;
        if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
            run.peakRssKb = highWaterMarkKb(pid);
        } else if (WSTOPSIG(status) == SIGTRAP && !exitTraced) {
            ptrace(PTRACE_SETOPTIONS, pid, nullptr,
                   reinterpret_cast<void *>(PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL));
            exitTraced = true;
        } else {
            pass = WSTOPSIG(status);
        }
        ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void *>(long(pass)));
    }
    run.wallSeconds = monotonicSeconds() - start;
    run.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

QString readTextFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}
