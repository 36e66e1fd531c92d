// The whole commissioning report of a site in one folder: a PDF per meter
// and the site's workbook.
#pragma once

#include "meter/commissioningreport.h"

#include <QString>
#include <QStringList>

// Writes DIR/<site>-<line>-<address>.pdf for every page and DIR/<site>.xlsx,
// making the folder when it is missing. Stops at the first file it cannot
// write, with the reason in error; written lists the files written so far.
bool writeCommissioningReport(const QString &dir, const CommissioningReport &report,
                              QStringList &written, QString &error);
