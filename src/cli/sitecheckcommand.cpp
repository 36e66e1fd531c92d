// tm8215c-cli site check: every meter a site file names read and compared
// with it; exit 7 when one holds or reports otherwise than the file says.
#include "sitecommands.h"

#include "commandsupport.h"
#include "meter/metersession.h"
#include "meter/sitesurvey.h"
#include "meterlink.h"
#include "sitelines.h"
#include "terminal/exitcode.h"
#include "terminal/sitecheckreport.h"
#include "texts/languagestate.h"

// Reads the site file and opens each of its lines. It surveys every opened line with one
// SiteSurvey, prints the result as a table or JSON, then prints statistics on stderr. Outcomes are
// reduced to one exit code by surveyExitCode.
int runSiteCheck(const QStringList &arguments)
{
    QCommandLineParser parser;
    addFileLineOptions(parser);
    const QStringList formats = {QStringLiteral("table"), QStringLiteral("json")};
    addFormatOption(parser, formats);
    const int parsed = parseArguments(
        parser,
        QStringLiteral(
            "Reads every meter the site file FILE names, line by line (the lines at once): its "
            "identity, ratios, alarm, energy control, measurements and energy counters. Prints "
            "per meter each setting the file wants beside what the meter holds, identity "
            "mismatches, silent meters and the wiring check's verdict (judged with the meter's "
            "ratios and its load_pf). Each line's port and baud rate come from the file; its "
            "timeout_ms before --timeout-ms. Exit code 7 when a meter holds or reports "
            "otherwise than the file says; when several things went wrong, the first of 2, 3, "
            "4, 7, 6 is the exit code."),
        arguments, QStringLiteral("FILE"));
    if (parsed >= 0)
        return parsed;

    CommonOptions options;
    OutputFormat format = OutputFormat::Table;
    QString error;
    if (!readFileLineOptions(parser, options, error) ||
        !readFormatOption(parser, formats, format, error)) {
        printError(error);
        return ExitUsage;
    }
    SiteCheck check;
    if (!readSiteArgument(parser, check.file, check.site))
        return ExitUsage;

    SiteLines lines(check.site, options);
    lines.open();
    check.meters = lines.run(
        [](const OpenLine &line) {
            auto *survey = new SiteSurvey(line.link->session(), line.link);
            survey->start(*line.line);
            return survey;
        },
        &unsurveyedMeter, translateText("检查站点"));
    // Stamped once run returns, after every line has been surveyed.
    check.time = QDateTime::currentDateTime();
    standardOutput() << (format == OutputFormat::Json ? siteCheckJson(check)
                                                      : siteCheckTable(check));
    // Flushed so the report is out before the statistics go to stderr.
    standardOutput().flush();
    lines.printStatistics();
    return surveyExitCode(check.meters, lines.lines());
}
