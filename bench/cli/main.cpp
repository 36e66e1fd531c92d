// bench_cli: figures of tm8215c-cli as a user runs it, against the simulator.
// A one-shot read beside mbpoll, continuous polling against the wire's limit,
// a full address sweep, the CSV sink over a million rows, and a site of 30
// meters checked and applied.
//
// usage: bench_cli [--sections abcde] [--oneshot-runs N] [--poll-runs N]
//                  [--poll-seconds FAST,SLOW] [--scan-runs N] [--csv-rows N]
//                  [--site-runs N] [--cli PATH]
#include "benchcli.h"
#include "benchstats.h"
#include "metersim.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

// Reads the options into one BenchCliSettings and runs the chosen sections against it, always in
// the order a to e.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    // Every option carries a default, so parser.value() is never empty unless given so; the cli
    // default is the path built in as TM8215C_CLI_PATH.
    parser.addOptions({
        {QStringLiteral("sections"), QStringLiteral("which parts to run (default abcde)"),
         QStringLiteral("LETTERS"), QStringLiteral("abcde")},
        {QStringLiteral("oneshot-runs"), QStringLiteral("runs of each one-shot read (30)"),
         QStringLiteral("N"), QStringLiteral("30")},
        {QStringLiteral("poll-runs"), QStringLiteral("polling runs per baud rate (3)"),
         QStringLiteral("N"), QStringLiteral("3")},
        {QStringLiteral("poll-seconds"),
         QStringLiteral("duration of each polling run at 115200 and at 9600 (20,30)"),
         QStringLiteral("FAST,SLOW"), QStringLiteral("20,30")},
        {QStringLiteral("scan-runs"), QStringLiteral("address sweeps (3)"), QStringLiteral("N"),
         QStringLiteral("3")},
        {QStringLiteral("csv-rows"), QStringLiteral("samples fed to the CSV sink (1000000)"),
         QStringLiteral("N"), QStringLiteral("1000000")},
        {QStringLiteral("site-runs"),
         QStringLiteral("runs of site check and of site apply on 30 meters (3)"),
         QStringLiteral("N"), QStringLiteral("3")},
        {QStringLiteral("cli"),
         QStringLiteral("another tm8215c-cli to measure, e.g. from a build with a change to try"),
         QStringLiteral("PATH"), QStringLiteral(TM8215C_CLI_PATH)},
    });
    parser.process(app);

    // The children's output and the CSV files go here; QTemporaryDir removes the directory when
    // work is destroyed at return.
    QTemporaryDir work;
    if (!work.isValid()) {
        std::fprintf(stderr, "no temporary directory\n");
        return 1;
    }
    BenchCliSettings settings;
    settings.cliPath = parser.value(QStringLiteral("cli"));
    // Empty when mbpoll is not on PATH, which makes section a skip itself.
    settings.mbpollPath = QStandardPaths::findExecutable(QStringLiteral("mbpoll"));
    settings.workDir = work.path();
    // toInt() gives 0 for text that is not a number, so qMax makes every count at least one run.
    settings.oneShotRuns = qMax(1, parser.value(QStringLiteral("oneshot-runs")).toInt());
    settings.pollRuns = qMax(1, parser.value(QStringLiteral("poll-runs")).toInt());
    const QStringList seconds =
        parser.value(QStringLiteral("poll-seconds")).split(QLatin1Char(','));
    settings.pollSecondsFast = qMax(1.0, seconds.value(0).toDouble());
    // "20,30" gives 20 s and 30 s; a single "15" gives 15 s for both, as value(1, ...) falls back
    // to the first item; anything under 1 becomes 1.
    settings.pollSecondsSlow = qMax(1.0, seconds.value(1, seconds.value(0)).toDouble());
    settings.scanRuns = qMax(1, parser.value(QStringLiteral("scan-runs")).toInt());
    // At least 1001 rows, so section d always has rows after its 1000-row memory snapshot.
    settings.csvRows = qMax(1001LL, parser.value(QStringLiteral("csv-rows")).toLongLong());
    settings.siteRuns = qMax(1, parser.value(QStringLiteral("site-runs")).toInt());

    std::printf("bench_cli: %s against %s on a shared %d-core machine\n",
                qPrintable(settings.cliPath), qPrintable(MeterSim::executablePath()),
                QThread::idealThreadCount());
    printLoad("at the start");
    // Letters may come in any order and repeat; letters other than a to e are ignored.
    const QString sections = parser.value(QStringLiteral("sections"));
    if (sections.contains(QLatin1Char('a')))
        benchOneShotRead(settings);
    if (sections.contains(QLatin1Char('b')))
        benchPolling(settings);
    if (sections.contains(QLatin1Char('c')))
        benchScan(settings);
    if (sections.contains(QLatin1Char('d')))
        benchCsvSink(settings);
    if (sections.contains(QLatin1Char('e')))
        benchSite(settings);
    std::printf("\n");
    printLoad("at the end");
    // Returns 0 even when a section skipped itself or printed FAIL.
    return 0;
}
