// The pieces of the workbook writer that need no file: CRC-32, column names,
// escaping, the number rule, the XML parts and the ZIP layout.
#include "export/xlsxwriter.h"
#include "zipparser.h"

#include <QRegularExpression>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

const QByteArray kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

// Column number of a name, read back the other way round from the writer:
// each letter is a digit 1..26 of a base-26 number.
int columnNumber(const QString &letters)
{
    // Bijective base 26 with no zero digit: "AA" gives 1*26+1 = 27 and "XFD" gives 24*676 + 6*26 +
    // 4 = 16384. It is only called after the A..Z check in columnLettersCountWithoutGaps, because
    // any other character would give a meaningless number.
    int n = 0;
    for (const QChar c : letters)
        n = n * 26 + (c.unicode() - 'A' + 1);
    return n;
}

// Returns an empty string for well-formed XML and the reader's error text otherwise. Reading every
// token to the end is needed because QXmlStreamReader only reports errors in what it has read.
QString xmlProblem(const QByteArray &xml)
{
    QXmlStreamReader reader(xml);
    while (!reader.atEnd())
        reader.readNext();
    return reader.hasError() ? reader.errorString() : QString();
}

} // namespace

// QtTest runs each private slot as one test. A slot named X_data declares columns and rows, and X
// runs once per row, fetching that row's values with QFETCH under the declared column names.
class TestXlsxWriter : public QObject
{
    Q_OBJECT

private slots:
    void crc32_data();
    void crc32();
    void columnLetters_data();
    void columnLetters();
    void columnLettersCountWithoutGaps();
    void escapeXml_data();
    void escapeXml();
    void numberRule_data();
    void numberRule();
    void fixedParts_data();
    void fixedParts();
    void worksheetBytes();
    void worksheetColumnWidths_data();
    void worksheetColumnWidths();
    void worksheetOfAnExport();
    void zipLayout();
    void zipOfNothing();
    void packageOrder();
};

void TestXlsxWriter::crc32_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<quint32>("crc");

    QByteArray allBytes;
    for (int i = 0; i < 256; ++i)
        allBytes.append(char(i));

    // The empty input must give 0. "123456789" must give the well-known CRC-32 check value, and
    // "a" and the fox sentence add further widely published sums.
    QTest::newRow("empty") << QByteArray() << quint32(0);
    QTest::newRow("check value") << QByteArray("123456789") << quint32(0xCBF43926);
    QTest::newRow("one zero byte") << QByteArray(1, '\0') << quint32(0xD202EF8D);
    QTest::newRow("a") << QByteArray("a") << quint32(0xE8B7BE43);
    QTest::newRow("fox") << QByteArray("The quick brown fox jumps over the lazy dog")
                         << quint32(0x414FA339);
    // All 256 byte values plus a run of 0xFF bytes cover bytes above 0x7F, which are negative in a
    // char where char is signed.
    QTest::newRow("bytes 0..255") << allBytes << quint32(0x29058C73);
    QTest::newRow("32 x 0xFF") << QByteArray(32, char(0xFF)) << quint32(0xFF6CAB0B);
}

void TestXlsxWriter::crc32()
{
    QFETCH(QByteArray, data);
    QFETCH(quint32, crc);
    QCOMPARE(computeCrc32(data), crc);
    // The table is kept between calls: a second run must not differ.
    QCOMPARE(computeCrc32(data), crc);
}

void TestXlsxWriter::columnLetters_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("letters");

    // The rows sit on each side of every carry: 26/27 (Z to AA), 52/53 (AZ to BA), 702/703 (ZZ to
    // AAA) and 18278/18279 (ZZZ to AAAA). 703 traces as (1*26+1)*26+1.
    QTest::newRow("1") << 1 << "A";
    QTest::newRow("2") << 2 << "B";
    QTest::newRow("26") << 26 << "Z";
    QTest::newRow("27") << 27 << "AA";
    QTest::newRow("31") << 31 << "AE";
    QTest::newRow("52") << 52 << "AZ";
    QTest::newRow("53") << 53 << "BA";
    QTest::newRow("702") << 702 << "ZZ";
    QTest::newRow("703") << 703 << "AAA";
    QTest::newRow("16384") << 16384 << "XFD";
    QTest::newRow("18278") << 18278 << "ZZZ";
    QTest::newRow("18279") << 18279 << "AAAA";
    // Zero and negative numbers have no name, so the expected result is an empty string and column
    // numbering has to start at 1.
    QTest::newRow("0") << 0 << "";
    QTest::newRow("-1") << -1 << "";
    QTest::newRow("-27") << -27 << "";
}

