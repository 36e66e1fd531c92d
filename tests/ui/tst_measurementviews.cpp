// The two measurement documents compared as whole strings: the window hands
// them to QTextEdit::setHtml as they are, so any stray character, a value in
// the wrong cell or a label left untranslated shows on screen. The expected
// documents are put together here from the fixed fragments, with the numbers
// written out as the operator must see them.
#include "ui/measurementviews.h"

#include "texts/languagestate.h"

#include <QLocale>
#include <QTextDocument>
#include <QtTest>

namespace {

// The exact style block that opens the regular document. The comparison is character for
// character, so any change to the builder's stylesheet must be copied here.
const char regularHead[] =
    "<html><head><style>table { border-collapse: collapse; font-family: Consolas, Courier New; "
    "font-size: 9pt; width: 100%; }th, td { border: 1px solid #ccc; padding: 4px; text-align: "
    "right; }th { background-color: #e0e0e0; text-align: center; font-weight: bold; }"
    ".phase-title { background-color: #f5f5f5; text-align: center; font-weight: bold; }.sum { "
    "background-color: #f0f8ff; font-weight: bold; }.value { font-family: Consolas, 'Courier "
    "New', monospace; }table.regtable { table-layout: fixed; }</style></head><body>";

// The energy document has its own head: it sets no table width, has no phase-title rule and uses a
// different sum colour, so it cannot share regularHead.
const char energyHead[] =
    "<html><head><style>table { border-collapse: collapse; font-family: Consolas, Courier New; "
    "font-size: 9pt; }th, td { border: 1px solid #ccc; padding: 4px; text-align: right; }th { "
    "background-color: #e0e0e0; text-align: center; }.sum { background-color: #f8f8f8; "
    "font-weight: bold; }</style></head><body>";

// Widths for the label column plus the four value columns. Each of the three regular sections
// repeats this right after its table tag.
const char colgroup[] = "<colgroup><col width='90'><col width='74'><col width='74'><col "
                        "width='74'><col width='74'></colgroup>";

// The value goes in verbatim, so callers pass texts that are already formatted. A value cell in
// the first three columns carries only the 'value' class.
QString cell(const QString &value)
{
    return "<td class='value'>" + value + "</td>";
}

// Used for the fourth column, which holds the average or total. That cell carries both classes.
QString sumCell(const QString &value)
{
    return "<td class='value sum'>" + value + "</td>";
}

// Used only for the energy table. For example, {"No.", "Energy Parameter", "Value"} gives
// <tr><th>No.</th><th>Energy Parameter</th><th>Value</th></tr>.
QString headerRow(const QStringList &headers)
{
    return "<tr><th>" + headers.join("</th><th>") + "</th></tr>";
}

// values: A, B, C and the fifth column of the seven phase rows in display
// order, then the frequency (29 texts).
QString expectedRegular(bool english, const QStringList &v)
{
    // The middle of a section header. It starts by closing the first th and ends by opening the
    // last one, so each header below wraps it between its first and last label.
    const QString phases = english ? "</th><th>Phase A</th><th>Phase B</th><th>Phase C</th><th>"
                                   : "</th><th>A相</th><th>B相</th><th>C相</th><th>";
    // Indexed by section number 0 to 2, in the order the sections appear.
    const QStringList titles = english
                                   ? QStringList{"Three-Phase Voltage & Current",
                                                 "Three-Phase Power", "Power Factor & Frequency"}
                                   : QStringList{"三相电压与电流", "三相功率", "功率因数与频率"};
    // The first section ends in an average column and the other two in a total column, though the
    // first and third share their first label.
    const QStringList headers = english
                                    ? QStringList{"<tr><th>Parameter" + phases + "Avg</th></tr>",
                                                  "<tr><th>Power Type" + phases + "Total</th></tr>",
                                                  "<tr><th>Parameter" + phases + "Total</th></tr>"}
                                    : QStringList{"<tr><th>参数" + phases + "平均</th></tr>",
                                                  "<tr><th>功率类型" + phases + "总计</th></tr>",
                                                  "<tr><th>参数" + phases + "总计</th></tr>"};
    // Indexed by row 0 to 7. Row 7 is the frequency row, which has no per-phase cells.
    const QStringList labels =
        english ? QStringList{"Current (A)",      "Phase Voltage (V)",    "Line Voltage (V)",
                              "Active Power (W)", "Reactive Power (var)", "Apparent Power (VA)",
                              "Power Factor",     "Frequency (Hz)"}
                : QStringList{"电流 (A)",       "相电压 (V)",    "线电压 (V)", "有功功率 (W)",
                              "无功功率 (var)", "视在功率 (VA)", "功率因数",   "频率 (Hz)"};

    // Opens a row with its bold label cell and leaves the row open for the value cells.
    auto label = [&](int row) { return "<tr><td><b>" + labels[row] + "</b></td>"; };
    // Takes four consecutive texts starting at 4 * row. For example, row 3 (active power) reads
    // v[12] to v[15], with v[15] as the total.
    auto phaseRow = [&](int row) {
        return label(row) + cell(v[4 * row]) + cell(v[4 * row + 1]) + cell(v[4 * row + 2]) +
               sumCell(v[4 * row + 3]) + "</tr>";
    };
    // Opens the section's table but does not close it. The caller appends the closing tag after
    // the section's last row.
    auto section = [&](int s) {
        return "<h4>" + titles[s] + "</h4><table class='regtable'>" + colgroup + headers[s];
    };

    QString html = regularHead;
    html += english ? "<h3>Regular Parameters</h3>" : "<h3>常规参数数据</h3>";
    html += section(0) + phaseRow(0) + phaseRow(1);
    // The line-voltage row puts v[8] to v[10] above their pair names, then the average v[11] in
    // the sum cell, and closes the first table.
    html += label(2) + "<td class='value'>" + v[8] + "<br><small>(AB)</small></td>" +
            "<td class='value'>" + v[9] + "<br><small>(BC)</small></td>" + "<td class='value'>" +
            v[10] + "<br><small>(CA)</small></td>" + sumCell(v[11]) + "</tr></table>";
    // The power rows 3 to 5 take v[12] to v[23].
    html += section(1) + phaseRow(3) + phaseRow(4) + phaseRow(5) + "</table>";
    // Row 6 uses v[24] to v[27] for the power factors. The frequency row has three empty cells and
    // puts v[28], the 29th text, in the sum cell. Its table is closed together with the body on
    // the next lines.
    html += section(2) + phaseRow(6) + label(7) + "<td></td><td></td><td></td>" + sumCell(v[28]) +
            "</tr>";
    html += "</table></body></html>";
    return html;
}

// values: the nine energies in display order.
QString expectedEnergy(bool english, const QStringList &v)
{
    // Indexed by n - 1 in the loop below. The labels say import and export, while the map keys
    // below say Input and Reverse.
    const QStringList names = english
                                  ? QStringList{"Import Active Energy", "Import Reactive Energy",
                                                "Export Active Energy", "Export Reactive Energy",
                                                "Total Active Energy",  "Total Reactive Energy",
                                                "Apparent Energy",      "Net Active Energy",
                                                "Net Reactive Energy"}
                                  : QStringList{"正向有功电能", "正向无功电能", "反向有功电能",
                                                "反向无功电能", "总有功电能",   "总无功电能",
                                                "视在电能",     "净有功电能",   "净无功电能"};
    QString html = energyHead;
    html += english ? "<h3>Energy Data (kWh)</h3><table>" : "<h3>电能数据 (kWh)</h3><table>";
    html += english ? headerRow({"No.", "Energy Parameter", "Value"})
                    : headerRow({"序号", "电能参数", "数值"});
    // Rows are numbered from 1. The value cell is a plain td with no class, unlike the regular
    // document.
    for (int n = 1; n <= 9; ++n) {
        html += "<tr><td align='center'>" + QString::number(n) + "</td><td>" + names[n - 1] +
                "</td><td>" + v[n - 1] + "</td></tr>";
    }
    html += "</table></body></html>";
    return html;
}

// The regular block of one read: every key of the first twenty-eight cells has
// its own value, so a value in the wrong cell cannot go unnoticed.
MeasurementMap regularBlock()
{
    // The keys are listed in the same order as the texts in regularBlockTexts, which is the order
    // of the cells on screen.
    return {
        {"Phase A Current", 1.23456},        {"Phase B Current", 2.5},
        {"Phase C Current", 0.0004},         {"Average Current", 1.2344},
        {"Phase A Voltage", 229.96},         {"Phase B Voltage", 231.26},
        {"Phase C Voltage", 228.4},          {"Average Phase Voltage", 229.87},
        {"AB Line Voltage", 398.12},         {"BC Line Voltage", 399.99},
        {"CA Line Voltage", 397.56},         {"Average Line Voltage", 398.57},
        {"Phase A Active Power", 1500.04},   {"Phase B Active Power", -250.36},
        {"Phase C Active Power", 0.0},       {"Total Active Power", 1249.68},
        {"Phase A Reactive Power", -12.34},  {"Phase B Reactive Power", 45.67},
        {"Phase C Reactive Power", 3.21},    {"Total Reactive Power", 36.54},
        {"Phase A Apparent Power", 1600.11}, {"Phase B Apparent Power", 260.99},
        {"Phase C Apparent Power", 7.77},    {"Total Apparent Power", 1868.87},
    };
}

// Currents are shown to three decimals and all other quantities to one. For example, 1.23456 gives
// "1.235", 0.0004 gives "0.000", 399.99 gives "400.0" and -250.36 gives "-250.4".
const QStringList regularBlockTexts = {
    "1.235", "2.500", "0.000", "1.234", "230.0",  "231.3",  "228.4", "229.9",
    "398.1", "400.0", "397.6", "398.6", "1500.0", "-250.4", "0.0",   "1249.7",
    "-12.3", "45.7",  "3.2",   "36.5",  "1600.1", "261.0",  "7.8",   "1868.9",
};

// "Not A Shown Quantity" has no place in the expected document, so if the builder printed it, the
// whole-string comparison would fail.
MeasurementMap fullRegular()
{
    MeasurementMap map = regularBlock();
    map.insert("Phase A Power Factor", 0.9876);
    map.insert("Phase B Power Factor", -0.9612);
    map.insert("Phase C Power Factor", 1.0);
    map.insert("Total Power Factor", 0.8123);
    map.insert("Frequency", 49.987);
    map.insert("Not A Shown Quantity", 77.0);
    return map;
}

// Power factors are shown to three decimals and frequency to two. For example, -0.9612 gives
// "-0.961" and 49.987 gives "49.99".
const QStringList fullRegularTexts =
    regularBlockTexts + QStringList{"0.988", "-0.961", "1.000", "0.812", "49.99"};

} // namespace

