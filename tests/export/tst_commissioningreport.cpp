// The commissioning report's documents read back by tools that share no code
// with the writers: poppler's pdftotext and pdfinfo for every value of a
// filled report on its PDF page, in both languages, and openpyxl for the
// site's workbook; and the names of the files it writes.
#include "export/commissioningfiles.h"
#include "export/commissioningpdf.h"
#include "export/commissioningworkbook.h"
#include "meter/commissioningreport.h"
#include "meter/sitecomparison.h"
#include "meter/wiringcheck.h"
#include "registermap/measuredquantity.h"
#include "texts/languagestate.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Fixed interpreter path; workbookReadsBack skips when no file exists here.
const QString kPython = QStringLiteral("/usr/bin/python3");

// One value per quantity, each written differently from every other, so that
// finding a value's text on the page finds that quantity's cell.
MeasurementMap cycleValues()
{
    const QList<QPair<const char *, double>> values = {
        {"Phase A Current", 5.121},
        {"Phase B Current", 5.232},
        {"Phase C Current", 5.343},
        {"Average Current", 5.233},
        {"Phase A Voltage", 230.1},
        {"Phase B Voltage", 229.8},
        {"Phase C Voltage", 231.2},
        {"Average Phase Voltage", 230.4},
        {"AB Line Voltage", 398.6},
        {"BC Line Voltage", 399.1},
        {"CA Line Voltage", 400.2},
        {"Average Line Voltage", 399.3},
        {"Phase A Active Power", 1060.6},
        {"Phase B Active Power", 1082.1},
        {"Phase C Active Power", 1111.7},
        {"Total Active Power", 3254.4},
        {"Phase A Reactive Power", 513.6},
        {"Phase B Reactive Power", 523.9},
        {"Phase C Reactive Power", 538.4},
        {"Total Reactive Power", 1575.9},
        {"Phase A Apparent Power", 1178.4},
        {"Phase B Apparent Power", 1202.3},
        {"Phase C Apparent Power", 1235.3},
        {"Total Apparent Power", 3616.0},
        {"Phase A Power Factor", 0.9},
        {"Phase B Power Factor", 0.901},
        {"Phase C Power Factor", 0.899},
        {"Total Power Factor", 0.902},
        {"Frequency", 50.02},
    };
    // Stored under their English names; pageHoldsEveryValue looks each one up by its quantity's
    // key, so the keys must match.
    MeasurementMap map;
    for (const auto &v : values)
        map.insert(QLatin1String(v.first), v.second);
    return map;
}

MeasurementMap energyValues()
{
    // Paired by position with energyValueKeys(). Each value is expected with four decimals on the
    // page and in the workbook.
    const double values[] = {12345.6789, 234.5678,   3.4567,     0.1234,  12349.1356,
                             234.6912,   13000.1111, 12342.2222, 234.4444};
    MeasurementMap map;
    const QStringList keys = energyValueKeys();
    for (int i = 0; i < keys.size(); ++i)
        map.insert(keys.at(i), values[i]);
    return map;
}

// The site file's wishes: the alarm limits 2536 and 2071 appear as 253.6 and 207.1 in settingRows,
// and energy control "start" has no held value to match.
SiteMeter wantedMeter()
{
    SiteMeter meter;
    meter.address = 3;
    meter.settings.currentRatio = 40;
    meter.settings.voltageRatio = 1;
    meter.settings.alarm.parameter = 5;
    meter.settings.alarm.upperLimit = 2536;
    meter.settings.alarm.lowerLimit = 2071;
    meter.settings.alarm.delay = 7;
    meter.settings.alarm.zeroAlarm = true;
    meter.settings.alarm.displayFlash = false;
    meter.settings.energyControl = EnergyStart;
    meter.identity = {QStringLiteral("TM8215C"), QStringLiteral("V2.02")};
    return meter;
}

