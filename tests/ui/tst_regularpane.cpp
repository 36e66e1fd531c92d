// When the window's regular pane renders: once per read chain, when a chain
// stops after its power factors, and, for a pane nobody could see (minimised
// window, hidden pane), when it is shown again. Each time the pane must read
// exactly as a fresh document of the session's values, and never as a chain
// that has not reached its power factors.
#include "dialogdriver.h"
#include "mainwindowtestaccess.h"
#include "pollingtestsupport.h"
#include "staticprofile.h"
#include "texts/languagestate.h"

#include "ui/measurementviews.h"

#include <QTextEdit>
#include <QtTest>

namespace {

// What the client announces for each step of a chain with the static meter
// at address, its values moved by factor.
MeasurementMap block(int address, quint16 from, quint16 to, double factor = 1.0)
{
    MeasurementMap map;
    for (const StaticQuantity &q : staticQuantities(address))
        if (q.reg >= from && q.reg <= to)
            map.insert(QString::fromLatin1(q.key), q.value() * factor);
    return map;
}

// The client is not connected, so the session sends nothing further.
void announceChain(ModbusRtuClient *client, int address, double factor, bool withFrequency = true)
{
    emit client->regularDataParsed(block(address, 0x0100, 0x017F, factor));
    emit client->powerFactorDataParsed(block(address, 0x0180, 0x01AF, factor));
    if (withFrequency)
        emit client->frequencyDataParsed(block(address, 0x01B0, 0x01B1, factor));
}

// Empty when the pane reads as a fresh document of values, format by format.
QString paneProblem(QTextEdit *pane, const MeasurementMap &values)
{
    QTextEdit fresh;
    fresh.setHtml(buildRegularDataHtml(values));
    if (pane->toHtml() == fresh.toHtml())
        return {};
    return QStringLiteral("the pane shows \"%1\", a fresh document \"%2\"")
        .arg(pane->toPlainText().simplified(), fresh.toPlainText().simplified());
}

} // namespace

class TestRegularPane : public QObject
{
    Q_OBJECT

private slots:
    void oneRenderPerChain();
    void chainStoppedAfterPowerFactorsIsShown();
    void unseenPaneCatchesUpWhenShown_data();
    void unseenPaneCatchesUpWhenShown();
    // Against a simulated meter.
    void chainInFlightIsNotShown_data();
    void chainInFlightIsNotShown();
};

