// The wiring check window against simulated sites: which meter and which
// cycle its verdict is about, what it shows of each finding, and its phasor
// diagram, on the screen and in the saved report.
#include "contextmenu.h"
#include "export/phasordiagram.h"
#include "pollingtestsupport.h"
#include "texts/languagestate.h"
#include "ui/tools/phasorwidget.h"
#include "ui/tools/wiringcheckcells.h"
#include "ui/tools/wiringcheckwindow.h"
#include "ui/windowsettings.h"

#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QStyle>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

using namespace pollingtest;

Q_DECLARE_METATYPE(WiringCheckWindow::State)

namespace {

const char *const ReversedB = "u=230 i=5 phi=20 fault=reversed-ct:B";

WiringCheckWindow *openWiringCheck(WindowFixture &f)
{
    QTextEdit *view = f.ui()->textEditRegularData;
    contextmenu::open(view->viewport(), view->rect().center(), translateText("接线检查…"));
    return contextmenu::topLevel<WiringCheckWindow>();
}

// The window, with a cycle read after it opened judged.
WiringCheckWindow *openJudged(WindowFixture &f)
{
    WiringCheckWindow *check = openWiringCheck(f);
    if (!check)
        return nullptr;
    const QDateTime before = check->report().time;
    f.ui()->readDataButton->click();
    if (!QTest::qWaitFor([&] { return check->report().time != before; }, 10000) || !f.waitIdle())
        return nullptr;
    return check;
}

QLabel *summaryOf(WiringCheckWindow *check)
{
    return check->findChild<QLabel *>();
}

QPushButton *buttonNamed(QWidget *window, const QString &text)
{
    for (QPushButton *button : window->findChildren<QPushButton *>())
        if (button->text() == text)
            return button;
    return nullptr;
}

// Switches the display language through the main window, as the operator does.
void setEnglish(WindowFixture &f, bool english)
{
    f.ui()->comboBoxLanguage->setCurrentIndex(english ? 1 : 0);
}

// Disconnects, selects the address and presses Connect without waiting for
// the meter.
void connectTo(WindowFixture &f, int address)
{
    f.ui()->disconnectButton->click();
    f.ui()->comboReadAddress->setCurrentIndex(f.ui()->comboReadAddress->findData(address));
    f.ui()->connectButton->click();
}

// A cycle of three phases at 230 V and 5 A, each with its active and
// reactive power.
MeasurementMap sample(const double (&active)[3], const double (&reactive)[3])
{
    MeasurementMap cycle;
    const char *const phases[3] = {"A", "B", "C"};
    for (int k = 0; k < 3; ++k) {
        const QString phase = QLatin1String(phases[k]);
        cycle.insert(QStringLiteral("Phase %1 Voltage").arg(phase), 230.0);
        cycle.insert(QStringLiteral("Phase %1 Current").arg(phase), 5.0);
        cycle.insert(QStringLiteral("Phase %1 Active Power").arg(phase), active[k]);
        cycle.insert(QStringLiteral("Phase %1 Reactive Power").arg(phase), reactive[k]);
    }
    return cycle;
}

CheckFigure angleFigure(const char *phase, double degrees)
{
    return {QStringLiteral("phase_%1_angle_deg").arg(QLatin1String(phase)), degrees, 1};
}

// The screen angle of a line, counter-clockwise from three o'clock.
double screenAngle(const QLineF &line)
{
    return std::atan2(-(line.p2().y() - line.p1().y()), line.p2().x() - line.p1().x()) * 180.0 /
           M_PI;
}

double angleBetween(double a, double b)
{
    const double d = std::fmod(std::abs(a - b), 360.0);
    return std::min(d, 360.0 - d);
}

// Pixels of exactly this colour above the given share of the image's height.
int pixelsOf(const QImage &image, const QColor &colour, double share)
{
    int count = 0;
    for (int y = 0; y < int(image.height() * share); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += QColor(image.pixel(x, y)).rgb() == colour.rgb();
    return count;
}

} // namespace

class TestWiringWindow : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        QSettings(SettingsOrganization, SettingsApplication).clear();
        LanguageState::instance().setEnglish(false);
    }
    void cleanup() { LanguageState::instance().setEnglish(false); }
    void judgesTheLatestReadWhenOpened();
    void verdictFollowsMeterAddress();
    void noAnswerOnlyForItsOwnChain_data();
    void noAnswerOnlyForItsOwnChain();
    void loadRangeProblemFollowsLanguage();
    void checkNamesInInterfaceLanguage_data();
    void checkNamesInInterfaceLanguage();
    void figuresWithUnits_data();
    void figuresWithUnits();
    void findingsReadWhole();
    void phasorAngles_data();
    void phasorAngles();
    void currentsColouredByVerdict();
    void diagramFollowsCyclesAndIsSaved();
};