// The meter holds all but its voltage ratio, alarm delay and software as
// wanted; its energy control was not read.
HeldSettings heldSettings()
{
    HeldSettings held;
    // Current 40 matches; held voltage 2 against wanted 1 makes that row "differs".
    held.ratios = TransformerRatios{40, 2};
    // Positional order: parameter, upper, lower, delay, zero alarm, flash. Delay 5 against wanted
    // 7 differs, and 1 and 0 show as "true" and "false".
    held.alarm = AlarmSettings{5, 2536, 2071, 5, 1, 0};
    // Software V2.01 against wanted V2.02 differs. Hardware and protocol have no wanted value and
    // appear only in the identity block.
    held.identity = DeviceIdentity{QStringLiteral("TM8215C"), QStringLiteral("V2.01"),
                                   QStringLiteral("HW-C3"), QStringLiteral("C2.02")};
    return held;
}

CommissioningReport filledReport()
{
    // Two pages: one meter that answered with everything filled in, and one that stayed silent.
    CommissioningReport report;
    report.site = QStringLiteral("Harbour Works / Board 2");
    report.operatorName = QStringLiteral("Mei Lin");
    // The page prints this date to the minute, as year-month-day hours:minutes.
    report.date = QDateTime(QDate(2025, 3, 14), QTime(9, 26));

    MeterReportPage page;
    page.line = QStringLiteral("/dev/ttyUSB0");
    page.address = 3;
    page.name = QStringLiteral("Feeder K7");
    page.location = QStringLiteral("Panel 4, left bay");
    page.answered = true;
    const HeldSettings held = heldSettings();
    page.identity = held.identity;
    // Pairs each wanted setting with the held one; the states in settingRows come from this.
    page.settings = compareWithSite(wantedMeter(), held);
    page.measurements = cycleValues();
    page.energy = energyValues();
    page.ratios = TransformerRatios{40, 2};
    // Runs the wiring check on these very measurements and ratios, giving one finding per check
    // id.
    page.findings = checkWiring(*page.measurements, *page.ratios);
    page.loadPowerFactors = QStringLiteral("0.8lag:0.95lead");
    page.link.counts.requests = 57;
    page.link.counts.answers = 53;
    page.link.counts.timeouts = 1;
    page.link.counts.garbled = 1;
    // Exceptions are counted by code: code 2 twice appears as "0x02×2" in the statistics row.
    page.link.counts.exceptions[2] = 2;
    page.link.medianRoundTripMs = 18.4;
    report.pages << page;

    // Identity, measurements, energy, ratios and findings are left unset; silentMeterPage checks
    // that none of them is invented.
    MeterReportPage silent;
    silent.line = QStringLiteral("tcp://10.0.0.9:502");
    silent.address = 12;
    silent.name = QStringLiteral("Spare");
    // Compared with an empty HeldSettings, so every row shows held "-" and "not read".
    silent.settings = compareWithSite(wantedMeter(), HeldSettings());
    silent.link.counts.requests = 4;
    // Four requests and four timeouts appear as "4 0 4 0 0 -", with no median round trip.
    silent.link.counts.timeouts = 4;
    report.pages << silent;
    return report;
}

// Text with every blank and line break taken out: a wrapped cell reads
// the same as one on a single line.
QString squeezed(QString text)
{
    return text.remove(QRegularExpression(QStringLiteral("\\s+")));
}

// Returns the tool's stdout; a 60 s timeout or a non-zero exit gives an empty string, which makes
// the caller's text checks fail.
QString runTool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return QString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The page's text in the order it was drawn.
QString pdfText(const QString &path)
{
    return runTool(QStringLiteral("pdftotext"),
                   {QStringLiteral("-raw"), QStringLiteral("-enc"), QStringLiteral("UTF-8"), path,
                    QStringLiteral("-")});
}

// One row of the settings table: both labels, the wanted and held texts, and the state.
struct SettingRow
{
    const char *english;
    const char *chinese;
    QString wanted;
    QString held;
    SettingComparison::State state;
};

