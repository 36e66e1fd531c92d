// tm8215c-cli site report: every meter a site file names read as site check
// reads it, and the commissioning report written from what was read: a PDF
// per meter and the site's workbook.
#include "sitecommands.h"

#include "commandsupport.h"
#include "export/commissioningfiles.h"
#include "meter/commissioningreport.h"
#include "meter/metersession.h"
#include "meter/sitesurvey.h"
#include "meterlink.h"
#include "modbus/framelog.h"
#include "modbus/modbusrtuclient.h"
#include "sitelines.h"
#include "terminal/exitcode.h"
#include "texts/languagestate.h"

#include <QDir>
#include <QElapsedTimer>
#include <QHash>

namespace {

// The round trips of a line's transactions, per meter address, for the
// pages' link statistics: the frames are noted, never shown.
FrameLog *timeRoundTrips(MeterLink *link)
{
    // The log is built on the line's link and fed by that link's client, so it times only this
    // line's traffic. The clock lives on the heap because the lambdas below outlive this function.
    auto *log = new FrameLog(1, link);
    auto *clock = new QElapsedTimer;
    clock->start();
    ModbusRtuClient *client = link->client();
    // Each frame is staged with the wall time, its direction, its bytes and the microseconds since
    // the clock started plus one. For example, a frame seen 2,500,000 ns in is staged as 2501.
    QObject::connect(client, &ModbusRtuClient::frameSeen, log,
                     [log, clock](bool sent, const QByteArray &bytes) {
                         log->stage({QDateTime::currentDateTime(), sent, bytes,
                                     clock->nsecsElapsed() / 1000 + 1});
                     });
    // When a transaction ends, the frames staged for it are closed together, marked with whether
    // the meter answered.
    QObject::connect(
        client, &ModbusRtuClient::transactionFinished, log,
        [log](const TransactionOutcome &outcome) { log->endTransaction(outcome.meterAnswered()); });
    // No QObject owns the clock, so it is deleted when the log is destroyed and lives exactly as
    // long as the lambdas that read it.
    QObject::connect(log, &QObject::destroyed, [clock] { delete clock; });
    return log;
}

} // namespace

// Checks every argument, and the --out folder, before any line is opened. It then surveys each
// open line's meters while timing their round trips, builds one report page per surveyed meter,
// writes the files and prints their paths, then prints --stats. It returns site check's exit code,
// or ExitUsage when the files could not be written.
int runSiteReport(const QStringList &arguments)
{
    QCommandLineParser parser;
    addFileLineOptions(parser);
    parser.addOptions({
        {QStringLiteral("out"),
         QStringLiteral("the folder the report goes to (made when missing): a PDF per meter, "
                        "SITE-LINE-ADDRESS.pdf, and the site's workbook, SITE.xlsx"),
         QStringLiteral("DIR")},
        {QStringLiteral("operator"),
         QStringLiteral("who commissioned the board, printed on every page"),
         QStringLiteral("NAME")},
    });
    // A result of zero or more means parsing already decided the exit (an error or help), so it is
    // returned as is; a negative result means carry on.
    const int parsed = parseArguments(
        parser,
        QStringLiteral(
            "Reads every meter the site file FILE names, as site check reads them, and writes "
            "the commissioning report to DIR: per meter an A4 PDF with its line, address, name "
            "and location, its identity, each setting the file wants beside what the meter "
            "holds, every measurement, the nine energy counters as the baseline, the wiring "
            "verdict with its findings and phasor diagram, the link statistics of the reads, "
            "the date and the operator; and one workbook with a row per meter. The texts are in "
            "the --lang language. The files are written whatever the meters hold; the exit code "
            "is site check's."),
        arguments, QStringLiteral("FILE"));
    if (parsed >= 0)
        return parsed;

    CommonOptions options;
    QString error;
    if (!readFileLineOptions(parser, options, error)) {
        printError(error);
        return ExitUsage;
    }
    const QString out = parser.value(QStringLiteral("out"));
    // --out is required; an empty value counts as missing and is refused before the site file is
    // read.
    if (out.isEmpty()) {
        printError(translateText("缺少 --out：请指定报告的文件夹"));
        return ExitUsage;
    }
    CommissioningReport report;
    QString file;
    Site site;
    // readSiteArgument has already printed what is wrong, so only the exit code is left to give.
    if (!readSiteArgument(parser, file, site))
        return ExitUsage;
    // A folder that cannot be made is found before anything is sent.
    if (!QDir().mkpath(out)) {
        printError(translateText("无法写入文件 %1").arg(QDir::toNativeSeparators(out)));
        return ExitUsage;
    }

    // A line that cannot be opened is kept with its reason. run then reports its meters through
    // unsurveyedMeter instead of surveying them.
    SiteLines lines(site, options);
    lines.open();
    // Keyed by port. make fills it for each opened line before that line's survey starts, so each
    // opened line has a log by the time the pages are built.
    QHash<QString, FrameLog *> roundTrips;
    const QList<MeterSurvey> surveys = lines.run(
        [&roundTrips](const OpenLine &line) {
            roundTrips.insert(line.line->port, timeRoundTrips(line.link));
            // make has to start the survey itself before returning it, because run only waits for
            // operations to finish.
            auto *survey = new SiteSurvey(line.link->session(), line.link);
            survey->start(*line.line);
            return survey;
        },
        &unsurveyedMeter, translateText("读取站点以编写报告"));

    // The date is taken after every read has ended, so it is the time the report was made, not
    // when the reads began.
    report.site = site.name;
    report.operatorName = parser.value(QStringLiteral("operator"));
    report.date = QDateTime::currentDateTime();
    for (const MeterSurvey &survey : surveys) {
        MeterReportPage page = meterReportPage(survey);
        // A line that was not opened has no log, so value() gives null and the page keeps its
        // default median.
        if (const FrameLog *log = roundTrips.value(survey.line))
            page.link.medianRoundTripMs = log->medianRoundTripMs(survey.meter.address);
        report.pages << page;
    }
    // Files written before a failure are still printed, so the user sees what is in the folder.
    QStringList written;
    const bool complete = writeCommissioningReport(out, report, written, error);
    for (const QString &path : written)
        standardOutput() << QDir::toNativeSeparators(path) << '\n';
    standardOutput().flush();
    lines.printStatistics();
    // A write failure takes the exit code over from whatever the surveys found.
    if (!complete) {
        printError(error);
        return ExitUsage;
    }
    return surveyExitCode(surveys, lines.lines());
}
