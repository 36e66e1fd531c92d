// The commissioning report of a site as one workbook: a row per meter with
// where it is, what it is, each setting wanted and held, the wiring verdict
// and the energy baseline, headers in the display language.
#pragma once

#include "meter/commissioningreport.h"

#include <QList>
#include <QString>
#include <QStringList>

QStringList commissioningWorkbookHeaders(const CommissioningReport &report);
// A row per page, in page order, the cells under the headers above; a setting
// a meter's site does not ask for is an empty cell.
QList<QStringList> commissioningWorkbookRows(const CommissioningReport &report);

// Writes it whole or not at all.
bool writeCommissioningWorkbook(const QString &path, const CommissioningReport &report);