// What the settings table must show, written out here rather than taken
// from the code under test.
QList<SettingRow> settingRows(bool english)
{
    // The alarm parameter shows its number followed by the quantity's name in the page's language.
    const QString parameter =
        english ? QStringLiteral("5 Phase A Voltage (UAN)") : QStringLiteral("5 A相电压(UAN)");
    const auto M = SettingComparison::Matches;
    const auto D = SettingComparison::Differs;
    const auto N = SettingComparison::NotRead;
    // Each row is checked squeezed, so label, wanted, held and state must sit side by side in this
    // order on the page.
    return {
        {"Current Ratio", "电流倍率", "40", "40", M},
        {"Voltage Ratio", "电压倍率", "1", "2", D},
        {"Alarm Parameter", "报警参数", parameter, parameter, M},
        {"Alarm upper limit", "报警上限", "253.6", "253.6", M},
        {"Alarm lower limit", "报警下限", "207.1", "207.1", M},
        {"Alarm delay (s)", "报警延时 (s)", "7", "5", D},
        {"Zero-value alarm", "零值报警", "true", "true", M},
        {"Alarm LED flash", "报警闪烁", "false", "false", M},
        {"Energy control", "电能控制", "start", "-", N},
        {"Model", "型号", "TM8215C", "TM8215C", M},
        {"Software", "软件版本", "V2.02", "V2.01", D},
    };
}

QString stateText(SettingComparison::State state, bool english)
{
    switch (state) {
    case SettingComparison::Matches:
        return english ? QStringLiteral("matches") : QStringLiteral("一致");
    case SettingComparison::Differs:
        return english ? QStringLiteral("differs") : QStringLiteral("不符");
    case SettingComparison::NotRead:
        return english ? QStringLiteral("not read") : QStringLiteral("未读取");
    }
    return QString();
}

} // namespace

class CommissioningReportTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanupTestCase();
    void pageHoldsEveryValue_data();
    void pageHoldsEveryValue();
    void silentMeterPage_data();
    void silentMeterPage();
    void longFindingsGoOnAnotherPage();
    void workbookReadsBack();
    void fileNames_data();
    void fileNames();
    void writesEveryFile();

private:
    bool haveTool(const QString &program);
};

bool CommissioningReportTest::haveTool(const QString &program)
{
    return !QStandardPaths::findExecutable(program).isEmpty();
}

void CommissioningReportTest::init()
{
    // init runs before every test function, so each one, fileNames included, skips when either
    // poppler tool is absent.
    if (!haveTool(QStringLiteral("pdftotext")) || !haveTool(QStringLiteral("pdfinfo")))
        QSKIP("poppler-utils (pdftotext, pdfinfo) is missing: install poppler-utils");
}

void CommissioningReportTest::cleanupTestCase()
{
    // Each test sets the shared language itself; this leaves it Chinese once the whole case is
    // done.
    LanguageState::instance().setEnglish(false);
}

void CommissioningReportTest::pageHoldsEveryValue_data()
{
    QTest::addColumn<bool>("english");
    QTest::newRow("English") << true;
    QTest::newRow("Chinese") << false;
}

