// Widths the window gives its texts: the history table's time column and the
// control panel, which must show their texts whole in the font and language in
// use.
#include "mainwindowtestaccess.h"
#include "staticprofile.h"

#include "texts/languagestate.h"

#include <QFile>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSplitter>
#include <QTableWidget>
#include <QtTest>

namespace {

MeasurementMap staticValues(int address)
{
    MeasurementMap map;
    for (const StaticQuantity &q : staticQuantities(address))
        map.insert(QString::fromLatin1(q.key), q.value());
    return map;
}

// Empty when every push button of the control panel is at least as wide as
// its text needs.
QString cutButton(Ui::MainWindow *ui)
{
    for (QPushButton *button : ui->controlPanel->findChildren<QPushButton *>()) {
        if (button->width() < button->sizeHint().width())
            return QStringLiteral("\"%1\" is %2 px wide, needs %3")
                .arg(button->text())
                .arg(button->width())
                .arg(button->sizeHint().width());
    }
    return {};
}

} // namespace

class TestWindowWidths : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void controlPanelFitsItsTexts_data();
    void controlPanelFitsItsTexts();
    // Last: it changes the application font.
    void timeColumnFitsItsText_data();
    void timeColumnFitsItsText();
};

void TestWindowWidths::cleanup()
{
    QFile::remove(QSettings("Brantel", "TM8215C_UpperComputer").fileName());
    LanguageState::instance().setEnglish(false);
}

void TestWindowWidths::timeColumnFitsItsText_data()
{
    QTest::addColumn<int>("pointSize");
    QTest::newRow("desktop font") << 0;
    QTest::newRow("large font") << 16;
}

void TestWindowWidths::timeColumnFitsItsText()
{
    QFETCH(int, pointSize);
    const QFont appFont = QApplication::font();
    if (pointSize > 0) {
        QFont large = appFont;
        large.setPointSize(pointSize);
        QApplication::setFont(large);
    }
    {
        MainWindow window;
        MainWindowTestAccess access(window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        for (int address = 1; address <= 3; ++address)
            access.recordPollingSample(staticValues(address), address);

        QTableWidget *table = access.ui()->textEditContinuousData;
        // Public through the base class.
        const QAbstractItemView *view = table;
        const int needed = view->sizeHintForColumn(0);
        const QString stamp = table->item(2, 0)->text();
        QCOMPARE(stamp.size(), 19);
        // The width the delegate asks for the time stamps shown, padding and
        // grid line included: narrower, the view elides them.
        QVERIFY2(table->columnWidth(0) >= needed,
                 qPrintable(QStringLiteral("%1 px for \"%2\", which needs %3 px")
                                .arg(table->columnWidth(0))
                                .arg(stamp)
                                .arg(needed)));
        QVERIFY(table->columnWidth(0) >= 140);
        if (pointSize > 0)
            QVERIFY(table->columnWidth(0) > 140);
        // The other columns keep their widths.
        QCOMPARE(table->columnWidth(1), 70);
        QCOMPARE(table->columnWidth(30), 95);
    }
    QApplication::setFont(appFont);
}

void TestWindowWidths::controlPanelFitsItsTexts_data()
{
    QTest::addColumn<bool>("storedEnglish");
    QTest::addColumn<QList<int>>("languages");
    QTest::newRow("Chinese") << false << QList<int>{};
    QTest::newRow("English at start") << true << QList<int>{};
    QTest::newRow("switched to English") << false << QList<int>{1};
    QTest::newRow("English, then Chinese again") << true << QList<int>{0};
}

void TestWindowWidths::controlPanelFitsItsTexts()
{
    QFETCH(bool, storedEnglish);
    QFETCH(QList<int>, languages);
    QSettings("Brantel", "TM8215C_UpperComputer").setValue("ui/english", storedEnglish);

    MainWindow window;
    MainWindowTestAccess access(window);
    Ui::MainWindow *ui = access.ui();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    for (int language : languages)
        ui->comboBoxLanguage->setCurrentIndex(language);
    QCoreApplication::processEvents();

    const int width = ui->controlScroll->width();
    QVERIFY2(width >= 340 && width <= 420, qPrintable(QString::number(width)));
    QCOMPARE(ui->controlScroll->horizontalScrollBar()->maximum(), 0);
    const QString cut = cutButton(ui);
    QVERIFY2(cut.isEmpty(), qPrintable(cut));
    if (!LanguageState::instance().isEnglish()) {
        // Chinese fits in the panel's default share of the splitter.
        const QList<int> sizes = ui->mainSplitter->sizes();
        QVERIFY2(qAbs(double(sizes[0]) / sizes[1] - 980.0 / 370) < 0.05 * 980 / 370,
                 qPrintable(QStringLiteral("%1 : %2").arg(sizes[0]).arg(sizes[1])));
    }
}

QTEST_MAIN(TestWindowWidths)
#include "tst_windowwidths.moc"
