// One meter's page of the commissioning report as an A4 PDF document, in the
// display language, through Qt's own PDF writer. Fonts come from the font
// database, so a QGuiApplication must exist (the offscreen platform will do).
#pragma once

#include "meter/commissioningreport.h"

#include <QByteArray>
#include <QString>

// The document of report.pages[page]: one A4 page, more when its findings
// need them.
QByteArray meterReportPdf(const CommissioningReport &report, int page);

// Writes it whole or not at all; false with the reason.
bool writeMeterReportPdf(const QString &path, const CommissioningReport &report, int page,
                         QString *error = nullptr);