void CommissioningReportTest::pageHoldsEveryValue()
{
    QFETCH(bool, english);
    LanguageState::instance().setEnglish(english);
    const auto T = [english](const char *en, const char *zh) {
        return QString::fromUtf8(english ? en : zh);
    };
    const CommissioningReport report = filledReport();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("page.pdf"));
    QString error;
    // Index 0 writes the page of the meter that answered.
    QVERIFY2(writeMeterReportPdf(path, report, 0, &error), qPrintable(error));

    const QString info = runTool(QStringLiteral("pdfinfo"), {path});
    // pdfinfo names the paper size in brackets on its "Page size" line.
    QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Page size:.*\\(A4\\)"))),
             qPrintable(info));
    const QString raw = pdfText(path);
    const QString text = squeezed(raw);
    QVERIFY2(!text.isEmpty(), "pdftotext read nothing");
    const auto expect = [&](const QString &wanted) {
        QVERIFY2(text.contains(squeezed(wanted)),
                 qPrintable(QStringLiteral("missing \"%1\" in:\n%2").arg(wanted, raw)));
    };

    // Who, where, when.
    expect(T("Commissioning report", "调试报告"));
    expect(T("Site", "站点") + QStringLiteral("Harbour Works / Board 2"));
    // The date written to the minute.
    expect(T("Date", "日期") + QStringLiteral("2025-03-14 09:26"));
    expect(T("Line", "线路") + QStringLiteral("/dev/ttyUSB0"));
    expect(T("Operator", "操作员") + QStringLiteral("Mei Lin"));
    expect(T("Address", "地址") + QStringLiteral("3"));
    expect(T("Name", "名称") + QStringLiteral("Feeder K7"));
    expect(T("Location", "位置") + QStringLiteral("Panel 4, left bay"));
    // What it is.
    expect(T("Model", "型号") + QStringLiteral("TM8215C"));
    expect(T("Software", "软件版本") + QStringLiteral("V2.01"));
    expect(T("Hardware", "硬件版本") + QStringLiteral("HW-C3"));
    expect(T("Protocol", "规约版本") + QStringLiteral("C2.02"));

    // Each setting wanted and held, row by row.
    expect(T("Setting", "设置项") + T("Wanted", "应为") + T("Held", "现为") + T("State", "状态"));
    for (const SettingRow &row : settingRows(english))
        expect(T(row.english, row.chinese) + row.wanted + row.held + stateText(row.state, english));

    // Every measurement with its own label and decimals.
    const MeasurementMap cycle = cycleValues();
    for (const MeasuredQuantity &q : cycleQuantities()) {
        const QString label = T(q.englishLabel, q.label);
        // Each value is formatted with its quantity's own decimals, so a value printed with a
        // different precision is not found.
        expect(label + QString::number(cycle.value(QLatin1String(q.key)), 'f', decimalsOf(q)));
    }
    // The energy baseline, four decimals.
    expect(T("Energy baseline (kWh)", "电能基数 (kWh)"));
    const MeasurementMap energy = energyValues();
    for (const MeasuredQuantity &q : energyQuantities())
        expect(T(q.englishLabel, q.label) +
               QString::number(energy.value(QLatin1String(q.key)), 'f', 4));

    // The wiring verdict: every finding as the check words it, with its figures.
    expect(T("Wiring verdict", "接线判断"));
    expect(T("Load range (PF)", "负载范围（功率因数）") + QStringLiteral("0.8lag:0.95lead"));
    expect(T("Phasor diagram", "相量图"));
    // The six phasor labels only need to appear somewhere on the page.
    for (const char *label : {"UA", "UB", "UC", "IA", "IB", "IC"})
        expect(QLatin1String(label));
    const QList<CheckFinding> findings = report.pages.at(0).findings;
    // One finding per wiring check id.
    QCOMPARE(findings.size(), wiringCheckIds().size());
    for (const CheckFinding &f : findings) {
        QString figures;
        for (const CheckFigure &figure : f.figures)
            figures += figure.name + QLatin1Char('=') +
                       QString::number(figure.value, 'f', figure.decimals);
        // A finding's row: id, severity, text, then each figure as name=value with that figure's
        // decimals, all adjacent once squeezed.
        expect(f.id + severityText(f.severity) + checkText(f) + figures);
    }

    // How the reads went.
    expect(T("Link statistics", "通信统计"));
    // The header cells, then the values row: 57 requests, 53 answers, 1 timeout, 1 garbled,
    // "0x02×2" and 18.4 ms.
    expect(T("Requests", "请求") + T("Answers", "应答") + T("Timeouts", "超时") +
           T("Garbled", "乱码应答") + T("Exceptions (by code)", "异常（按代码）") +
           T("Median round trip (ms)", "往返时间中位数 (ms)") +
           QStringLiteral("57 53 1 1 0x02×2 18.4"));
    // The footer of each page.
    expect(T("page 1 of ", "第 1 页，共 "));
}

void CommissioningReportTest::silentMeterPage_data()
{
    // The same English and Chinese rows.
    pageHoldsEveryValue_data();
}

