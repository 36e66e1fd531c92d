// The commissioning report of a site: what each meter's page shows, as read
// when the board was commissioned. Values are kept as read; their texts are
// made when a writer renders them, in the display language of that moment.
#pragma once

#include "meterconfiguration.h"
#include "modbus/linkstatistics.h"
#include "registermap/measurementmap.h"
#include "sitecomparison.h"
#include "sitesurvey.h"
#include "wiringcheck.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <cmath>
#include <optional>

// How the reads of one meter went on the line.
struct ReportLinkFigures
{
    AddressStatistics counts;
    // From each request to its answer; NaN when no answer was timed.
    double medianRoundTripMs = std::nan("");
};

// One meter's page.
struct MeterReportPage
{
    QString line; // the line's port as the site file names it
    int address = 0;
    QString name;
    QString location;
    // False for a meter that was never asked (its line could not be opened,
    // the run was cancelled), and one that answered none of the reads: its
    // page says so, with the problem.
    bool reached = true;
    bool answered = false;
    // Why the meter was not read in full, in the display language; empty
    // when it was.
    QString problem;
    std::optional<DeviceIdentity> identity;
    // Each setting the site wants, beside what the meter holds.
    QList<SettingComparison> settings;
    // One measurement cycle (regular, power-factor and frequency blocks).
    std::optional<MeasurementMap> measurements;
    // The nine energy counters: the baseline later readings start from.
    std::optional<MeasurementMap> energy;
    // The ratios the meter holds (the wiring is judged with them), and what
    // the check found; no findings when the measurements or the ratios could
    // not be read.
    std::optional<TransformerRatios> ratios;
    QList<CheckFinding> findings;
    // The load range they were judged against, as --load-pf takes it.
    QString loadPowerFactors;
    ReportLinkFigures link;
};

struct CommissioningReport
{
    QString site;
    QString operatorName; // empty when none was given
    QDateTime date;
    QList<MeterReportPage> pages;
};

// A meter's page as the site survey read it.
MeterReportPage meterReportPage(const MeterSurvey &survey);

// The wiring verdict of a page as a table cell shows it: the weakest
// finding's severity, or why there is none ("not judged", "did not answer",
// "not checked").
QString reportVerdictText(const MeterReportPage &page);
// The weakest severity among the findings; nothing when there are none.
std::optional<CheckSeverity> reportVerdict(const MeterReportPage &page);

// A setting's name in the display language ("Current Ratio" for
// "current_ratio"); the key itself for a key it does not know.
QString reportSettingLabel(const QString &key);
// A wanted or held value as the report shows it: the alarm parameter with
// its name beside the number, every other value as the site file writes it.
QString reportSettingValueText(const QString &key, const QJsonValue &value);
// Every setting key of the report's pages, each once, in the order a site
// file's comparison lists them.
QStringList reportSettingKeys(const CommissioningReport &report);

// The file names of the pages' documents, without a suffix, in page order:
// "<site>-<line>-<address>", made of letters, digits, '-', '_' and '.' only,
// and different for every page even where two lines' names would read alike.
QStringList reportPageFileNames(const CommissioningReport &report);
// The site's workbook name without a suffix, never one of the device names
// Windows keeps (CON, NUL, COM1...).
QString reportWorkbookFileName(const CommissioningReport &report);
// A name as a part of a file name that every file system takes: letters and
// digits kept, any run of other characters one '_', never empty.
QString fileNamePart(const QString &text);
