// Headless chromium as a child of the benchmark, and the CPU time of its
// whole process tree (browser, renderer, network and GPU processes).
#pragma once

#include <QProcess>
#include <QString>

class BrowserProcess
{
public:
    ~BrowserProcess(); // kills it
    // Opens url in a fresh profile under profileDir; false when chromium is missing.
    bool start(const QString &url, const QString &profileDir, QString &error);
    // utime + stime so far of the browser and every process below it.
    double cpuSeconds() const;

private:
    QProcess process;
};