class TestMeasurementViews : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void regularDocument_data();
    void regularDocument();
    void energyDocument_data();
    void energyDocument();
    void numbersIgnoreTheSystemLocale();
    void refreshInPlaceReadsAsAFreshDocument_data();
    void refreshInPlaceReadsAsAFreshDocument();
    void refreshInPlaceRefusesOtherDocuments();
};

// Restores the Chinese texts and the C locale after every test, so an English or German setting
// does not carry into the next test, even after a failure.
void TestMeasurementViews::cleanup()
{
    LanguageState::instance().setEnglish(false);
    QLocale::setDefault(QLocale::c());
}

void TestMeasurementViews::regularDocument_data()
{
    QTest::addColumn<bool>("english");
    QTest::addColumn<MeasurementMap>("data");
    QTest::addColumn<QStringList>("texts");

    // An empty map still fills every cell. Rows 0 (currents) and 6 (power factors) show three
    // decimals, the other five rows show one, and the frequency shows two: 7 * 4 + 1 = 29 texts.
    QStringList zeros;
    for (int row = 0; row < 7; ++row) {
        const QString zero = row == 0 || row == 6 ? "0.000" : "0.0";
        zeros << zero << zero << zero << zero;
    }
    zeros << "0.00";

    QTest::newRow("complete read") << false << fullRegular() << fullRegularTexts;
    // English section titles keep their bare "&".
    QTest::newRow("complete read, English") << true << fullRegular() << fullRegularTexts;
    // Missing keys are shown as zero rather than as empty cells.
    QTest::newRow("regular block only: power factors and frequency read 0")
        << false << regularBlock()
        << regularBlockTexts + QStringList{"0.000", "0.000", "0.000", "0.000", "0.00"};
    QTest::newRow("empty map") << false << MeasurementMap() << zeros;
    QTest::newRow("empty map, English") << true << MeasurementMap() << zeros;

    // Traced values: -1.23456 at index 0 gives "-1.235". Phase A voltage 99.95 at index 4 gives
    // "100.0". AB line voltage -0.26 at index 8 gives "-0.3". Total active power 1e7 at index 15
    // gives "10000000.0", with no exponent and no grouping. Total power factor -1.0 at index 27
    // gives "-1.000". Frequency 50.005001 at index 28 gives "50.01".
    MeasurementMap rounding = {
        {"Phase A Current", -1.23456}, {"Phase A Voltage", 99.95},   {"AB Line Voltage", -0.26},
        {"Total Active Power", 1e7},   {"Total Power Factor", -1.0}, {"Frequency", 50.005001},
    };
    QStringList roundingTexts = zeros;
    roundingTexts[0] = "-1.235";
    roundingTexts[4] = "100.0";
    roundingTexts[8] = "-0.3";
    roundingTexts[15] = "10000000.0";
    roundingTexts[27] = "-1.000";
    roundingTexts[28] = "50.01";
    QTest::newRow("negatives and rounding") << false << rounding << roundingTexts;
}

