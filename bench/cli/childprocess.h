// Runs a program to its end as a child of the benchmark.
// Reports what the kernel measured for it alone: wall time, CPU time and, on
// request, peak resident size.
#pragma once

#include <QString>
#include <QStringList>

struct ChildRun
{
    bool started = false;
    int exitCode = -1; // -1 also when a signal ended it
    double wallSeconds = 0;
    double cpuSeconds = 0; // user + system
    long peakRssKb = -1;   // only with PeakRss::Measure
};

enum class PeakRss { Skip, Measure };

// stdout and stderr go to the files given, or to /dev/null when empty.
//
// The peak resident size is the child's own high-water mark (VmHWM), read at
// its exit under ptrace. wait4()'s ru_maxrss cannot serve: exec() carries over
// the resident size of the process it replaces, here the forked copy of this
// benchmark, so every child would look at least as large as the benchmark.
ChildRun runChild(const QString &program, const QStringList &arguments,
                  const QString &stdoutPath = QString(), const QString &stderrPath = QString(),
                  PeakRss peak = PeakRss::Skip);

// Reads a whole text file; empty when it cannot.
QString readTextFile(const QString &path);