void TestXlsxWriter::columnLetters()
{
    QFETCH(int, n);
    QFETCH(QString, letters);
    // The leading :: picks the free function under test rather than this class's slot of the same
    // name; the same holds for escapeXml further down.
    QCOMPARE(::columnLetters(n), letters);
}

void TestXlsxWriter::columnLettersCountWithoutGaps()
{
    // Every name from A to beyond ZZZ, read back, gives its own number: no
    // name skipped or repeated at the Z/A carries.
    for (int n = 1; n <= 20000; ++n) {
        const QString letters = ::columnLetters(n);
        // An empty name or one with a character outside A..Z fails here, before columnNumber reads
        // it. The message shows both the number and the name produced.
        QVERIFY2(QRegularExpression(QStringLiteral("^[A-Z]+$")).match(letters).hasMatch(),
                 qPrintable(QStringLiteral("%1 -> '%2'").arg(n).arg(letters)));
        // For n = 18279 the name AAAA reads back as ((1*26+1)*26+1)*26+1 = 18279.
        QCOMPARE(columnNumber(letters), n);
    }
}

void TestXlsxWriter::escapeXml_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("escaped");

    QTest::newRow("plain") << "Phase A Current"
                           << "Phase A Current";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("ampersand") << "P&Q"
                               << "P&amp;Q";
    QTest::newRow("angle brackets") << "<t>"
                                    << "&lt;t&gt;";
    QTest::newRow("double quotes") << "\"x\""
                                   << "&quot;x&quot;";
    // Text that already looks like an entity is escaped again, so every & becomes &amp; and
    // nothing is treated as pre-escaped.
    QTest::newRow("entity text is escaped once") << "&lt;"
                                                 << "&amp;lt;";
    QTest::newRow("all four") << "a<b & c>\"d\""
                              << "a&lt;b &amp; c&gt;&quot;d&quot;";
    // Only &, <, > and " are replaced. Apostrophes, tabs, newlines, U+0001 and non-ASCII text pass
    // through as they are.
    QTest::newRow("apostrophe unchanged") << "it's"
                                          << "it's";
    QTest::newRow("control characters unchanged") << "a\tb\nc\x01"
                                                  << "a\tb\nc\x01";
    QTest::newRow("chinese") << "A相电流(A)"
                             << "A相电流(A)";
}

void TestXlsxWriter::escapeXml()
{
    QFETCH(QString, text);
    QFETCH(QString, escaped);
    QCOMPARE(::escapeXml(text), escaped);
}

void TestXlsxWriter::numberRule_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("isNumber");
    QTest::addColumn<QString>("value");

    // value is the expected content of the <v> element. Trailing zeros are dropped, so 230.0
    // becomes 230, 0.050 becomes 0.05 and 0.000 becomes 0.
    QTest::newRow("230.0") << "230.0" << true << "230";
    QTest::newRow("0.050") << "0.050" << true << "0.05";
    QTest::newRow("1") << "1" << true << "1";
    QTest::newRow("-0.5") << "-0.5" << true << "-0.5";
    QTest::newRow("0.000") << "0.000" << true << "0";
    // A leading + and blanks around the number are accepted, and neither appears in the written
    // value.
    QTest::newRow("+5") << "+5" << true << "5";
    QTest::newRow("blanks around") << "  12.5 " << true << "12.5";
    // The written form has twelve significant digits in general notation: 1e3 gives 1000,
    // 3.14159265358979 rounds to 3.14159265359, and 123456789012345 needs an exponent,
    // 1.23456789012e+14. Exponents have at least two digits, as in 1.5e-07.
    QTest::newRow("exponent") << "1e3" << true << "1000";
    QTest::newRow("small exponent") << "1.5E-7" << true << "1.5e-07";
    QTest::newRow("twelve digits") << "3.14159265358979" << true << "3.14159265359";
    QTest::newRow("large") << "123456789012345" << true << "1.23456789012e+14";
    // Every row from here on must stay text: empty or blank strings, time stamps, percentages, any
    // comma, hexadecimal and a trailing unit. So 230.0V is kept whole rather than cut down to 230.
    QTest::newRow("empty") << "" << false << "";
    QTest::newRow("blanks only") << "   " << false << "";
    QTest::newRow("time stamp") << "2024-05-01 08:30:00" << false << "";
    QTest::newRow("percent") << "50%" << false << "";
    QTest::newRow("decimal comma") << "1,5" << false << "";
    QTest::newRow("thousands separator") << "1,000.5" << false << "";
    QTest::newRow("hex") << "0x10" << false << "";
    QTest::newRow("trailing unit") << "230.0V" << false << "";
    QTest::newRow("text") << "abc" << false << "";
}