void TestWiringWindow::judgesTheLatestReadWhenOpened()
{
    // Connecting reads everything by itself: the window opened after it
    // judges that read without waiting for another.
    WindowFixture f({"--electrical", ReversedB});
    QVERIFY2(f.connectMeter(1), qPrintable(f.sim.lastError()));
    WiringCheckWindow *check = openWiringCheck(f);
    QVERIFY(check);
    QCOMPARE(check->state(), WiringCheckWindow::State::Judged);
    QCOMPARE(check->report().address, 1);
    QCOMPARE(check->report().findings.size(), wiringCheckIds().size());
    const int reversed = wiringCheckIds().indexOf(QStringLiteral("ct_reversed"));
    QCOMPARE(check->report().findings.at(reversed).severity, CheckSeverity::Fault);
    QVERIFY2(summaryOf(check)->text().startsWith(QStringLiteral("地址 1 的接线判断")),
             qPrintable(summaryOf(check)->text()));
}

void TestWiringWindow::verdictFollowsMeterAddress()
{
    // Only meter 1 is on the line. Connected to address 2, the window judges
    // nothing of meter 1 under the new address's title.
    WindowFixture f({"--electrical", ReversedB});
    QVERIFY2(f.connectMeter(1), qPrintable(f.sim.lastError()));
    WiringCheckWindow *check = openWiringCheck(f);
    QVERIFY(check);
    auto *table = check->findChild<QTableWidget *>();
    f.ui()->readDataButton->click();
    QTRY_COMPARE_WITH_TIMEOUT(check->state(), WiringCheckWindow::State::Judged, 10000);
    QVERIFY(f.waitIdle());
    QCOMPARE(check->windowTitle(), QStringLiteral("接线检查 - 地址 1"));
    QVERIFY(summaryOf(check)->text().contains(QStringLiteral("地址 1")));

    f.client()->setResponseTimeout(300);
    connectTo(f, 2);
    QVERIFY(f.client()->isConnected());
    QCOMPARE(check->windowTitle(), QStringLiteral("接线检查 - 地址 2"));
    QCOMPARE(check->state(), WiringCheckWindow::State::NotJudged);
    QVERIFY(check->report().findings.isEmpty());
    QCOMPARE(table->rowCount(), 0);
    QCOMPARE(summaryOf(check)->text(), QStringLiteral("尚未判断"));
    QVERIFY(!check->findChild<PhasorDiagram *>()->picture().valid);
    // Its own chain, when it goes unanswered, says so, still with nothing
    // of the other meter.
    QTRY_COMPARE_WITH_TIMEOUT(check->state(), WiringCheckWindow::State::NoAnswer, 10000);
    QVERIFY(check->report().findings.isEmpty());
    QCOMPARE(table->rowCount(), 0);
    QVERIFY(f.waitIdle());

    // Back at address 1, its verdict starts again from its next read.
    f.client()->setResponseTimeout(0);
    connectTo(f, 1);
    QCOMPARE(check->windowTitle(), QStringLiteral("接线检查 - 地址 1"));
    QCOMPARE(check->state(), WiringCheckWindow::State::NotJudged);
    QTRY_COMPARE_WITH_TIMEOUT(check->state(), WiringCheckWindow::State::Judged, 10000);
    QCOMPARE(check->report().address, 1);
    QCOMPARE(table->rowCount(), wiringCheckIds().size());
    QVERIFY(f.waitIdle());

    // Connecting again may reach another meter under the same address (on
    // another line): its verdict too waits for its own read.
    connectTo(f, 1);
    QCOMPARE(check->state(), WiringCheckWindow::State::NotJudged);
    QCOMPARE(table->rowCount(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(check->state(), WiringCheckWindow::State::Judged, 10000);
}

void TestWiringWindow::noAnswerOnlyForItsOwnChain_data()
{
    QTest::addColumn<QString>("fault");  // the simulator's command
    QTest::addColumn<QString>("button"); // the main window's
    QTest::addColumn<WiringCheckWindow::State>("state");
    QTest::newRow("energy block after a whole chain")
        << "silent-register 0x0600"
        << "readAllButton" << WiringCheckWindow::State::Judged;
    QTest::newRow("ratio read") << "silent-register 0x0923"
                                << "readRatioButton" << WiringCheckWindow::State::Judged;
    QTest::newRow("regular block") << "silent-register 0x0100"
                                   << "readDataButton" << WiringCheckWindow::State::NoAnswer;
    QTest::newRow("power factors") << "silent-register 0x0180"
                                   << "readAllButton" << WiringCheckWindow::State::NoAnswer;
    QTest::newRow("frequency") << "silent-register 0x01B0"
                               << "readDataButton" << WiringCheckWindow::State::NoAnswer;
}

void TestWiringWindow::noAnswerOnlyForItsOwnChain()
{
    QFETCH(QString, fault);
    QFETCH(QString, button);
    QFETCH(WiringCheckWindow::State, state);
    WindowFixture f({"--electrical", "u=230 i=5 phi=20"});
    QVERIFY2(f.connectMeter(1), qPrintable(f.sim.lastError()));
    WiringCheckWindow *check = openWiringCheck(f);
    QVERIFY(check);
    f.ui()->readDataButton->click();
    QTRY_COMPARE_WITH_TIMEOUT(check->state(), WiringCheckWindow::State::Judged, 10000);
    QVERIFY(f.waitIdle());

    QVERIFY(f.sim.command(fault));
    f.client()->setResponseTimeout(300);
    f.dialogs.clear();
    auto *press = f.window.findChild<QPushButton *>(button);
    QVERIFY(press);
    press->click();
    // The timeout is told in a box, which the window's failure handling
    // shows for every request that timed out.
    QVERIFY(f.dialogs.waitForDialogs(1));
    QVERIFY(f.waitIdle());
    QCOMPARE(check->state(), state);
    QCOMPARE(summaryOf(check)->text().contains(QStringLiteral("仪表未应答")),
             state == WiringCheckWindow::State::NoAnswer);
}

void TestWiringWindow::loadRangeProblemFollowsLanguage()
{
    WindowFixture f;
    WiringCheckWindow *check = openWiringCheck(f);
    QVERIFY(check);
    auto *loadRange = check->findChild<QLineEdit *>();
    loadRange->setText(QStringLiteral("0.8lag"));
    emit loadRange->editingFinished();
    QLabel *problem = nullptr;
    for (QLabel *label : check->findChildren<QLabel *>())
        if (label->text().startsWith(QStringLiteral("负载功率因数范围“0.8lag”无效")))
            problem = label;
    QVERIFY(problem);
    setEnglish(f, true);
    QVERIFY2(problem->text().startsWith(QStringLiteral("invalid load power factor range '0.8lag'")),
             qPrintable(problem->text()));
    setEnglish(f, false);
    QVERIFY(problem->text().startsWith(QStringLiteral("负载功率因数范围“0.8lag”无效")));
    // A range that is taken clears it, in either language.
    loadRange->setText(QStringLiteral("0.7lag:1"));
    emit loadRange->editingFinished();
    QCOMPARE(problem->text(), QString());
    setEnglish(f, true);
    QCOMPARE(problem->text(), QString());
}

void TestWiringWindow::checkNamesInInterfaceLanguage_data()
{
    QTest::addColumn<bool>("english");
    QTest::addColumn<QStringList>("names"); // in the order of wiringCheckIds
    QTest::newRow("Chinese") << false
                             << QStringList{"电压缺相",       "电压不平衡",     "电压接反",
                                            "电流缺相",       "电流不平衡",     "电流互感器反向",
                                            "各相功率均为负", "电流互感器错相", "仪表数据一致性",
                                            "电网频率"};
    QTest::newRow("English") << true << QStringList{"voltage missing",    "voltage unbalance",
                                                    "voltage reversed",   "current missing",
                                                    "current unbalance",  "CT reversed",
                                                    "all power negative", "CT on wrong phase",
                                                    "meter consistency",  "mains frequency"};
}

void TestWiringWindow::checkNamesInInterfaceLanguage()
{
    // The check column names each check in the interface language; the copied
    // report keeps the ids that scripts read.
    QFETCH(bool, english);
    QFETCH(QStringList, names);
    QCOMPARE(names.size(), wiringCheckIds().size());
    WindowFixture f({"--electrical", ReversedB});
    QVERIFY2(f.connectMeter(1), qPrintable(f.sim.lastError()));
    WiringCheckWindow *check = openJudged(f);
    QVERIFY(check);
    setEnglish(f, english);
    auto *table = check->findChild<QTableWidget *>();
    QCOMPARE(table->rowCount(), names.size());
    for (int row = 0; row < table->rowCount(); ++row) {
        QCOMPARE(check->report().findings.at(row).id, wiringCheckIds().at(row));
        QCOMPARE(table->item(row, 1)->text(), names.at(row));
        QCOMPARE(checkName(wiringCheckIds().at(row)), names.at(row));
    }
    QCOMPARE(table->horizontalHeaderItem(1)->text(),
             english ? QStringLiteral("Check") : QStringLiteral("检查项"));
    buttonNamed(check, translateText("复制报告"))->click();
    const QString copied = QApplication::clipboard()->text();
    for (const QString &id : wiringCheckIds())
        QVERIFY2(copied.contains(id), qPrintable(id));
}

void TestWiringWindow::figuresWithUnits_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("chinese");
    QTest::addColumn<QString>("english");
    const auto row = [](const char *tag, const char *name, double value, int decimals,
                        const char *chinese, const char *english) {
        QTest::newRow(tag) << QString::fromLatin1(name) << value << decimals
                           << QString::fromUtf8(chinese) << QString::fromUtf8(english);
    };
    row("angle", "phase_a_angle_deg", 25.8, 1, "θA 25.8°", "θA 25.8°");
    row("current", "phase_a_current", 5, 3, "IA 5.000 A", "IA 5.000 A");
    row("line voltage", "ab_line_voltage", 398.4, 1, "UAB 398.4 V", "UAB 398.4 V");
    row("total power", "total_active_power", 3241.6, 1, "ΣP 3241.6 W", "ΣP 3241.6 W");
    row("reactive", "phase_c_reactive_power", -393.3, 1, "QC -393.3 var", "QC -393.3 var");
    row("power factor", "phase_b_power_factor", 0.94, 3, "PFB 0.940", "PFB 0.940");
    row("frequency", "frequency", 50, 2, "f 50.00 Hz", "f 50.00 Hz");
    row("phase sum", "phase_sum_reactive_power", 12, 1, "QA+QB+QC 12.0 var", "QA+QB+QC 12.0 var");
    row("product", "phase_c_voltage_times_current", 1150, 1, "UC×IC 1150.0 VA", "UC×IC 1150.0 VA");
    row("unbalance", "voltage_unbalance_pct", 0.5, 2, "电压不平衡度 0.50 %",
        "voltage unbalance 0.50 %");
    row("limit", "unloaded_below_a", 2, 3, "空载限值 2.000 A", "unloaded below 2.000 A");
    row("load range", "load_angle_min_deg", -18.19, 2, "负载角下限 -18.19°",
        "load angle from -18.19°");
    row("ratio", "bc_line_to_phase_ratio", 1.732, 3, "BC 线电压与相电压之比 1.732",
        "BC line-to-phase ratio 1.732");
    row("unknown, by its suffix", "spare_angle_deg", 3.5, 1, "spare_angle_deg 3.5°",
        "spare_angle_deg 3.5°");
}

void TestWiringWindow::figuresWithUnits()
{
    QFETCH(QString, name);
    QFETCH(double, value);
    QFETCH(int, decimals);
    QFETCH(QString, chinese);
    QFETCH(QString, english);
    const CheckFigure figure{name, value, decimals};
    // A line may break inside a label of words, never between the number and
    // its unit, nor after a symbol: those are joined by no-break spaces.
    const auto shown = [&figure] {
        const QString text = figureText(figure);
        if (!text.section(QLatin1Char(' '), -1)
                 .contains(QString::number(figure.value, 'f', figure.decimals)))
            return QStringLiteral("breaks before its number: ") + text;
        return QString(text).replace(QChar::Nbsp, QLatin1Char(' '));
    };
    QCOMPARE(shown(), chinese);
    LanguageState::instance().setEnglish(true);
    QCOMPARE(shown(), english);
}

void TestWiringWindow::findingsReadWhole()
{
    // However narrow the window, each finding and its values wrap inside
    // their cells: nothing is cut off and nothing needs scrolling sideways.
    // (In English, whose texts are the longer.)
    WindowFixture f({"--electrical", ReversedB});
    QVERIFY2(f.connectMeter(1), qPrintable(f.sim.lastError()));
    WiringCheckWindow *check = openJudged(f);
    QVERIFY(check);
    setEnglish(f, true);
    check->resize(600, 700);
    auto *table = check->findChild<QTableWidget *>();
    check->show();
    // No narrower than it lets itself be.
    QTRY_COMPARE(check->height(), 700);
    QCOMPARE(check->width(), check->minimumWidth());
    QApplication::processEvents();
    QHeaderView *header = table->horizontalHeader();
    QVERIFY2(header->length() <= table->viewport()->width(),
             qPrintable(
                 QStringLiteral("%1 > %2").arg(header->length()).arg(table->viewport()->width())));
    const int margin =
        table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1;
    const QFontMetrics metrics(table->font());
    bool wrapped = false;
    for (int row = 0; row < table->rowCount(); ++row)
        for (int column : {2, 3}) {
            const QString text = table->item(row, column)->text();
            const QRect needed =
                metrics.boundingRect(QRect(0, 0, table->columnWidth(column) - 2 * margin, 100000),
                                     Qt::TextWordWrap, text);
            QVERIFY2(needed.width() <= table->columnWidth(column) - 2 * margin,
                     qPrintable(QStringLiteral("row %1 column %2 is %3 px wide: %4")
                                    .arg(row)
                                    .arg(column)
                                    .arg(needed.width())
                                    .arg(text)));
            QVERIFY2(needed.height() <= table->rowHeight(row),
                     qPrintable(QStringLiteral("row %1 column %2 needs %3 px, has %4: %5")
                                    .arg(row)
                                    .arg(column)
                                    .arg(needed.height())
                                    .arg(table->rowHeight(row))
                                    .arg(text)));
            wrapped = wrapped || needed.height() > metrics.height() * 1.5;
        }
    // The sample has texts long enough to wrap at this width.
    QVERIFY(wrapped);
    // The values are quantities, not key=value pairs.
    const int wrongPhase = wiringCheckIds().indexOf(QStringLiteral("ct_wrong_phase"));
    const QString values = table->item(wrongPhase, 3)->text();
    // A symbol stays with its value.
    QVERIFY2(values.contains(QStringLiteral("θB\u00a0")), qPrintable(values));
    const CheckFinding &finding = check->report().findings.at(wrongPhase);
    for (const CheckFigure &figure : finding.figures)
        QVERIFY2(values.contains(figureText(figure)), qPrintable(figureText(figure)));
    QVERIFY2(!values.contains(QLatin1Char('=')) && !values.contains(QLatin1Char('_')),
             qPrintable(values));
}

void TestWiringWindow::phasorAngles_data()
{
    // The active and reactive power of each phase, and where each current
    // must point: its voltage's angle (A 0, B -120, C 120) less atan2(Q, P).
    QTest::addColumn<QVector<double>>("active");
    QTest::addColumn<QVector<double>>("reactive");
    QTest::addColumn<QVector<double>>("currentAngles");
    QTest::newRow("unity power factor")
        << QVector<double>{1150, 1150, 1150} << QVector<double>{0, 0, 0}
        << QVector<double>{0, -120, 120};
    QTest::newRow("B's CT reversed at unity")
        << QVector<double>{1150, -1150, 1150} << QVector<double>{0, 0, 0}
        << QVector<double>{0, 60, 120};
    QTest::newRow("lagging 30 degrees")
        << QVector<double>{995.9, 995.9, 995.9} << QVector<double>{575, 575, 575}
        << QVector<double>{-30, -150, 90};
    QTest::newRow("B's CT reversed, lagging 20 degrees")
        << QVector<double>{1080.7, -1080.7, 1080.7} << QVector<double>{393.3, -393.3, 393.3}
        << QVector<double>{-20, 40, 100};
    QTest::newRow("leading 18 degrees")
        << QVector<double>{1093.8, 1093.8, 1093.8} << QVector<double>{-355.4, -355.4, -355.4}
        << QVector<double>{18, -102, 138};
}

void TestWiringWindow::phasorAngles()
{
    QFETCH(QVector<double>, active);
    QFETCH(QVector<double>, reactive);
    QFETCH(QVector<double>, currentAngles);
    const double p[3] = {active[0], active[1], active[2]};
    const double q[3] = {reactive[0], reactive[1], reactive[2]};
    const MeasurementMap cycle = sample(p, q);
    const CheckThresholds thresholds;
    const PhasorPicture picture =
        phasorPicture(cycle, checkWiring(cycle, {1, 1}, thresholds), thresholds);
    QVERIFY(picture.valid);
    const double voltageAngles[3] = {0, -120, 120};
    for (int k = 0; k < 3; ++k) {
        QVERIFY(picture.phases[k].hasCurrentAngle);
        QCOMPARE(picture.phases[k].voltageAngleDeg, voltageAngles[k]);
        QVERIFY2(angleBetween(picture.phases[k].currentAngleDeg, currentAngles[k]) < 0.1,
                 qPrintable(QString::number(picture.phases[k].currentAngleDeg)));
    }

    // Drawn: the voltages first, then the currents, each from the centre
    // at its angle; the load range behind each voltage.
    const PhasorLayout layout = phasorLayout(picture, QRectF(0, 0, 400, 400));
    QCOMPARE(layout.arrows.size(), 6);
    for (int k = 0; k < 3; ++k) {
        const PhasorArrow &voltage = layout.arrows.at(k);
        const PhasorArrow &current = layout.arrows.at(3 + k);
        QVERIFY(voltage.voltage && !current.voltage);
        QCOMPARE(voltage.line.p1(), layout.centre);
        QVERIFY(angleBetween(screenAngle(voltage.line), voltageAngles[k]) < 0.1);
        QVERIFY2(angleBetween(screenAngle(current.line), currentAngles[k]) < 0.1,
                 qPrintable(QString::number(screenAngle(current.line))));
        // Equal currents, equal voltages: the currents inside the voltages.
        QVERIFY(current.line.length() < voltage.line.length());
        const PhasorSector &sector = layout.sectors.at(k);
        QCOMPARE(sector.startDeg, voltageAngles[k] - thresholds.loadAngleMaxDeg);
        QCOMPARE(sector.spanDeg, thresholds.loadAngleMaxDeg - thresholds.loadAngleMinDeg);
    }
    QCOMPARE(layout.arrows.at(4).label, QStringLiteral("IB"));
}

void TestWiringWindow::currentsColouredByVerdict()
{
    const double p[3] = {1150, -1150, 1150};
    const double q[3] = {0, 0, 0};
    const MeasurementMap cycle = sample(p, q);
    const CheckThresholds thresholds;
    // The check's own verdict on a reversed CT: B's current in the fault colour.
    PhasorPicture picture =
        phasorPicture(cycle, checkWiring(cycle, {1, 1}, thresholds), thresholds);
    QCOMPARE(picture.phases[0].verdict, PhasorVerdict::Ok);
    QCOMPARE(picture.phases[1].verdict, PhasorVerdict::Fault);
    QCOMPARE(picture.phases[2].verdict, PhasorVerdict::Ok);

    // Each phase takes the weakest verdict of the CT findings naming it; a
    // phase whose angle was not judged has none, whatever names it.
    CheckFinding reversed;
    reversed.id = QStringLiteral("ct_reversed");
    reversed.severity = CheckSeverity::Fault;
    reversed.subjects = QStringList{QStringLiteral("B")};
    reversed.figures = {angleFigure("a", 0), angleFigure("b", 180)};
    CheckFinding wrongPhase;
    wrongPhase.id = QStringLiteral("ct_wrong_phase");
    wrongPhase.severity = CheckSeverity::Warning;
    wrongPhase.subjects = QStringList{QStringLiteral("B"), QStringLiteral("C")};
    CheckFinding unbalance;
    unbalance.id = QStringLiteral("voltage_unbalance");
    unbalance.severity = CheckSeverity::Warning;
    unbalance.subjects = QStringList{QStringLiteral("A")};
    picture = phasorPicture(cycle, {reversed, wrongPhase, unbalance}, thresholds);
    QCOMPARE(picture.phases[0].verdict, PhasorVerdict::Ok);
    QCOMPARE(picture.phases[1].verdict, PhasorVerdict::Fault);
    QCOMPARE(picture.phases[2].verdict, PhasorVerdict::NotJudged);

    const PhasorLayout layout = phasorLayout(picture, QRectF(0, 0, 300, 300));
    QCOMPARE(layout.arrows.size(), 6);
    QCOMPARE(layout.arrows.at(3).colour, verdictColour(PhasorVerdict::Ok));
    QCOMPARE(layout.arrows.at(4).colour, verdictColour(PhasorVerdict::Fault));
    QCOMPARE(layout.arrows.at(5).colour, verdictColour(PhasorVerdict::NotJudged));
    const QList<QColor> colours = {
        verdictColour(PhasorVerdict::Ok), verdictColour(PhasorVerdict::Warning),
        verdictColour(PhasorVerdict::Fault), verdictColour(PhasorVerdict::NotJudged)};
    for (int i = 0; i < colours.size(); ++i)
        for (int j = i + 1; j < colours.size(); ++j)
            QVERIFY(colours[i] != colours[j]);
}

void TestWiringWindow::diagramFollowsCyclesAndIsSaved()
{
    WindowFixture f({"--electrical", ReversedB});
    QVERIFY2(f.connectMeter(1), qPrintable(f.sim.lastError()));
    WiringCheckWindow *check = openWiringCheck(f);
    QVERIFY(check);
    auto *diagram = check->findChild<PhasorDiagram *>();
    QVERIFY(diagram);
    QVERIFY(diagram->picture().valid);
    QCOMPARE(diagram->picture().phases[1].verdict, PhasorVerdict::Fault);
    QVERIFY(angleBetween(diagram->picture().phases[1].currentAngleDeg, 40) < 0.5);

    QTemporaryDir dir;
    const auto save = [&](const QString &name) {
        f.dialogs.answer(DialogDriver::Accept, dir.filePath(name + QStringLiteral(".json")));
        buttonNamed(check, QStringLiteral("保存报告…"))->click();
        QImage image(dir.filePath(name + QStringLiteral(".png")));
        return image;
    };
    const QImage reversedImage = save(QStringLiteral("reversed"));
    QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("reversed.json"))));
    QVERIFY(!reversedImage.isNull());
    QCOMPARE(reversedImage.size(), QSize(640, 720));

    // The site mended, the next judged cycle redraws it.
    QVERIFY(f.sim.command(QStringLiteral("electrical 1 u=230 i=5 phi=20")));
    const QDateTime before = check->report().time;
    f.ui()->readDataButton->click();
    QTRY_VERIFY_WITH_TIMEOUT(check->report().time != before, 10000);
    QCOMPARE(diagram->picture().phases[1].verdict, PhasorVerdict::Ok);
    QVERIFY(angleBetween(diagram->picture().phases[1].currentAngleDeg, -140) < 0.5);
    const QImage healthyImage = save(QStringLiteral("healthy"));
    QVERIFY(!healthyImage.isNull());

    // B's reversed current points up and to the right, in the upper part of
    // the circle, drawn in the fault colour; the mended site has nothing
    // there in that colour (the legend below it has a patch of each).
    const QColor fault = verdictColour(PhasorVerdict::Fault);
    QVERIFY2(pixelsOf(reversedImage, fault, 0.5) > 100,
             qPrintable(QString::number(pixelsOf(reversedImage, fault, 0.5))));
    QCOMPARE(pixelsOf(healthyImage, fault, 0.5), 0);
    QVERIFY(pixelsOf(healthyImage, verdictColour(PhasorVerdict::Ok), 0.5) > 100);
}

QTEST_MAIN(TestWiringWindow)
#include "tst_wiringwindow.moc"