void TestMeasurementViews::regularDocument()
{
    QFETCH(bool, english);
    QFETCH(MeasurementMap, data);
    QFETCH(QStringList, texts);
    // Makes a data row that supplies too few texts fail here, before expectedRegular indexes past
    // the end of the list.
    QCOMPARE(texts.size(), 29);

    // The builder takes its language from the LanguageState singleton, so the language must be set
    // before building.
    LanguageState::instance().setEnglish(english);
    QCOMPARE(buildRegularDataHtml(data), expectedRegular(english, texts));
}

void TestMeasurementViews::energyDocument_data()
{
    QTest::addColumn<bool>("english");
    QTest::addColumn<MeasurementMap>("data");
    QTest::addColumn<QStringList>("texts");

    // Ten keys, one decimal count: every energy is shown to four decimals. The Frequency entry
    // must not appear in the energy document.
    const MeasurementMap counters = {
        {"Input Active Energy", 12.5},       {"Input Reactive Energy", 3.14159},
        {"Reverse Active Energy", 0.00004},  {"Reverse Reactive Energy", 7.0},
        {"Total Active Energy", 98765.4321}, {"Total Reactive Energy", 10.12346},
        {"Apparent Energy", 2048.00016},     {"Net Active Energy", -12.34567},
        {"Net Reactive Energy", -0.5},       {"Frequency", 50.0},
    };
    // The large counters need the full double: as a float 98765.4321 would
    // show as 98765.4297.
    const QStringList counterTexts = {"12.5000", "3.1416",    "0.0000",   "7.0000", "98765.4321",
                                      "10.1235", "2048.0002", "-12.3457", "-0.5000"};
    // One "0.0000" for each of the nine energies.
    const QStringList zeros = QVector<QString>(9, "0.0000").toList();

    QTest::newRow("counters") << false << counters << counterTexts;
    QTest::newRow("counters, English") << true << counters << counterTexts;
    QTest::newRow("empty map") << false << MeasurementMap() << zeros;

    QStringList partialTexts = zeros;
    // Index 6 is Apparent Energy, the seventh row.
    partialTexts[6] = "1.0000";
    QTest::newRow("only apparent energy")
        << true << MeasurementMap{{"Apparent Energy", 1.0}} << partialTexts;
}

