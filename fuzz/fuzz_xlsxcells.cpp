// The workbook writer's cell handling fed arbitrary texts: escaping, column
// names, the number rule, the sheet XML and the package around it, all
// built in memory.
//
// Input layout:
//   byte 0     bit 0: 0 = cell texts are UTF-8, 1 = raw UTF-16 (lone
//              surrogates included)
//   byte 1     number of headers: byte % 8
//   bytes 2-5  a column number for the column-name checks (little-endian int)
//   then       one signed byte per header: its column width
//   rest       cell texts: 0x1F ends a cell, 0x1E ends a row; the first row
//              gives the header texts
#include "export/xlsxwriter.h"
#include "fuzzcheck.h"
#include "zipparser.h"

#include <QXmlStreamReader>

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace {

constexpr char kCellEnd = 0x1F;
constexpr char kRowEnd = 0x1E;

QString decodeText(const QByteArray &bytes, bool utf16)
{
    if (!utf16)
        return QString::fromUtf8(bytes);
    QString text;
    for (int i = 0; i + 1 < bytes.size(); i += 2)
        text.append(QChar(ushort(quint8(bytes.at(i)) | quint8(bytes.at(i + 1)) << 8)));
    return text;
}

// The texts an XML 1.0 document can carry at all: no control characters
// other than tab, line feed and carriage return, no U+FFFE or U+FFFF and
// no unpaired surrogate. Other texts cannot come out well-formed whatever
// the escaping does.
QString xmlCharactersOnly(const QString &text)
{
    QString kept;
    for (int i = 0; i < text.size(); ++i) {
        const ushort c = text.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() &&
            QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            kept.append(text.at(i));
            kept.append(text.at(++i));
            continue;
        }
        if (QChar::isSurrogate(c) || c == 0xFFFE || c == 0xFFFF)
            continue;
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
            continue;
        kept.append(QChar(c));
    }
    return kept;
}

// What an XML reader hands back for character data: line ends normalised.
QString asReadBack(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

QString unescape(const QString &escaped)
{
    QString text;
    for (int i = 0; i < escaped.size(); ++i) {
        if (escaped.at(i) != QLatin1Char('&')) {
            text.append(escaped.at(i));
            continue;
        }
        static const struct
        {
            const char *entity;
            char character;
        } entities[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}};
        bool known = false;
        for (const auto &e : entities) {
            const QLatin1String entity(e.entity);
            if (escaped.midRef(i, entity.size()) == entity) {
                text.append(QLatin1Char(e.character));
                i += entity.size() - 1;
                known = true;
                break;
            }
        }
        FUZZ_CHECK(known); // an "&" always starts one of the four entities
    }
    return text;
}

void checkEscape(const QString &text)
{
    const QString escaped = escapeXml(text);
    FUZZ_CHECK(!escaped.contains(QLatin1Char('<')));
    FUZZ_CHECK(!escaped.contains(QLatin1Char('>')));
    FUZZ_CHECK(!escaped.contains(QLatin1Char('"')));
    FUZZ_CHECK(unescape(escaped) == text);
}

qint64 columnNumber(const QString &letters)
{
    qint64 n = 0;
    for (const QChar c : letters) {
        FUZZ_CHECK(c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
        n = n * 26 + (c.unicode() - 'A' + 1);
    }
    return n;
}

void checkColumnLetters(int n)
{
    const QString letters = columnLetters(n);
    if (n <= 0) {
        FUZZ_CHECK(letters.isEmpty());
        return;
    }
    FUZZ_CHECK(!letters.isEmpty());
    FUZZ_CHECK(columnNumber(letters) == n);
    // Spreadsheet order: the next column is longer, or as long and later.
    if (n < INT_MAX) {
        const QString next = columnLetters(n + 1);
        FUZZ_CHECK(next.size() > letters.size() ||
                   (next.size() == letters.size() && next > letters));
    }
}

void checkNumberRule(const QString &text)
{
    QString value;
    const bool isNumber = numericCellValue(text, &value);
    FUZZ_CHECK(numericCellValue(text, nullptr) == isNumber);
    if (!isNumber)
        return;
    FUZZ_CHECK(!text.isEmpty());
    // The value goes into <v> as it is: a finite decimal number, nothing else.
    FUZZ_CHECK(!value.isEmpty());
    for (const QChar c : value)
        FUZZ_CHECK(c.isDigit() || c == QLatin1Char('.') || c == QLatin1Char('e') ||
                   c == QLatin1Char('-') || c == QLatin1Char('+'));
    bool ok = false;
    const double written = value.toDouble(&ok);
    FUZZ_CHECK(ok && std::isfinite(written));
    const double original = text.toDouble();
    FUZZ_CHECK(std::fabs(written - original) <= 1e-11 * std::fabs(original));
}

struct SheetCell
{
    QString ref;
    QString type;
    QString text; // the inline string, or the number as written
};

struct SheetRow
{
    QString number;
    QVector<SheetCell> cells;
};

struct SheetColumn
{
    QString min, max, width;
};

// Reads the sheet back with Qt's XML reader; fails on anything not well-formed.
void readSheet(const QByteArray &xml, QVector<SheetColumn> &columns, QVector<SheetRow> &rows)
{
    QXmlStreamReader reader(xml);
    QString *collecting = nullptr;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            const QStringRef name = reader.name();
            const QXmlStreamAttributes attributes = reader.attributes();
            if (name == QLatin1String("col")) {
                columns.append({attributes.value("min").toString(),
                                attributes.value("max").toString(),
                                attributes.value("width").toString()});
            } else if (name == QLatin1String("row")) {
                rows.append({attributes.value("r").toString(), {}});
            } else if (name == QLatin1String("c")) {
                FUZZ_CHECK(!rows.isEmpty());
                rows.last().cells.append(
                    {attributes.value("r").toString(), attributes.value("t").toString(), {}});
            } else if (name == QLatin1String("t") || name == QLatin1String("v")) {
                FUZZ_CHECK(!rows.isEmpty() && !rows.last().cells.isEmpty());
                collecting = &rows.last().cells.last().text;
            }
        } else if (reader.isEndElement()) {
            collecting = nullptr;
        } else if (reader.isCharacters() && collecting) {
            collecting->append(reader.text());
        }
    }
    if (reader.hasError())
        std::fprintf(stderr, "sheet XML: %s\n", qPrintable(reader.errorString()));
    FUZZ_CHECK(!reader.hasError());
}