void TestXlsxWriter::numberRule()
{
    QFETCH(QString, text);
    QFETCH(bool, isNumber);
    QFETCH(QString, value);

    // A sentinel shows whether numericCellValue wrote anything. It is only compared for numbers,
    // so whatever the function leaves there for text does not matter.
    QString written = QStringLiteral("untouched");
    QCOMPARE(numericCellValue(text, &written), isNumber);
    if (isNumber)
        QCOMPARE(written, value);

    // The same decision as it appears in a sheet cell.
    const QByteArray sheet = xlsxWorksheetXml({}, {}, {{text}});
    // Data rows start at row 2 even with no headers, so the single cell is A2. A number is a bare
    // <v> cell; text is an inline string escaped the same way as escapeXml.
    const QByteArray cell = isNumber ? "<c r=\"A2\"><v>" + value.toUtf8() + "</v></c>"
                                     : "<c r=\"A2\" t=\"inlineStr\"><is><t>" +
                                           ::escapeXml(text).toUtf8() + "</t></is></c>";
    QVERIFY2(sheet.contains("<row r=\"2\">" + cell + "</row>"), sheet.constData());
}

void TestXlsxWriter::fixedParts_data()
{
    QTest::addColumn<QByteArray>("part");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<int>("length");

    // Each fixed part is checked against its full text and against its length in bytes. The sheet
    // name here is multi-byte UTF-8, so its byte count is larger than its character count.
    QTest::newRow("xl/workbook.xml")
        << xlsxWorkbookXml()
        << kDeclaration +
               "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
               "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
               "<sheets><sheet name=\"电能数据\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"
        << 290;
    QTest::newRow("xl/_rels/workbook.xml.rels")
        << xlsxWorkbookRelsXml()
        << kDeclaration +
               "<Relationships "
               "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
               "<Relationship Id=\"rId1\" "
               "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
               "worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>"
        << 297;
    // Files ending in rels and xml get types by extension, and overrides give the workbook and the
    // one worksheet their spreadsheet types.
    QTest::newRow("[Content_Types].xml")
        << xlsxContentTypesXml()
        << kDeclaration +
               "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
               "<Default Extension=\"rels\" "
               "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
               "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
               "<Override PartName=\"/xl/workbook.xml\" "
               "ContentType=\"application/"
               "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
               "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
               "ContentType=\"application/"
               "vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/></Types>"
        << 558;
    // The root relationship names xl/workbook.xml as the package's main document.
    QTest::newRow("_rels/.rels")
        << xlsxRootRelsXml()
        << kDeclaration +
               "<Relationships "
               "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
               "<Relationship Id=\"rId1\" "
               "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
               "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"
        << 296;
}

void TestXlsxWriter::fixedParts()
{
    QFETCH(QByteArray, part);
    QFETCH(QByteArray, expected);
    QFETCH(int, length);

    QCOMPARE(part, expected);
    QCOMPARE(part.size(), length);
    // Each part must also parse as well-formed XML, not just equal the literal.
    QCOMPARE(xmlProblem(part), QString());
}