void CommissioningReportTest::silentMeterPage()
{
    QFETCH(bool, english);
    LanguageState::instance().setEnglish(english);
    const auto T = [english](const char *en, const char *zh) {
        return QString::fromUtf8(english ? en : zh);
    };
    // Index 1 writes the silent meter's page to memory instead of a file.
    const QByteArray pdf = meterReportPdf(filledReport(), 1);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("silent.pdf"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(pdf) == pdf.size());
    file.close();
    const QString raw = pdfText(path);
    const QString text = squeezed(raw);
    for (const QString &wanted :
         {T("Line", "线路") + QStringLiteral("tcp://10.0.0.9:502"),
          T("Address", "地址") + QStringLiteral("12"), T("the meter did not answer", "仪表未应答"),
          T("Current Ratio", "电流倍率") + QStringLiteral("40-") + T("not read", "未读取"),
          T("Software", "软件版本") + QStringLiteral("V2.02-") + T("not read", "未读取"),
          QStringLiteral("4 0 4 0 0 -")})
        QVERIFY2(text.contains(squeezed(wanted)),
                 qPrintable(QStringLiteral("missing \"%1\" in:\n%2").arg(wanted, raw)));
    // Nothing was measured: no value and no finding is made up.
    QVERIFY2(!text.contains(squeezed(T("Energy baseline (kWh)", "电能基数 (kWh)")) +
                            T("Import Active Energy", "正向有功电能")),
             qPrintable(raw));
    // No wiring check id at all: the silent meter got no verdict.
    for (const QString &id : wiringCheckIds())
        QVERIFY2(!text.contains(id), qPrintable(id));
}

void CommissioningReportTest::longFindingsGoOnAnotherPage()
{
    LanguageState::instance().setEnglish(true);
    CommissioningReport report = filledReport();
    // Far more findings than a page holds: the table goes on, its header
    // repeated, and the footer counts the pages.
    MeterReportPage &page = report.pages[0];
    const QList<CheckFinding> findings = page.findings;
    // Six more copies appended, so each finding appears seven times.
    for (int i = 0; i < 6; ++i)
        page.findings += findings;
    const QByteArray pdf = meterReportPdf(report, 0);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("long.pdf"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(pdf) == pdf.size());
    file.close();
    const QString info = runTool(QStringLiteral("pdfinfo"), {path});
    const QRegularExpressionMatch pages =
        QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
    QVERIFY2(pages.hasMatch(), qPrintable(info));
    const int count = pages.captured(1).toInt();
    // Seven times the findings must spill over onto at least a third page.
    QVERIFY2(count >= 3, qPrintable(info));
    const QString text = squeezed(pdfText(path));
    // The squeezed table header; finding it twice means the header was repeated on a following
    // page.
    QVERIFY2(text.count(QStringLiteral("CheckResultFinding")) >= 2, qPrintable(text));
    for (int n = 1; n <= count; ++n)
        QVERIFY2(text.contains(QStringLiteral("page%1of%2").arg(n).arg(count)), qPrintable(text));
    // Every finding is there, each as often as it was given.
    for (const CheckFinding &f : findings)
        QCOMPARE(text.count(squeezed(f.id + severityText(f.severity) + checkText(f))), 7);
}

