// The sections of bench_cli and the settings they share.
// Where the programs are, how long and how often each section measures.
#pragma once

#include <QString>

struct BenchCliSettings
{
    QString cliPath;
    QString mbpollPath; // empty when mbpoll is not installed
    QString workDir;    // for the children's output and the CSV files
    int oneShotRuns = 30;
    int pollRuns = 3;
    double pollSecondsFast = 20; // at 115200 baud
    double pollSecondsSlow = 30; // at 9600 baud
    int scanRuns = 3;
    long long csvRows = 1000000;
    int siteRuns = 3;
};

void benchOneShotRead(const BenchCliSettings &settings);
void benchPolling(const BenchCliSettings &settings);
void benchScan(const BenchCliSettings &settings);
void benchCsvSink(const BenchCliSettings &settings);
void benchSite(const BenchCliSettings &settings);

inline const char *passOrFail(bool met)
{
    return met ? "PASS" : "FAIL";
}