void TestXlsxWriter::worksheetBytes()
{
    // Ragged rows, an empty row, a row longer than the header, escaping, a
    // "%1" that must survive, and the number rule side by side.
    const QStringList headers = {QStringLiteral("Time"), QStringLiteral("P&Q <kW>")};
    const QList<QStringList> rows = {
        {QStringLiteral("2024-05-01 08:30:00"), QStringLiteral("230.0"), QStringLiteral("x%1y%2")},
        {},
        {QString(), QStringLiteral("1e3")},
    };
    // The empty list still gets its own row element, row 3, so row numbers keep matching list
    // positions. The null string becomes an empty text cell at A4 rather than being skipped, which
    // keeps 1e3 in column B as the number 1000.
    const QByteArray expected =
        kDeclaration +
        "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
        "<cols><col min=\"1\" max=\"1\" width=\"20\" customWidth=\"1\"/>"
        "<col min=\"2\" max=\"2\" width=\"12\" customWidth=\"1\"/></cols>"
        "<sheetData>"
        "<row r=\"1\">"
        "<c r=\"A1\" t=\"inlineStr\"><is><t>Time</t></is></c>"
        "<c r=\"B1\" t=\"inlineStr\"><is><t>P&amp;Q &lt;kW&gt;</t></is></c>"
        "</row>"
        "<row r=\"2\">"
        "<c r=\"A2\" t=\"inlineStr\"><is><t>2024-05-01 08:30:00</t></is></c>"
        "<c r=\"B2\"><v>230</v></c>"
        "<c r=\"C2\" t=\"inlineStr\"><is><t>x%1y%2</t></is></c>"
        "</row>"
        "<row r=\"3\"></row>"
        "<row r=\"4\">"
        "<c r=\"A4\" t=\"inlineStr\"><is><t></t></is></c>"
        "<c r=\"B4\"><v>1000</v></c>"
        "</row>"
        "</sheetData></worksheet>";

    // One width for two headers: column A gets 20 and B falls back to 12. The third cell of row 2
    // has no header and so no <col>, yet it is still written as C2.
    const QByteArray sheet = xlsxWorksheetXml(headers, {20}, rows);
    QCOMPARE(sheet, expected);
    QCOMPARE(xmlProblem(sheet), QString());
}

void TestXlsxWriter::worksheetColumnWidths_data()
{
    QTest::addColumn<int>("columns");
    QTest::addColumn<QList<int>>("widths");
    QTest::addColumn<QList<int>>("written");

    // widths is what the caller passes, and written is the expected <col> widths, one per header
    // column. Missing, zero and negative widths become 12, and widths past the header count are
    // ignored.
    QTest::newRow("as given") << 3 << QList<int>{20, 8, 15} << QList<int>{20, 8, 15};
    QTest::newRow("missing widths") << 3 << QList<int>{30} << QList<int>{30, 12, 12};
    QTest::newRow("no widths") << 2 << QList<int>{} << QList<int>{12, 12};
    QTest::newRow("zero and negative")
        << 4 << QList<int>{0, -5, 1, 255} << QList<int>{12, 12, 1, 255};
    QTest::newRow("more widths than columns") << 1 << QList<int>{9, 40} << QList<int>{9};
    // With no headers no <col> is expected, so the check looks for an empty <cols></cols>.
    QTest::newRow("no columns") << 0 << QList<int>{20} << QList<int>{};
}

void TestXlsxWriter::worksheetColumnWidths()
{
    QFETCH(int, columns);
    QFETCH(QList<int>, widths);
    QFETCH(QList<int>, written);

    QStringList headers;
    for (int i = 0; i < columns; ++i)
        headers << QStringLiteral("h%1").arg(i);
    // Each expected column i is its own one-column range, with min and max both i+1.
    QByteArray cols = "<cols>";
    for (int i = 0; i < written.size(); ++i)
        cols += QStringLiteral("<col min=\"%1\" max=\"%1\" width=\"%2\" customWidth=\"1\"/>")
                    .arg(i + 1)
                    .arg(written.at(i))
                    .toUtf8();
    cols += "</cols>";

    const QByteArray sheet = xlsxWorksheetXml(headers, widths, {});
    QVERIFY2(sheet.contains(cols), sheet.constData());
}

