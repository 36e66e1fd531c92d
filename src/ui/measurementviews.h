// The two HTML documents the window shows its latest measurements in.
#pragma once

#include "meter/measuredquantity.h"

#include <QString>
#include <QStringList>

// Complete documents for QTextEdit::setHtml, with labels in the current
// language. Labels go in unescaped: English section titles carry a bare "&".
QString buildRegularDataHtml(const MeasurementMap &data);
QString buildEnergyDataHtml(const MeasurementMap &data);
