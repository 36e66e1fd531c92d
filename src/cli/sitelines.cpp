/*
 * Shared support for the site subcommands. readSiteArgument takes the single FILE argument, reads
 * it into a Site and checks every line's port. siteExitCode and surveyExitCode reduce many
 * outcomes to one exit code by a fixed priority. SiteLines opens one MeterLink per site line,
 * using the common options with that line's port, baud and timeout in their place. It keeps an
 * OpenLine with an exit code for every line, opened or not, owns the links it opened until its
 * destructor deletes them, and prints per-line statistics and a progress line on stderr.
 */
#include "sitelines.h"

#include "commandsupport.h"
#include "meter/sitefile.h"
#include "meterlink.h"
#include "terminal/exitcode.h"
#include "texts/languagestate.h"

#include <QCoreApplication>
#include <QLoggingCategory>

// Exactly one positional argument is allowed. Missing and extra arguments get separate messages,
// and the first extra argument is named.
bool readSiteArgument(const QCommandLineParser &parser, QString &file, Site &site)
{
    const QStringList files = parser.positionalArguments();
    if (files.size() != 1) {
        printError(files.isEmpty() ? translateText("缺少站点文件 FILE")
                                   : translateText("多余的参数：%1").arg(files.at(1)));
        return false;
    }
    file = files.first();
    SiteFileError error;
    if (!readSiteFile(file, site, error)) {
        printError(error.text());
        return false;
    }
    // Every line's port is checked before any is opened; the first problem ends the read.
    for (const SiteLine &line : site.lines) {
        const QString problem = portProblem(line.port);
        if (!problem.isEmpty()) {
            printError(QStringLiteral("%1: line.port: %2: %3").arg(file, line.port, problem));
            return false;
        }
    }
    return true;
}

// The first code present in this fixed order wins: usage, port, no answer, refused, not confirmed,
// site differs, check fault. An empty list, or one holding none of these, gives ExitDone.
int siteExitCode(const QList<int> &codes)
{
    for (const int code : {ExitUsage, ExitPort, ExitNoAnswer, ExitRefused, ExitNotConfirmed,
                           ExitSiteDiffers, ExitCheckFault})
        if (codes.contains(code))
            return code;
    return ExitDone;
}

int surveyExitCode(const QList<MeterSurvey> &meters, const QList<OpenLine> &lines)
{
    QList<int> codes;
    for (const OpenLine &line : lines)
        codes << line.exitCode;
    // A meter can add up to three codes: its failure, differing from the file, and a wiring fault.
    for (const MeterSurvey &survey : meters) {
        if (survey.failure)
            codes << MeterLink::failure(*survey.failure).exitCode;
        if (survey.differs())
            codes << ExitSiteDiffers;
        if (survey.wiringVerdict() == CheckSeverity::Fault)
            codes << ExitCheckFault;
    }
    return siteExitCode(codes);
}

SiteLines::SiteLines(const Site &siteToRun, const CommonOptions &options)
    : site(siteToRun), common(options), progress(isStandardErrorTerminal())
{
    if (common.trace)
        QLoggingCategory::setFilterRules(QStringLiteral("tm8215c.frames.debug=true"));
}

SiteLines::~SiteLines()
{
    for (const OpenLine &line : opened)
        delete line.link;
}

void SiteLines::open()
{
    for (const SiteLine &line : site.lines) {
        CommonOptions options = common;
        options.port = line.port;
        options.baud = line.baud;
        // A timeout of zero or less in the site file keeps the common --timeout-ms.
        if (line.timeoutMs > 0)
            options.timeoutMs = line.timeoutMs;
        OpenLine open;
        open.line = &line;
        auto *link = new MeterLink(options);
        open.exitCode = link->open(line.baud, open.error);
        if (open.exitCode == ExitDone) {
            open.link = link;
        } else {
            // A line that fails to open keeps no link. printStatistics skips it, and its exit code
            // is left for the caller.
            delete link;
            printError(QStringLiteral("%1: %2").arg(line.port, open.error));
        }
        opened << open;
    }
}

void SiteLines::printStatistics() const
{
    if (!common.stats)
        return;
    for (const OpenLine &line : opened) {
        if (!line.link)
            continue;
        standardError() << line.line->port << ":\n";
        line.link->printStatistics(standardError());
    }
    standardError().flush();
}

void SiteLines::showProgress(const QString &doing)
{
    if (!progress)
        return;
    standardError()
        << '\r'
        << translateText("%1：第 %2/%3 台仪表").arg(doing).arg(started).arg(site.meterCount())
        << "   ";
    standardError().flush();
}

void SiteLines::clearProgress()
{
    if (progress)
        clearProgressLine();
}