void TestXlsxWriter::worksheetOfAnExport()
{
    // The shape an export of the history produces: 31 columns, widths 20, 8
    // and 12 for the rest, a time stamp, an address and 29 values per row.
    QStringList headers;
    // widths ends with 31 entries, 20, 8 and then 29 twelves, matching the 31 headers.
    QList<int> widths = {20, 8};
    for (int i = 0; i < 31; ++i)
        headers << QStringLiteral("H%1").arg(i);
    for (int i = 2; i < 31; ++i)
        widths << 12;
    QList<QStringList> rows;
    for (int r = 0; r < 3; ++r) {
        // Column B holds r+1, so the row with r = 1 (sheet row 3) has 2 in B3, checked at the end.
        // Other values such as 2*1.5+0 are formatted as "3.000" and must come out as numbers.
        QStringList row = {QStringLiteral("2024-05-01 08:30:0%1").arg(r), QString::number(r + 1)};
        for (int c = 2; c < 31; ++c)
            row << QString::number(c * 1.5 + r, 'f', 3);
        rows << row;
    }
    const QByteArray sheet = xlsxWorksheetXml(headers, widths, rows);
    QCOMPARE(xmlProblem(sheet), QString());

    const QRegularExpression colPattern(
        QStringLiteral("<col min=\"(\\d+)\" max=\"\\1\" width=\"(\\d+)\" customWidth=\"1\"/>"));
    QStringList writtenWidths;
    for (auto it = colPattern.globalMatch(QString::fromUtf8(sheet)); it.hasNext();)
        writtenWidths << it.next().captured(2);
    QCOMPARE(writtenWidths.size(), 31);
    QCOMPARE(writtenWidths.mid(0, 2), (QStringList{"20", "8"}));
    for (int i = 2; i < 31; ++i)
        QCOMPARE(writtenWidths.at(i), QStringLiteral("12"));

    // Walk the cells: references run A..AE within each row with the row's
    // number, the header and time stamp cells are texts and the rest numbers.
    QXmlStreamReader reader(sheet);
    // rowNumber counts <row> elements as they arrive and column restarts at each row, so each
    // cell's expected reference is rebuilt from its position alone.
    int rowNumber = 0;
    int column = 0;
    int cells = 0;
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (reader.name() == QLatin1String("row")) {
            ++rowNumber;
            column = 0;
            QCOMPARE(reader.attributes().value("r").toInt(), rowNumber);
        } else if (reader.name() == QLatin1String("c")) {
            ++column;
            ++cells;
            // The 31st column traces to AE (1*26+5), the last reference in each row.
            const QString expectedRef = ::columnLetters(column) + QString::number(rowNumber);
            QCOMPARE(reader.attributes().value("r").toString(), expectedRef);
            const bool isText = reader.attributes().value("t") == QLatin1String("inlineStr");
            // Header cells and time stamps in column A are text. Every other cell, including the
            // values in B, must be a number.
            QCOMPARE(isText, rowNumber == 1 || column == 1);
        }
    }
    QVERIFY(!reader.hasError());
    // One header row and three data rows: 4 rows of 31 cells, 124 in all.
    QCOMPARE(rowNumber, 4);
    QCOMPARE(cells, 4 * 31);
    // The last header cell must be followed directly by the row's end, so no empty cell trails
    // H30.
    QVERIFY(sheet.contains("<c r=\"AE1\" t=\"inlineStr\"><is><t>H30</t></is></c></row>"));
    QVERIFY(sheet.contains("<c r=\"B3\"><v>2</v></c>"));
}