void CommissioningReportTest::workbookReadsBack()
{
    if (!QFile::exists(kPython))
        QSKIP("/usr/bin/python3 is missing: install python3 and python3-openpyxl");
    LanguageState::instance().setEnglish(true);
    const CommissioningReport report = filledReport();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("site.xlsx"));
    QVERIFY(writeCommissioningWorkbook(path, report));

    // Nine identity columns, a wanted/held pair per settings row, the verdict, then one kWh column
    // per energy quantity.
    QJsonArray headers = {"Site",  "Line",     "Address",  "Name",    "Location",
                          "Model", "Software", "Hardware", "Protocol"};
    for (const SettingRow &row : settingRows(true))
        headers << QStringLiteral("%1 (wanted)").arg(QLatin1String(row.english))
                << QStringLiteral("%1 (held)").arg(QLatin1String(row.english));
    headers << "Wiring verdict";
    for (const MeasuredQuantity &q : energyQuantities())
        headers << QStringLiteral("%1 (kWh)").arg(QLatin1String(q.englishLabel));
    // The first five columns are 18, 8 or 18 wide; every other column is 14.
    QJsonArray widths = {18, 18, 8, 18, 18};
    while (widths.size() < headers.size())
        widths << 14;

    // Numbers are numbers; the alarm parameter is its number, as the site
    // file writes it.
    QJsonArray first = {"Harbour Works / Board 2",
                        "/dev/ttyUSB0",
                        3,
                        "Feeder K7",
                        "Panel 4, left bay",
                        "TM8215C",
                        "V2.01",
                        "HW-C3",
                        "C2.02",
                        40,
                        40,
                        1,
                        2,
                        5,
                        5,
                        253.6,
                        253.6,
                        207.1,
                        207.1,
                        7,
                        5,
                        "true",
                        "true",
                        "false",
                        "false",
                        "start",
                        "-",
                        "TM8215C",
                        "TM8215C",
                        "V2.02",
                        "V2.01"};
    // The verdict cell is the worst severity among the findings, written as its keyword.
    CheckSeverity worst = CheckSeverity::Ok;
    for (const CheckFinding &f : report.pages.at(0).findings)
        worst = qMax(worst, f.severity);
    first << severityKeyword(worst);
    for (const MeasuredQuantity &q : energyQuantities())
        first << QString::number(energyValues().value(QLatin1String(q.key)), 'f', 4).toDouble();
    // Silent meter row: identity and location empty, and "-" for every held setting.
    QJsonArray second = {"Harbour Works / Board 2",
                         "tcp://10.0.0.9:502",
                         12,
                         "Spare",
                         "",
                         "",
                         "",
                         "",
                         "",
                         40,
                         "-",
                         1,
                         "-",
                         5,
                         "-",
                         253.6,
                         "-",
                         207.1,
                         "-",
                         7,
                         "-",
                         "true",
                         "-",
                         "false",
                         "-",
                         "start",
                         "-",
                         "TM8215C",
                         "-",
                         "V2.02",
                         "-",
                         "the meter did not answer"};
    // Nine empty energy cells, one per energy column.
    for (int i = 0; i < 9; ++i)
        second << "";
    // The workbook's zip members, sheet name, headers, widths and rows. rowCount 3 is the header
    // plus two meters. "AO" is column 41: 9 identity + 22 setting + 1 verdict + 9 energy.
    const QJsonObject expected{
        {"members", QJsonArray{"xl/workbook.xml", "xl/_rels/workbook.xml.rels",
                               "xl/worksheets/sheet1.xml", "[Content_Types].xml", "_rels/.rels"}},
        {"sheet", QStringLiteral("电能数据")},
        {"headers", headers},
        {"widths", widths},
        {"rows", QJsonArray{first, second}},
        {"rowCount", 3},
        {"lastColumn", "AO"},
    };
    const QString expectedPath = dir.filePath(QStringLiteral("expected.json"));
    QFile file(expectedPath);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(expected).toJson());
    file.close();

    QProcess checker;
    // CHECK_XLSX_SCRIPT is a path defined at build time; the script compares the workbook with
    // expected.json.
    checker.start(kPython, {QStringLiteral(CHECK_XLSX_SCRIPT), path, expectedPath});
    QVERIFY(checker.waitForFinished(60000));
    const QByteArray output = checker.readAll();
    // Exit code 77 from the checker is taken to mean openpyxl could not be loaded.
    if (checker.exitCode() == 77)
        QSKIP("openpyxl is missing for /usr/bin/python3 (install python3-openpyxl)");
    QVERIFY2(checker.exitCode() == 0, output.constData());
}

void CommissioningReportTest::fileNames_data()
{
    QTest::addColumn<QString>("site");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QList<int>>("addresses");
    QTest::addColumn<QStringList>("names");

    // Characters such as space, slash, colon and plus become single underscores. A device path
    // keeps only its last part, while a URL keeps its host and port.
    QTest::newRow("device paths and a gateway")
        << "Harbour Works / Board 2"
        << QStringList{"/dev/ttyUSB0", "COM3", "tcp://10.0.0.9:502", "rtu+tcp://gw.local:4001"}
        << QList<int>{3, 4, 12, 1}
        << QStringList{"Harbour_Works_Board_2-ttyUSB0-3", "Harbour_Works_Board_2-COM3-4",
                       "Harbour_Works_Board_2-tcp_10.0.0.9_502-12",
                       "Harbour_Works_Board_2-rtu_tcp_gw.local_4001-1"};
    // Identical names get "-2", then "-3"; the third name clashes with the others even though only
    // the case differs.
    QTest::newRow("two lines that read alike")
        << "board" << QStringList{"/dev/serial/a/ttyUSB0", "/dev/serial/b/ttyUSB0", "ttyusb0"}
        << QList<int>{1, 1, 1}
        << QStringList{"board-ttyUSB0-1", "board-ttyUSB0-1-2", "board-ttyusb0-1-3"};
    // Under pts or any other parent, the parent is kept: "pts_4", "sims_3".
    QTest::newRow("a pseudo-terminal")
        << "bench" << QStringList{"/dev/pts/4", "sims/3"} << QList<int>{2, 5}
        << QStringList{"bench-pts_4-2", "bench-sims_3-5"};
    // "CON" survives inside a longer name, ".." becomes "_", and a Windows path keeps only "COM1".
    QTest::newRow("Chinese, reserved and empty names")
        << "一号配电室 (东)" << QStringList{"CON", "..", "C:\\ports\\COM1"} << QList<int>{7, 8, 9}
        << QStringList{"一号配电室_东-CON-7", "一号配电室_东-_-8", "一号配电室_东-COM1-9"};
    // Leading and trailing dots are dropped, so the name does not start with a dot.
    QTest::newRow("a hidden site")
        << ".hidden.." << QStringList{"ttyS0"} << QList<int>{1} << QStringList{"hidden-ttyS0-1"};
}