void TestMeasurementViews::energyDocument()
{
    QFETCH(bool, english);
    QFETCH(MeasurementMap, data);
    QFETCH(QStringList, texts);

    LanguageState::instance().setEnglish(english);
    QCOMPARE(buildEnergyDataHtml(data), expectedEnergy(english, texts));
}

void TestMeasurementViews::numbersIgnoreTheSystemLocale()
{
    // A German desktop must still see "1234567.9", not "1.234.567,9".
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // With a German default locale, the expected texts still use a dot and no grouping separators.
    const MeasurementMap data = {{"Total Active Power", 1234567.89},
                                 {"Total Active Energy", 1234.5}};
    QVERIFY(buildRegularDataHtml(data).contains("<td class='value sum'>1234567.9</td>"));
    QVERIFY(buildEnergyDataHtml(data).contains("<td>1234.5000</td>"));
    // The second argument is the number of decimals: -1234.5678 with 2 gives "-1234.57".
    QCOMPARE(formatMeasurement(-1234.5678, 2), QStringLiteral("-1234.57"));
}

void TestMeasurementViews::refreshInPlaceReadsAsAFreshDocument_data()
{
    QTest::addColumn<bool>("english");
    QTest::addColumn<MeasurementMap>("shown");
    QTest::addColumn<MeasurementMap>("next");

    // Each value is negated and multiplied by 1000, so every text gets longer. For example, 229.96
    // becomes -229960 and is shown as "-229960.0".
    MeasurementMap wider = fullRegular();
    for (auto it = wider.begin(); it != wider.end(); ++it)
        it.value() = -it.value() * 1000;
    // Differs from fullRegular only in the BC line voltage, which goes from 399.99 to 12.0, shown
    // as "12.0".
    MeasurementMap oneValue = fullRegular();
    oneValue.insert("BC Line Voltage", 12.0);

    QTest::newRow("zeros to a complete read") << false << MeasurementMap() << fullRegular();
    QTest::newRow("complete read to zeros, English") << true << fullRegular() << MeasurementMap();
    QTest::newRow("longer negative numbers") << false << fullRegular() << wider;
    QTest::newRow("one line voltage") << false << fullRegular() << oneValue;
    // Moving to regularBlock drops the power factors and frequency, so they return to zero.
    QTest::newRow("regular block only") << false << fullRegular() << regularBlock();
    QTest::newRow("nothing changes") << true << fullRegular() << fullRegular();
}