void TestXlsxWriter::zipLayout()
{
    // i*7 wraps within char, which spreads the 300 bytes over the whole range, high values
    // included.
    QByteArray binary;
    for (int i = 0; i < 300; ++i)
        binary.append(char(i * 7));
    const QList<ZipEntry> entries = {
        {QStringLiteral("a.txt"), QByteArray("hello")},
        {QStringLiteral("目录/数据.bin"), binary},
        {QStringLiteral("empty"), QByteArray()},
    };
    const QByteArray archive = buildZipArchive(entries);
    const ParsedZip zip = parseZip(archive);
    QVERIFY2(zip.ok, qPrintable(zip.error));
    QCOMPARE(zip.locals.size(), 3);
    QCOMPARE(zip.centrals.size(), 3);

    // The expected CRCs are the known CRC-32 of "hello", the binary's sum from the function
    // already checked in crc32, and 0 for the empty entry.
    const QVector<quint32> crcs = {0x3610A686u, computeCrc32(binary), 0u};
    // Each local header is 30 fixed bytes plus the name plus the stored data. "a.txt" takes 30+5+5
    // = 40, the binary entry starts at 40 and takes 30+17+300 = 347, and "empty" starts at 387 and
    // takes 35, so the directory starts at 422.
    quint32 expectedOffset = 0;
    for (int i = 0; i < 3; ++i) {
        const ZipEntry &entry = entries.at(i);
        const QByteArray name = entry.name.toUtf8();
        const ParsedLocalHeader &local = zip.locals.at(i);
        QCOMPARE(local.offset, expectedOffset);
        QCOMPARE(local.signature, 0x04034B50u);
        QCOMPARE(archive.mid(int(local.offset), 4), QByteArray("PK\x03\x04"));
        QCOMPARE(local.versionNeeded, quint16(20));
        QCOMPARE(local.flags, quint16(0x0800));
        // Method 0 stores data uncompressed, which is why both sizes equal the data size.
        QCOMPARE(local.method, quint16(0));
        QCOMPARE(local.time, quint16(0));
        QCOMPARE(local.date, quint16(0x0021));
        QCOMPARE(local.crc, crcs.at(i));
        QCOMPARE(local.compressedSize, quint32(entry.data.size()));
        QCOMPARE(local.uncompressedSize, quint32(entry.data.size()));
        QCOMPARE(local.nameLength, quint16(name.size()));
        QCOMPARE(local.extraLength, quint16(0));
        QCOMPARE(local.name, name);
        QCOMPARE(local.data, entry.data);
        expectedOffset += 30 + quint32(name.size()) + quint32(entry.data.size());

        const ParsedCentralHeader &central = zip.centrals.at(i);
        QCOMPARE(central.signature, 0x02014B50u);
        QCOMPARE(central.versionMadeBy, quint16(20));
        QCOMPARE(central.versionNeeded, quint16(20));
        QCOMPARE(central.flags, quint16(0x0800));
        QCOMPARE(central.method, quint16(0));
        QCOMPARE(central.time, quint16(0));
        QCOMPARE(central.date, quint16(0x0021));
        QCOMPARE(central.crc, crcs.at(i));
        QCOMPARE(central.compressedSize, quint32(entry.data.size()));
        QCOMPARE(central.uncompressedSize, quint32(entry.data.size()));
        QCOMPARE(central.nameLength, quint16(name.size()));
        QCOMPARE(central.extraLength, quint16(0));
        QCOMPARE(central.commentLength, quint16(0));
        QCOMPARE(central.diskStart, quint16(0));
        QCOMPARE(central.internalAttributes, quint16(0));
        QCOMPARE(central.externalAttributes, quint32(0));
        // Each central record must point back at the local header parsed in the same position.
        QCOMPARE(central.localHeaderOffset, local.offset);
        QCOMPARE(central.name, name);
    }
    // The UTF-8 name is counted in bytes, not characters.
    QCOMPARE(zip.locals.at(1).nameLength, quint16(17));

    const ParsedEndRecord &end = zip.end;
    QCOMPARE(end.signature, 0x06054B50u);
    QCOMPARE(end.thisDisk, quint16(0));
    QCOMPARE(end.directoryDisk, quint16(0));
    QCOMPARE(end.recordsOnDisk, quint16(3));
    QCOMPARE(end.totalRecords, quint16(3));
    QCOMPARE(end.directoryOffset, expectedOffset);
    // The parser records where it found the end record, so directorySize must equal the gap from
    // the directory start to that point.
    QCOMPARE(end.directorySize, end.offset - end.directoryOffset);
    // Each central record is 46 fixed bytes plus its name: 3*46 + 5 + 17 + 5 = 165. The end record
    // therefore starts at 422 + 165 = 587, and its 22 bytes make the archive 609 bytes.
    QCOMPARE(end.directorySize, quint32(3 * 46 + 5 + 17 + 5));
    QCOMPARE(end.commentLength, quint16(0));
    QCOMPARE(quint32(archive.size()), end.offset + 22);
}

void TestXlsxWriter::zipOfNothing()
{
    // With no entries the archive is only the 22-byte end record: its signature followed by 18
    // zero bytes, since every count, size and offset is 0.
    const QByteArray archive = buildZipArchive({});
    QCOMPARE(archive, QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'));
}

void TestXlsxWriter::packageOrder()
{
    const QStringList headers = {QStringLiteral("时间")};
    const QList<QStringList> rows = {{QStringLiteral("1.0")}};
    // The entry order is fixed. Each entry's data must equal what the matching builder returns on
    // its own, so the package adds nothing around the parts.
    const QList<ZipEntry> entries = xlsxPackageEntries(headers, {20}, rows);
    QStringList names;
    for (const ZipEntry &entry : entries)
        names << entry.name;
    QCOMPARE(names,
             (QStringList{"xl/workbook.xml", "xl/_rels/workbook.xml.rels",
                          "xl/worksheets/sheet1.xml", "[Content_Types].xml", "_rels/.rels"}));
    QCOMPARE(entries.at(0).data, xlsxWorkbookXml());
    QCOMPARE(entries.at(1).data, xlsxWorkbookRelsXml());
    QCOMPARE(entries.at(2).data, xlsxWorksheetXml(headers, {20}, rows));
    QCOMPARE(entries.at(3).data, xlsxContentTypesXml());
    QCOMPARE(entries.at(4).data, xlsxRootRelsXml());
}

// QTEST_APPLESS_MAIN runs the slots without creating an application object, since none of these
// tests needs one.
QTEST_APPLESS_MAIN(TestXlsxWriter)
#include "tst_xlsxwriter.moc"
