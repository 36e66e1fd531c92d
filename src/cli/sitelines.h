// A site's lines as tm8215c-cli runs them: the file read and every line's
// port checked before anything is sent, each line opened like --port (its own
// timeout_ms before --timeout-ms), one operation per line run on all of them
// at once (each line is its own bus), a progress line on a terminal, Ctrl-C
// ending each at a clean point, and --stats per line.
#pragma once

#include "commonoptions.h"
#include "meter/site.h"
#include "terminal/interruptwatch.h"
#include "terminal/terminal.h"
#include "terminal/terminaloutput.h"

#include <QCommandLineParser>
#include <QEventLoop>
#include <QList>
#include <QObject>
#include <QString>

class MeterLink;

// Exactly one positional argument, the site file; false with why not.
bool oneFile(const QCommandLineParser &parser, QString &error);

// Reads the site file and checks its ports; false after printing the one
// line that says why (the file's own line:column for a mistake in it).
bool loadSite(const QString &path, Site &site);

// The exit code that tells most of several: a failure to reach a meter before
// a refusal, before an unconfirmed write, before a difference from the file,
// before a wiring fault; ExitDone when there is none.
int siteExitCode(const QList<int> &codes);

struct OpenLine
{
    const SiteLine *line = nullptr;
    MeterLink *link = nullptr; // null when it could not be opened
    int exitCode = 0;          // ExitDone, or why it could not be opened
    QString error;
};

class SiteLines
{
public:
    SiteLines(const Site &site, const CommonOptions &options);
    ~SiteLines();
    SiteLines(const SiteLines &) = delete;
    SiteLines &operator=(const SiteLines &) = delete;

    // Opens every line; one that cannot be opened is reported on stderr and
    // kept with its reason, the others go on.
    void open();
    const QList<OpenLine> &lines() const { return opened; }

    // Runs `operations` (one per open line, each with meterStarted(int, int,
    // int), finished(...) and cancel()) to their ends; the progress line
    // names what is being done. Returns whether Ctrl-C cut the run short.
    template <typename Operation>
    bool run(const QList<Operation *> &operations, const QString &doing);

    // --stats of every open line, each under its port.
    void printStatistics() const;

private:
    void showProgress(const QString &doing);
    void clearProgress();

    const Site &site;
    CommonOptions common;
    QList<OpenLine> opened;
    bool progress = false;
    int started = 0;
};

template <typename Operation>
bool SiteLines::run(const QList<Operation *> &operations, const QString &doing)
{
    QEventLoop loop;
    InterruptWatch interrupt;
    int running = operations.size();
    started = 0;
    for (Operation *operation : operations) {
        QObject::connect(operation, &Operation::meterStarted, &loop, [this, doing] {
            ++started;
            showProgress(doing);
        });
        QObject::connect(operation, &Operation::finished, &loop, [&running, &loop] {
            if (--running == 0)
                loop.quit();
        });
        QObject::connect(&interrupt, &InterruptWatch::interrupted, operation, &Operation::cancel);
    }
    if (running > 0)
        loop.exec();
    clearProgress();
    return interrupt.isInterrupted();
}