// Returns the sheet for the package check.
QByteArray checkSheet(const QStringList &headers, const QList<int> &widths,
                      const QList<QStringList> &rows)
{
    const QByteArray xml = xlsxWorksheetXml(headers, widths, rows);
    QVector<SheetColumn> columns;
    QVector<SheetRow> sheetRows;
    readSheet(xml, columns, sheetRows);

    FUZZ_CHECK(columns.size() == headers.size());
    for (int i = 0; i < columns.size(); ++i) {
        const QString number = QString::number(i + 1);
        FUZZ_CHECK(columns.at(i).min == number && columns.at(i).max == number);
        const int width = widths.value(i, 0) >= 1 ? widths.at(i) : 12;
        FUZZ_CHECK(columns.at(i).width == QString::number(width));
    }

    FUZZ_CHECK(sheetRows.size() == rows.size() + 1);
    for (int k = 0; k < sheetRows.size(); ++k) {
        const SheetRow &row = sheetRows.at(k);
        const QString rowNumber = QString::number(k + 1);
        FUZZ_CHECK(row.number == rowNumber);
        const QStringList &texts = k == 0 ? headers : rows.at(k - 1);
        FUZZ_CHECK(row.cells.size() == texts.size());
        for (int i = 0; i < texts.size(); ++i) {
            const SheetCell &cell = row.cells.at(i);
            FUZZ_CHECK(cell.ref == columnLetters(i + 1) + rowNumber);
            QString number;
            if (k > 0 && numericCellValue(texts.at(i), &number)) {
                FUZZ_CHECK(cell.type.isEmpty());
                FUZZ_CHECK(cell.text == number);
            } else {
                FUZZ_CHECK(cell.type == QLatin1String("inlineStr"));
                FUZZ_CHECK(cell.text == asReadBack(texts.at(i)));
            }
        }
    }
    return xml;
}

quint32 referenceCrc32(const QByteArray &data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : data) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

void checkPackage(const QStringList &headers, const QList<int> &widths,
                  const QList<QStringList> &rows, const QByteArray &sheet)
{
    const QList<ZipEntry> entries = xlsxPackageEntries(headers, widths, rows);
    FUZZ_CHECK(entries.size() == 5);
    FUZZ_CHECK(entries.at(2).data == sheet);
    // The other four parts never change: their CRCs need checking only once.
    static bool fixedPartsChecked = false;
    const ParsedZip zip = parseZip(buildZipArchive(entries));
    if (!zip.ok)
        std::fprintf(stderr, "archive: %s\n", qPrintable(zip.error));
    FUZZ_CHECK(zip.ok);
    FUZZ_CHECK(zip.locals.size() == entries.size() && zip.centrals.size() == entries.size());
    FUZZ_CHECK(zip.end.totalRecords == entries.size());
    for (int i = 0; i < entries.size(); ++i) {
        const ParsedLocalHeader &local = zip.locals.at(i);
        FUZZ_CHECK(local.name == entries.at(i).name.toUtf8());
        FUZZ_CHECK(local.data == entries.at(i).data);
        if (i == 2 || !fixedPartsChecked)
            FUZZ_CHECK(local.crc == referenceCrc32(local.data));
        FUZZ_CHECK(zip.centrals.at(i).crc == local.crc);
        FUZZ_CHECK(zip.centrals.at(i).localHeaderOffset == local.offset);
    }
    fixedPartsChecked = true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 6)
        return 0;
    const bool utf16 = data[0] & 1;
    const int headerCount = data[1] % 8;
    const int columnNumber = int(quint32(data[2]) | quint32(data[3]) << 8 | quint32(data[4]) << 16 |
                                 quint32(data[5]) << 24);
    checkColumnLetters(columnNumber);
    size_t pos = 6;

    QList<int> widths;
    for (int i = 0; i < headerCount && pos < size; ++i)
        widths.append(int(static_cast<int8_t>(data[pos++])));

    // Texts as given, and the same texts reduced to what XML can carry.
    QList<QStringList> rawRows{{}};
    QList<QStringList> rows{{}};
    QByteArray cell;
    for (; pos <= size; ++pos) {
        const char byte = pos < size ? char(data[pos]) : kRowEnd;
        if (byte != kCellEnd && byte != kRowEnd) {
            cell.append(byte);
            continue;
        }
        const QString text = decodeText(cell, utf16);
        cell.clear();
        rawRows.last().append(text);
        rows.last().append(xmlCharactersOnly(text));
        if (byte == kRowEnd && pos < size) {
            rawRows.append(QStringList());
            rows.append(QStringList());
        }
    }

    for (const QStringList &row : rawRows) {
        for (const QString &text : row) {
            checkEscape(text);
            checkNumberRule(text);
        }
    }

    const QStringList headers = rows.takeFirst().mid(0, headerCount);
    const QByteArray sheet = checkSheet(headers, widths, rows);
    checkPackage(headers, widths, rows, sheet);
    return 0;
}
