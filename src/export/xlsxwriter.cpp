/*
 * Builds a one-sheet workbook as SpreadsheetML text and hands it on to the ZIP builder and then to
 * the whole-file writer. Four parts are fixed strings that refer to each other by the relationship
 * id rId1 and by part paths; only the worksheet depends on the input. Each data cell is written as
 * a number when numericCellValue accepts its text, and otherwise as an inline string, so no
 * shared-string part is needed. writeXlsxFile chains xlsxPackageEntries, buildZipArchive and
 * writeWholeFile, so nothing reaches the disk until the whole archive is in memory.
 */
#include "export/xlsxwriter.h"

#include "export/wholefile.h"

#include <QVector>

namespace {

const char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
const char kMainNs[] = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const char kOfficeRelsNs[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const char kPackageRelsNs[] = "http://schemas.openxmlformats.org/package/2006/relationships";
const char kContentTypesNs[] = "http://schemas.openxmlformats.org/package/2006/content-types";
const char kWorksheetType[] =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet";
const char kOfficeDocumentType[] =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";

// Width, in the sheet's column-width units, given to a header column whose requested width is
// missing or below 1.
constexpr int kDefaultColumnWidth = 12;

// A cell reference is the column letters followed by the row number.
void appendInlineStringCell(QByteArray &out, const QByteArray &letters, const QByteArray &rowNumber,
                            const QString &text)
{
    out += "<c r=\"";
    out += letters;
    out += rowNumber;
    out += "\" t=\"inlineStr\"><is><t>";
    // Escaping keeps a '<' or '&' in the text from being read as markup; an inline string also
    // needs no extra part, and the content types declare none.
    out += escapeXml(text).toUtf8();
    out += "</t></is></c>";
}

} // namespace

QString escapeXml(const QString &text)
{
    QString escaped = text;
    // "&" first, or the entities added below would be escaped a second time.
    escaped.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    escaped.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    escaped.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    // Double quotes are escaped so the result also fits a double-quoted attribute value; a single
    // quote is left as it is.
    escaped.replace(QLatin1Char('"'), QLatin1String("&quot;"));
    return escaped;
}

QString columnLetters(int n)
{
    QString letters;
    // Bijective base 26, which has no zero digit, so 1 is subtracted before each step. For n = 28,
    // 27 % 26 gives 'B' and n becomes 27 / 26 = 1; then 0 % 26 gives 'A' and n becomes 0, which
    // yields "AB".
    while (n > 0) {
        letters.prepend(QChar('A' + (n - 1) % 26));
        n = (n - 1) / 26;
    }
    return letters;
}

bool numericCellValue(const QString &text, QString *value)
{
    if (text.isEmpty())
        return false;
    bool ok = false;
    const double number = text.toDouble(&ok); // C locale, blanks around allowed
    // toDouble also takes "inf" and "nan", which no number cell can hold: a
    // <v> must be a finite decimal, so such texts stay strings.
    if (!ok || !qIsFinite(number))
        return false;
    if (value)
        *value = QString::number(number, 'g', 12);
    return true;
}

QByteArray xlsxWorkbookXml()
{
    // The sheet's r:id rId1 must match the Id in xlsxWorkbookRelsXml, which points it at the
    // worksheet part; the sheet name is a fixed string.
    return QByteArray(kDeclaration) + "<workbook xmlns=\"" + kMainNs + "\" xmlns:r=\"" +
           kOfficeRelsNs +
           "\"><sheets><sheet name=\"电能数据\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
}

QByteArray xlsxWorkbookRelsXml()
{
    // The target is relative to xl/, the workbook's folder, so it resolves to
    // xl/worksheets/sheet1.xml, the path that xlsxPackageEntries gives the sheet.
    return QByteArray(kDeclaration) + "<Relationships xmlns=\"" + kPackageRelsNs +
           "\"><Relationship Id=\"rId1\" Type=\"" + kWorksheetType +
           "\" Target=\"worksheets/sheet1.xml\"/></Relationships>";
}

QByteArray xlsxContentTypesXml()
{
    // Each part needs a content type: .rels and other .xml files get defaults, and the workbook
    // and the sheet are overridden by part name, with paths matching xlsxPackageEntries.
    return QByteArray(kDeclaration) + "<Types xmlns=\"" + kContentTypesNs +
           "\"><Default Extension=\"rels\" "
           "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
           "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
           "<Override PartName=\"/xl/workbook.xml\" "
           "ContentType=\"application/"
           "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
           "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
           "ContentType=\"application/"
           "vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
           "</Types>";
}

QByteArray xlsxRootRelsXml()
{
    // The package's entry point: readers start at _rels/.rels to find the workbook.
    return QByteArray(kDeclaration) + "<Relationships xmlns=\"" + kPackageRelsNs +
           "\"><Relationship Id=\"rId1\" Type=\"" + kOfficeDocumentType +
           "\" Target=\"xl/workbook.xml\"/></Relationships>";
}

QByteArray xlsxWorksheetXml(const QStringList &headers, const QList<int> &columnWidths,
                            const QList<QStringList> &rows)
{
    // Assembled directly as UTF-8: every piece between the markup is a whole
    // text, so this gives the same bytes as building one QString and
    // converting it, at half the memory for large sheets.
    int maxColumns = headers.size();
    // The widest row decides how many column letters are prepared, so cells beyond the header's
    // last column still get references.
    for (const QStringList &row : rows)
        maxColumns = qMax(maxColumns, row.size());
    // Letters are computed once per column, not once per cell.
    QVector<QByteArray> letters(maxColumns);
    for (int i = 0; i < maxColumns; ++i)
        letters[i] = columnLetters(i + 1).toLatin1();

    QByteArray out(kDeclaration);
    out += "<worksheet xmlns=\"";
    out += kMainNs;
    out += "\"><cols>";
    // Widths are declared only for header columns; any column past the header has no <col> entry.
    for (int i = 0; i < headers.size(); ++i) {
        // value() reads a missing entry as 0, so that case and any width below 1 fall back to
        // kDefaultColumnWidth; widths {20, 0} with three headers give 20, 12 and 12.
        const int width = columnWidths.value(i, 0) >= 1 ? columnWidths.at(i) : kDefaultColumnWidth;
        const QByteArray column = QByteArray::number(i + 1);
        out += "<col min=\"" + column + "\" max=\"" + column + "\" width=\"" +
               QByteArray::number(width) + "\" customWidth=\"1\"/>";
    }
    // Row 1 holds the headers, which are always strings, even when they read as numbers.
    out += "</cols><sheetData><row r=\"1\">";
    for (int j = 0; j < headers.size(); ++j)
        appendInlineStringCell(out, letters.at(j), "1", headers.at(j));
    out += "</row>";

    // Reused across cells to hold the formatted number.
    QString number;
    for (int k = 0; k < rows.size(); ++k) {
        // Data rows are numbered from 2, after the header: rows.at(0) becomes sheet row 2.
        const QByteArray rowNumber = QByteArray::number(k + 2);
        out += "<row r=\"" + rowNumber + "\">";
        const QStringList &row = rows.at(k);
        for (int i = 0; i < row.size(); ++i) {
            // A number cell gets a <v> with no type attribute, the default number type; an empty
            // text never passes and becomes an empty inline string.
            if (numericCellValue(row.at(i), &number)) {
                out += "<c r=\"";
                out += letters.at(i);
                out += rowNumber;
                out += "\"><v>";
                // Latin-1 is enough, because QString::number in 'g' form yields only digits, a
                // sign, a point and an exponent.
                out += number.toLatin1();
                out += "</v></c>";
            } else {
                appendInlineStringCell(out, letters.at(i), rowNumber, row.at(i));
            }
        }
        out += "</row>";
    }
    out += "</sheetData></worksheet>";
    return out;
}

QList<ZipEntry> xlsxPackageEntries(const QStringList &headers, const QList<int> &columnWidths,
                                   const QList<QStringList> &rows)
{
    // These paths must match those named in the content types and relationship parts.
    return {
        {QStringLiteral("xl/workbook.xml"), xlsxWorkbookXml()},
        {QStringLiteral("xl/_rels/workbook.xml.rels"), xlsxWorkbookRelsXml()},
        {QStringLiteral("xl/worksheets/sheet1.xml"), xlsxWorksheetXml(headers, columnWidths, rows)},
        {QStringLiteral("[Content_Types].xml"), xlsxContentTypesXml()},
        {QStringLiteral("_rels/.rels"), xlsxRootRelsXml()},
    };
}

bool writeXlsxFile(const QString &filePath, const QStringList &headers,
                   const QList<int> &columnWidths, const QList<QStringList> &rows)
{
    // writeWholeFile's error text is not passed on; callers learn only whether the write
    // succeeded.
    return writeWholeFile(filePath,
                          buildZipArchive(xlsxPackageEntries(headers, columnWidths, rows)));
}
