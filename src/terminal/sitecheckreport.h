// What `tm8215c-cli site check` found on a site's lines: per meter each
// setting wanted beside held, its identity, why it was silent, and its
// wiring verdict; as a table for the engineer and as JSON with stable keys.
#pragma once

#include "meter/site.h"
#include "meter/sitesurvey.h"

#include <QDateTime>
#include <QList>
#include <QString>

struct SiteCheck
{
    Site site;
    QString file;
    QDateTime time;
    // In the site's order: line by line, meter by meter.
    QList<MeterSurvey> meters;
};

struct SiteCheckCounts
{
    int meters = 0;
    int matching = 0;   // read in full, every wanted setting held
    int differing = 0;  // a setting or identity field read otherwise
    int silent = 0;     // nothing answered
    int incomplete = 0; // some reads failed
    int unsurveyed = 0; // not reached (line not opened, cancelled)
    int wiringFaults = 0;
};

SiteCheckCounts countSurveys(const QList<MeterSurvey> &meters);

QString siteCheckTable(const SiteCheck &check);
QString siteCheckJson(const SiteCheck &check);

// "answered", "incomplete", "silent" or "not_surveyed": fixed English.
QString surveyStateKeyword(MeterSurvey::State state);
// "matches", "differs" or "not_read": fixed English.
QString comparisonStateKeyword(SettingComparison::State state);
// The meter as a heading: its address, and its name and location when given.
QString meterHeading(const SiteMeter &meter);
