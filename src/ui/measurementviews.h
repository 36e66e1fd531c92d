// The two HTML documents the window shows its latest measurements in.
#pragma once

#include "registermap/measuredquantity.h"

#include <QString>
#include <QStringList>

class QTextDocument;

// Complete documents for QTextEdit::setHtml, with labels in the current
// language. Labels go in unescaped: English section titles carry a bare "&".
QString buildRegularDataHtml(const MeasurementMap &data);
QString buildEnergyDataHtml(const MeasurementMap &data);

// Brings a document made from buildRegularDataHtml, in the current language,
// to the values of data by rewriting only the value cells whose text differs,
// so that it reads as a document freshly made from data. Returns false, having
// changed nothing, when the document does not have that document's tables.
bool refreshRegularDocument(QTextDocument *document, const MeasurementMap &data);
