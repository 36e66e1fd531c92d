// A site's lines as tm8215c-cli runs them: the file read and every line's
// port checked before anything is sent, each line opened like --port (its own
// timeout_ms before --timeout-ms), one operation per line run on all of them
// at once (each line is its own bus), a progress line on a terminal, Ctrl-C
// ending each at a clean point, and --stats per line.
#pragma once

#include "commonoptions.h"
#include "meter/site.h"
#include "meter/sitesurvey.h"
#include "terminal/interruptwatch.h"
#include "terminal/terminal.h"
#include "terminal/terminaloutput.h"

#include <QCommandLineParser>
#include <QEventLoop>
#include <QList>
#include <QObject>
#include <QString>

#include <type_traits>

class MeterLink;

// The one positional argument, a site file, read and its ports checked;
// false after printing the one line that says what is wrong (the file's own
// line:column for a mistake in it).
bool readSiteArgument(const QCommandLineParser &parser, QString &file, Site &site);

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

// The exit code of a survey of the lines: a line not opened, a meter that
// failed to answer or refused, one that holds otherwise than the file says,
// a wiring fault; siteExitCode picks among them.
int surveyExitCode(const QList<MeterSurvey> &meters, const QList<OpenLine> &lines);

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

    // Makes one operation per open line with `make` (which starts it), runs
    // them all to their ends (Ctrl-C cancels each at a clean point; the
    // progress line names what is being done) and returns every meter's
    // result in the file's order; `unreached` makes those of a line that could
    // not be opened. An operation has meterStarted(int, int, int),
    // finished(...), cancel() and results().
    template <typename Make, typename Result>
    QList<Result> run(Make make,
                      Result (*unreached)(const SiteLine &, const SiteMeter &, const QString &),
                      const QString &doing);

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

template <typename Make, typename Result>
QList<Result>
SiteLines::run(Make make, Result (*unreached)(const SiteLine &, const SiteMeter &, const QString &),
               const QString &doing)
{
    using Operation = std::remove_pointer_t<std::invoke_result_t<Make, const OpenLine &>>;
    QEventLoop loop;
    InterruptWatch interrupt;
    QList<Operation *> operations;
    int running = 0;
    started = 0;
    for (const OpenLine &line : opened) {
        if (!line.link)
            continue;
        Operation *operation = make(line);
        operations << operation;
        ++running;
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

    QList<Result> results;
    int next = 0;
    for (const OpenLine &line : opened) {
        if (line.link) {
            results << operations.at(next++)->results();
            continue;
        }
        for (const SiteMeter &meter : line.line->meters)
            results << unreached(*line.line, meter, line.error);
    }
    return results;
}
