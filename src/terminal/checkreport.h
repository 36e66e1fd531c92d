// What `tm8215c-cli check` found, as a table for the engineer on site and as
// JSON with stable keys for scripts.
#pragma once

#include "jsontext.h"
#include "meter/meterconfiguration.h"
#include "meter/wiringcheck.h"

#include <QDateTime>
#include <QList>
#include <QString>

struct CheckReport
{
    int address = 0;
    QDateTime time;
    int cycles = 0;
    TransformerRatios ratios;
    QList<CheckFinding> findings;
};

QString checkReportTable(const CheckReport &report);
QString checkReportJson(const CheckReport &report);
// The findings as checkReportJson lists them: id, severity, figures, text.
QList<JsonText> checkFindingsJson(const QList<CheckFinding> &findings);
// True when a finding is a fault: the run then ends with ExitCheckFault.
bool hasFault(const QList<CheckFinding> &findings);