void TestRegularPane::oneRenderPerChain()
{
    MainWindow window;
    MainWindowTestAccess access(window);
    QTextEdit *pane = access.ui()->textEditRegularData;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    int renders = 0;
    connect(pane, &QTextEdit::textChanged, this, [&renders] { ++renders; });

    for (int cycle = 0; cycle < 6; ++cycle) {
        renders = 0;
        const int address = 1 + cycle % 3;
        announceChain(access.client(), address, 1.0 + 0.01 * cycle);
        QCOMPARE(renders, 1);
        QVERIFY(access.session()->measurementsComplete());
        const QString problem = paneProblem(pane, access.regularData());
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
    // The same values again change nothing on screen.
    renders = 0;
    announceChain(access.client(), 3, 1.05);
    QCOMPARE(renders, 0);
}

void TestRegularPane::chainStoppedAfterPowerFactorsIsShown()
{
    DialogDriver dialogs;
    MainWindow window;
    MainWindowTestAccess access(window);
    QTextEdit *pane = access.ui()->textEditRegularData;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    announceChain(access.client(), 1, 1.0);

    // The frequency read times out: the pane shows what the chain merged,
    // its frequency at zero, as it did when it showed every merge.
    announceChain(access.client(), 2, 1.0, false);
    QVERIFY(!access.session()->measurementsComplete());
    QVERIFY(paneProblem(pane, block(1, 0x0100, 0x01B1)).isEmpty());
    emit access.client()->requestTimedOut(0x01B0, 2);
    QVERIFY(dialogs.waitForDialogs(1));
    QVERIFY(!access.regularData().contains("Frequency"));
    const QString problem = paneProblem(pane, access.regularData());
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QVERIFY(pane->toPlainText().contains("0.00"));
}

void TestRegularPane::unseenPaneCatchesUpWhenShown_data()
{
    QTest::addColumn<bool>("minimise");
    QTest::newRow("minimised window") << true;
    QTest::newRow("hidden pane") << false;
}

void TestRegularPane::unseenPaneCatchesUpWhenShown()
{
    QFETCH(bool, minimise);
    MainWindow window;
    MainWindowTestAccess access(window);
    QTextEdit *pane = access.ui()->textEditRegularData;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    announceChain(access.client(), 1, 1.0);
    const QString shown = pane->toHtml();

    if (minimise)
        window.showMinimized();
    else
        pane->hide();
    QTRY_VERIFY(minimise ? window.isMinimized() : !pane->isVisible());
    int renders = 0;
    connect(pane, &QTextEdit::textChanged, this, [&renders] { ++renders; });
    announceChain(access.client(), 2, 1.0);
    announceChain(access.client(), 3, 1.02);
    QCOMPARE(renders, 0);
    QCOMPARE(pane->toHtml(), shown);

    if (minimise)
        window.showNormal();
    else
        pane->show();
    QTRY_COMPARE(renders, 1);
    const QString problem = paneProblem(pane, access.regularData());
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QVERIFY(paneProblem(pane, block(3, 0x0100, 0x01B1, 1.02)).isEmpty());
}

void TestRegularPane::chainInFlightIsNotShown_data()
{
    // How the pane comes to be rendered while a chain is waiting for a read
    // the meter never answers.
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("silentBlock");
    QTest::newRow("restored window, power factors unanswered") << "minimise" << 0x0180;
    QTest::newRow("restored window, frequency unanswered") << "minimise" << 0x01B0;
    QTest::newRow("pane shown again, power factors unanswered") << "hide" << 0x0180;
    QTest::newRow("language switch, power factors unanswered") << "language" << 0x0180;
}

void TestRegularPane::chainInFlightIsNotShown()
{
    QFETCH(QString, how);
    QFETCH(int, silentBlock);
    LanguageState::instance().setEnglish(false);
    WindowFixture f;
    QTextEdit *pane = f.ui()->textEditRegularData;
    f.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    QVERIFY2(f.connectMeter(1), qPrintable(f.sim.lastError()));
    // The choice is kept for the next window, so it goes back whatever happens.
    const auto chinese = qScopeGuard([&] { f.ui()->comboBoxLanguage->setCurrentIndex(0); });

    if (how == "minimise") {
        f.window.showMinimized();
        QTRY_VERIFY(f.window.isMinimized());
    } else if (how == "hide") {
        pane->hide();
    }

    // A whole chain with new values, which the pane owes its viewer.
    QVERIFY(f.sim.command("electrical 1 u=231 i=7 phi=20 f=49.9"));
    f.ui()->readDataButton->click();
    QVERIFY(f.waitIdle());
    QVERIFY(f.access.session()->measurementsComplete());
    const MeasurementMap complete = f.access.regularData();

    // The next chain, with other values, stops at the silent block.
    QVERIFY(f.sim.command("electrical 1 u=228 i=9 phi=35 f=50.1"));
    QVERIFY(f.sim.command(QStringLiteral("silent-register %1").arg(silentBlock)));
    f.sim.clearFrameLog();
    f.ui()->readDataButton->click();
    QVERIFY(QTest::qWaitFor(
        [&] { return !pollingtest::polledAddresses(f.sim, quint16(silentBlock)).isEmpty(); },
        10000));

    if (how == "minimise")
        f.window.showNormal();
    else if (how == "hide")
        pane->show();
    else
        f.ui()->comboBoxLanguage->setCurrentIndex(1);
    QVERIFY2(QTest::qWaitFor([&] { return paneProblem(pane, complete).isEmpty(); }, 5000),
             qPrintable(paneProblem(pane, complete)));

    // The read times out: a chain without its power factors stays unseen;
    // one that has them is shown as far as it got.
    QVERIFY(f.dialogs.waitForDialogs(1, 10000));
    QCOMPARE(f.dialogs.seen.size(), 1);
    const MeasurementMap expected = silentBlock == 0x0180 ? complete : f.access.regularData();
    QVERIFY(expected.contains("Total Power Factor"));
    QCOMPARE(expected.contains("Frequency"), silentBlock == 0x0180);
    const QString problem = paneProblem(pane, expected);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

QTEST_MAIN(TestRegularPane)
#include "tst_regularpane.moc"