void CommissioningReportTest::fileNames()
{
    QFETCH(QString, site);
    QFETCH(QStringList, lines);
    QFETCH(QList<int>, addresses);
    QFETCH(QStringList, names);
    CommissioningReport report;
    report.site = site;
    for (int i = 0; i < lines.size(); ++i) {
        MeterReportPage page;
        page.line = lines.at(i);
        page.address = addresses.at(i);
        report.pages << page;
    }
    QCOMPARE(reportPageFileNames(report), names);
    // An empty name gives "_", never an empty file name.
    QCOMPARE(fileNamePart(QString()), QStringLiteral("_"));
    // A workbook named as a device would open the device on Windows.
    report.site = QStringLiteral("nul");
    // Reserved device names get a trailing underscore whatever their case; "Console" is not one,
    // so it stays as it is.
    QCOMPARE(reportWorkbookFileName(report), QStringLiteral("nul_"));
    report.site = QStringLiteral("Com7");
    QCOMPARE(reportWorkbookFileName(report), QStringLiteral("Com7_"));
    report.site = QStringLiteral("Console");
    QCOMPARE(reportWorkbookFileName(report), QStringLiteral("Console"));
}

void CommissioningReportTest::writesEveryFile()
{
    LanguageState::instance().setEnglish(true);
    const CommissioningReport report = filledReport();
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("reports/march"));
    QStringList written;
    QString error;
    // The nested folder does not exist yet and must be created by the writer.
    QVERIFY2(writeCommissioningReport(out, report, written, error), qPrintable(error));
    const QStringList expected = {"Harbour_Works_Board_2-ttyUSB0-3.pdf",
                                  "Harbour_Works_Board_2-tcp_10.0.0.9_502-12.pdf",
                                  "Harbour_Works_Board_2.xlsx"};
    QStringList names;
    for (const QString &path : written)
        names << QFileInfo(path).fileName();
    // Returned in report order: the pages first, then the workbook.
    QCOMPARE(names, expected);
    // Sorted by name, "-tc" comes before "-tt", and "-" (0x2D) before "." (0x2E), so the workbook
    // comes last. Exactly three files are there.
    QCOMPARE(QDir(out).entryList(QDir::Files, QDir::Name),
             QStringList({expected.at(1), expected.at(0), expected.at(2)}));
    // The first two written paths are the PDFs.
    for (const QString &path : written.mid(0, 2))
        QVERIFY2(pdfText(path).contains(QStringLiteral("Commissioning report")), qPrintable(path));

    // A folder that cannot be made: one line naming it, nothing written.
    const QString blocked = dir.filePath(QStringLiteral("file"));
    QFile plain(blocked);
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    written.clear();
    // A folder below a regular file cannot be made, so the call fails.
    QVERIFY(!writeCommissioningReport(blocked + QStringLiteral("/sub"), report, written, error));
    QVERIFY2(error.contains(QStringLiteral("cannot write")), qPrintable(error));
    QVERIFY(written.isEmpty());
}

QTEST_MAIN(CommissioningReportTest)
#include "tst_commissioningreport.moc"
