/*
 * Drives the main window through a fixed script and saves grabs of four tool windows in each of
 * two languages. renderToolWindows first opens the trend, wiring check and link windows from menu
 * entries, then reads addresses 1 to 3 continuously for a while, stops, reads once, disconnects
 * and scans for meters up to address 8. Only then does it switch the language combo and hand each
 * window to save, so every image shows the data that sequence left behind. The first failed save
 * ends the run with false.
 */
#include "toolshots.h"

#include "shotsupport.h"
#include "ui/mainwindow.h"
#include "ui/tools/findmeterswindow.h"
#include "ui/tools/linkstatisticswindow.h"
#include "ui/tools/trendwindow.h"
#include "ui/tools/wiringcheckwindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTextEdit>

#include <cstdio>

using namespace shots;

namespace {

// Writes tool-NAME-LANGUAGE.png into out; for example "wiring" and "en" give tool-wiring-en.png.
// On success it prints the path to stdout; otherwise it reports to stderr and returns false.
bool save(QWidget *tool, const QDir &out, const char *name, const char *language)
{
    const QString path = out.filePath(
        QStringLiteral("tool-%1-%2.png").arg(QLatin1String(name), QLatin1String(language)));
    // A null tool is reported like a failed write instead of being dereferenced.
    if (!tool || !tool->grab().save(path)) {
        std::fprintf(stderr, "cannot render %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

} // namespace

bool renderToolWindows(MainWindow &window, const QDir &out)
{
    auto *regular = named<QTextEdit>(window, "textEditRegularData");
    auto *history = named<QTableWidget>(window, "textEditContinuousData");
    QHeaderView *header = history->horizontalHeader();
    // Aims 10 pixels into header section 2, halfway down, so the menu belongs to that column.
    const QPoint currentColumn(header->sectionViewportPosition(2) + 10, header->height() / 2);
    choose(header->viewport(), currentColumn, QStringLiteral("A相电流(A) 的趋势"));
    choose(regular->viewport(), regular->rect().center(), QStringLiteral("接线检查"));
    choose(regular->viewport(), regular->rect().center(), QStringLiteral("通信统计与报文"));

    named<QSpinBox>(window, "spinBoxStartAddress")->setValue(1);
    named<QSpinBox>(window, "spinBoxEndAddress")->setValue(3);
    named<QCheckBox>(window, "checkBoxCycleRead")->setChecked(true);
    named<QDoubleSpinBox>(window, "spinBoxInterval")->setValue(0.2);
    named<QPushButton>(window, "startContinuousButton")->click();
    // The continuous read polls the three addresses in turn at the 0.2 interval until the stop
    // click.
    settle(6000);
    named<QPushButton>(window, "stopContinuousButton")->click();
    settle(500);
    // The wiring check judges the operator's meter on a chain of its own.
    named<QPushButton>(window, "readDataButton")->click();
    settle(800);

    named<QPushButton>(window, "disconnectButton")->click();
    settle(200);
    choose(regular->viewport(), regular->rect().center(), QStringLiteral("查找仪表"));
    // The scan window is kept because it is saved later under "scan" for each language.
    auto *find = openTool<FindMetersWindow>();
    if (!find)
        return false;
    find->lastAddressBox()->setValue(8);
    find->startButton()->click();
    QElapsedTimer scan;
    scan.start();
    // Events are processed in 20 ms slices until the scan ends or 30000 ms pass; a timeout is not
    // an error, and the window is saved as it stands.
    while (find->isScanning() && scan.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    settle(300);

    auto *language = named<QComboBox>(window, "comboBoxLanguage");
    for (const char *code : {"zh", "en"}) {
        // "en" maps to index 1 and anything else to 0, so the loop saves zh first, then en.
        language->setCurrentIndex(qstrcmp(code, "en") == 0 ? 1 : 0);
        settle(300);
        if (!save(openTool<WiringCheckWindow>(), out, "wiring", code) ||
            !save(openTool<TrendWindow>(), out, "trend", code) || !save(find, out, "scan", code) ||
            !save(openTool<LinkStatisticsWindow>(), out, "link", code))
            return false;
    }
    // Leaves the combo at the index used for zh.
    language->setCurrentIndex(0);
    return true;
}