void TestMeasurementViews::refreshInPlaceReadsAsAFreshDocument()
{
    QFETCH(bool, english);
    QFETCH(MeasurementMap, shown);
    QFETCH(MeasurementMap, next);
    LanguageState::instance().setEnglish(english);

    // The refreshed document is built from the shown values and then updated in place. It must end
    // up identical to a document built from the next values directly.
    QTextDocument refreshed;
    refreshed.setHtml(buildRegularDataHtml(shown));
    int changes = 0;
    // Counts contentsChanged signals to check that the refresh is a single edit.
    connect(&refreshed, &QTextDocument::contentsChanged, this, [&changes] { ++changes; });
    QVERIFY(refreshRegularDocument(&refreshed, next));
    QTextDocument fresh;
    fresh.setHtml(buildRegularDataHtml(next));

    // Every fragment with its format, not only the text.
    QCOMPARE(refreshed.toHtml(), fresh.toHtml());
    QCOMPARE(refreshed.toPlainText(), fresh.toPlainText());
    // All changed cells in one edit, and none when nothing changed.
    QCOMPARE(changes, shown == next ? 0 : 1);
    // The in-place refresh must leave no undo step behind.
    QVERIFY(!refreshed.isUndoAvailable());
}

void TestMeasurementViews::refreshInPlaceRefusesOtherDocuments()
{
    // An empty document is refused and stays empty.
    QTextDocument empty;
    QVERIFY(!refreshRegularDocument(&empty, fullRegular()));
    QVERIFY(empty.isEmpty());

    QTextDocument energy;
    // An energy document is not a regular one, so the refresh is refused and the document's HTML
    // stays the same.
    energy.setHtml(buildEnergyDataHtml({{"Apparent Energy", 1.0}}));
    const QString before = energy.toHtml();
    QVERIFY(!refreshRegularDocument(&energy, fullRegular()));
    QCOMPARE(energy.toHtml(), before);

    // A regular document with a cell emptied is not one this refresh wrote.
    QTextDocument altered;
    // Empties the frequency sum cell, which shows "49.99" for fullRegular. The refresh must then
    // refuse the document and leave it as it was.
    altered.setHtml(
        buildRegularDataHtml(fullRegular())
            .replace("<td class='value sum'>49.99</td>", "<td class='value sum'></td>"));
    const QString alteredBefore = altered.toHtml();
    QVERIFY(!refreshRegularDocument(&altered, regularBlock()));
    QCOMPARE(altered.toHtml(), alteredBefore);
}

// Creates the application object and runs every private slot of the class as a test.
QTEST_MAIN(TestMeasurementViews)
#include "tst_measurementviews.moc"
