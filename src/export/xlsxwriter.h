// The workbook writer: a one-sheet .xlsx package (five SpreadsheetML parts in
// a stored ZIP archive) built from a header row, column widths and rows of
// cell texts. It knows nothing about meters; each cell text becomes a number
// or an inline string depending on whether it reads as a number.
#pragma once

#include "export/ziparchive.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// Escapes the characters that cannot appear literally in element text or in
// a double-quoted attribute value.
QString escapeXml(const QString &text);

// Spreadsheet column name of the 1-based column n (1 -> A, 27 -> AA); empty for n <= 0.
QString columnLetters(int n);

// True when the cell text is written as a number; then *value receives the
// number as it appears in the sheet (12 significant digits).
bool numericCellValue(const QString &text, QString *value);

// The fixed parts of the package.
QByteArray xlsxWorkbookXml();
QByteArray xlsxWorkbookRelsXml();
QByteArray xlsxContentTypesXml();
QByteArray xlsxRootRelsXml();

// The sheet: header row, then one row per entry of rows, in order.
QByteArray xlsxWorksheetXml(const QStringList &headers, const QList<int> &columnWidths,
                            const QList<QStringList> &rows);

// The five members of the package in archive order.
QList<ZipEntry> xlsxPackageEntries(const QStringList &headers, const QList<int> &columnWidths,
                                   const QList<QStringList> &rows);

// Writes the workbook to filePath. Returns true only when the whole file was
// written and put in place; on failure an existing file keeps its old content
// and no new file is left behind.
bool writeXlsxFile(const QString &filePath, const QStringList &headers,
                   const QList<int> &columnWidths, const QList<QStringList> &rows);
