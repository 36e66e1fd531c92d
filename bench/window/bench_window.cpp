// Times the work of the real main window under the offscreen platform:
//  - per recorded polling sample at 100 samples, with values changing every
//    cycle: the chain's results and the sample as the window handles them
//    today, beside the way it handled them before (the regular view set twice
//    as a whole document, the history table rebuilt), taking turns;
//  - the same with the window minimised, where nothing is painted;
//  - the regular view rewritten in place beside a whole document set, and the
//    energy view;
//  - start-up to the first painted window and resident memory once shown,
//    beside a bare QMainWindow with one QTableWidget started the same way;
//  - the per-sample work with all four tool windows open (wiring check,
//    trend, find meters, link statistics and frames) beside none open, in
//    turns of 50 samples;
//  - a trend redraw with 100,000 points in each of three series.
//
// usage: bench_window [repetitions]   (default 300)
#include "benchstats.h"
#include "mainwindowtestaccess.h"
#include "meter/metersession.h"
#include "meter/samplehistory.h"
#include "staticprofile.h"
#include "texts/languagestate.h"
#include "ui/measurementviews.h"
#include "ui/tools/toolmenus.h"
#include "ui/tools/trendwindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMainWindow>
#include <QProcess>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>

namespace {

qint64 monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

long residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// The static meter's values, split into the blocks the client decodes.
MeasurementMap staticBlock(int address, quint16 from, quint16 to)
{
    MeasurementMap map;
    for (const StaticQuantity &q : staticQuantities(address))
        if (q.reg >= from && q.reg <= to)
            map.insert(QString::fromLatin1(q.key), q.value());
    return map;
}

// Child mode: start a window, report when its first paint pass has ended and
// the resident memory once it is shown.
int startupChild(const QString &kind, int argc, char **argv)
{
    QApplication app(argc, argv);
    std::unique_ptr<QMainWindow> window;
    if (kind == QLatin1String("main")) {
        window.reset(new MainWindow);
    } else {
        window.reset(new QMainWindow);
        window->setCentralWidget(new QTableWidget(0, 31));
        window->resize(1360, 860);
    }

    struct FirstPaint : QObject
    {
        qint64 ns = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint && ns == 0)
                // Stamped once the whole paint pass this event belongs to is over.
                QTimer::singleShot(0, this, [this] {
                    if (ns == 0)
                        ns = monotonicNs();
                });
            return false;
        }
    } firstPaint;
    app.installEventFilter(&firstPaint);
    window->show();
    QElapsedTimer limit;
    limit.start();
    while (firstPaint.ns == 0 && limit.elapsed() < 20000)
        app.processEvents(QEventLoop::AllEvents, 50);
    // Let the window settle before reading its memory.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 300)
        app.processEvents(QEventLoop::AllEvents, 50);
    std::printf("%lld %ld\n", static_cast<long long>(firstPaint.ns), residentKb());
    return firstPaint.ns ? 0 : 1;
}

struct StartupFigures
{
    std::vector<double> ms;
    std::vector<double> rssKb;
};

void startupOnce(const QString &kind, StartupFigures &figures)
{
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    const qint64 started = monotonicNs();
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--startup-child"), kind});
    if (!child.waitForFinished(60000) || child.exitCode() != 0) {
        std::fprintf(stderr, "start-up child %s failed\n", qPrintable(kind));
        return;
    }
    const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split(' ');
    figures.ms.push_back((fields.value(0).toLongLong() - started) / 1e6);
    figures.rssKb.push_back(fields.value(1).toDouble());
}

// What a live meter sends for cycle i: the static meter's values, each moved a
// little every cycle so that the views show new numbers, as in real use.
struct CycleValues
{
    MeasurementMap regular, powerFactor, frequency, partial, merged;
};

CycleValues cycleValues(int address, int i)
{
    const double factor = 1.0 + 0.0007 * (i % 23);
    auto scaled = [factor](MeasurementMap map) {
        for (auto it = map.begin(); it != map.end(); ++it)
            it.value() *= factor;
        return map;
    };
    CycleValues v;
    v.regular = scaled(staticBlock(address, 0x0100, 0x017F));
    v.powerFactor = scaled(staticBlock(address, 0x0180, 0x01AF));
    v.frequency = scaled(staticBlock(address, 0x01B0, 0x01B1));
    v.partial = v.regular;
    for (auto it = v.powerFactor.cbegin(); it != v.powerFactor.cend(); ++it)
        v.partial.insert(it.key(), it.value());
    v.merged = v.partial;
    v.merged.insert(QStringLiteral("Frequency"), v.frequency.value(QStringLiteral("Frequency")));
    return v;
}

// The window's work per sample as it was before the view was calmed, kept here
// to be measured beside today's: the regular view set as a whole document
// after the power factors and again after the frequency, and the history
// table rebuilt from all its samples.
class PreviousWay
{
public:
    explicit PreviousWay(MainWindow &window) : w(window), access(window) {}

    void render(const CycleValues &v)
    {
        QTextEdit *view = access.ui()->textEditRegularData;
        view->setHtml(buildRegularDataHtml(v.partial));
        view->setHtml(buildRegularDataHtml(v.merged));
    }

    void record(const CycleValues &v, int address)
    {
        history.append(MeterSample{QDateTime::currentDateTime(), address, v.merged});
        refreshTable();
        access.ui()->textEditContinuousData->scrollToBottom();
        w.statusBar()->showMessage(translateText("连续读取完成 - 第 %1 次").arg(history.size()));
    }

    void refreshTable()
    {
        QTableWidget *table = access.ui()->textEditContinuousData;
        table->setUpdatesEnabled(false);
        table->clearContents();
        table->setRowCount(history.size());
        QAbstractItemModel *model = table->model();
        const bool wasBlocked = model->blockSignals(true);
        const int centred = int(Qt::AlignHCenter | Qt::AlignVCenter);
        const int right = int(Qt::AlignRight | Qt::AlignVCenter);
        for (int row = 0; row < history.size(); ++row) {
            const QStringList &texts = history.rowTexts(row);
            for (int column = 0; column < 31; ++column) {
                auto *item = new QTableWidgetItem(texts.value(column));
                item->setTextAlignment(column < 2 ? centred : right);
                table->setItem(row, column, item);
            }
        }
        model->blockSignals(wasBlocked);
        table->setUpdatesEnabled(true);
        table->viewport()->update();
    }

    SampleHistory history{100};

private:
    MainWindow &w;
    MainWindowTestAccess access;
};

struct PathFigures
{
    std::vector<double> workMs, renderMs, tableMs, paintMs, withPaintMs;
    std::vector<double> renders;

    void add(qint64 renderedNs, qint64 recordedNs, qint64 paintedNs, int renderCount)
    {
        renderMs.push_back(renderedNs / 1e6);
        tableMs.push_back((recordedNs - renderedNs) / 1e6);
        workMs.push_back(recordedNs / 1e6);
        paintMs.push_back((paintedNs - recordedNs) / 1e6);
        withPaintMs.push_back(paintedNs / 1e6);
        renders.push_back(renderCount);
    }

    void print(const char *name) const
    {
        std::printf("  %-9s sample work %6.3f ms (p90 %6.3f), with repaint %6.3f ms (p90 %6.3f); "
                    "regular view %.1f renders, %6.3f ms; sample and table %6.3f ms; "
                    "repaint %6.3f ms\n",
                    name, median(workMs), percentile(workMs, 90), median(withPaintMs),
                    percentile(withPaintMs, 90), median(renders), median(renderMs), median(tableMs),
                    median(paintMs));
    }
};

void benchSampleWork(int repetitions, bool minimised)
{
    MainWindow window;
    window.show();
    if (minimised)
        window.showMinimized();
    QCoreApplication::processEvents();
    MainWindowTestAccess access(window);
    ModbusRtuClient *client = access.client();
    QTextEdit *regularView = access.ui()->textEditRegularData;
    int renders = 0;
    QObject::connect(regularView, &QTextEdit::textChanged, [&renders] { ++renders; });

    // Full histories first: every further sample drops the oldest.
    PreviousWay previous(window);
    for (int i = 0; i < 100; ++i) {
        const int address = 1 + i % 3;
        const MeasurementMap merged = cycleValues(address, i).merged;
        access.recordPollingSample(merged, address);
        previous.history.append(MeterSample{QDateTime::currentDateTime(), address, merged});
    }
    QCoreApplication::processEvents();

    // The two ways take turns, so that both see the same load on the machine.
    PathFigures today, before;
    for (int i = 0; i < 2 * repetitions; ++i) {
        const int address = 1 + (i / 2) % 3;
        const CycleValues v = cycleValues(address, i);
        const bool previousTurn = i % 2;
        renders = 0;
        QElapsedTimer timer;
        timer.start();
        qint64 rendered = 0;
        if (previousTurn) {
            previous.render(v);
            rendered = timer.nsecsElapsed();
            previous.record(v, address);
        } else {
            // The chain's three results as the client announces them (it is not
            // connected, so nothing is sent), then the sample.
            emit client->regularDataParsed(v.regular);
            emit client->powerFactorDataParsed(v.powerFactor);
            emit client->frequencyDataParsed(v.frequency);
            rendered = timer.nsecsElapsed();
            access.recordPollingSample(v.merged, address);
        }
        const qint64 recorded = timer.nsecsElapsed();
        // What the event loop paints afterwards.
        QCoreApplication::processEvents();
        const qint64 painted = timer.nsecsElapsed();
        (previousTurn ? before : today).add(rendered, recorded, painted, renders);
    }
    if (minimised) {
        // Nothing is painted; the regular view waits until the window is shown.
        std::printf("  minimised window: sample work today %.3f ms (%.1f renders), previous "
                    "%.3f ms (%.1f renders)\n",
                    median(today.workMs), median(today.renders), median(before.workMs),
                    median(before.renders));
        return;
    }
    std::printf("Per recorded sample at 100 samples, values changing every cycle (%d repetitions "
                "each, medians):\n",
                repetitions);
    today.print("today:");
    before.print("previous:");
    std::printf("  goals: with repaint median < 5 ms, p90 < 8 ms; regular view at most 1 render "
                "per cycle\n");
}

void benchViews(int repetitions)
{
    MainWindow window;
    window.show();
    QCoreApplication::processEvents();
    MainWindowTestAccess access(window);
    const MeasurementMap energy = staticBlock(2, 0x0600, 0x0623);
    QTextEdit *regularView = access.ui()->textEditRegularData;
    QTextEdit *energyView = access.ui()->textEditEnergyData;
    regularView->setHtml(buildRegularDataHtml(cycleValues(2, 0).merged));
    QCoreApplication::processEvents();

    std::vector<double> refreshUs, setHtmlUs, energyUs;
    for (int i = 0; i < repetitions; ++i) {
        const MeasurementMap regular = cycleValues(2, i + 1).merged;
        QElapsedTimer timer;
        timer.start();
        if (i % 2) {
            regularView->setHtml(buildRegularDataHtml(regular));
            setHtmlUs.push_back(timer.nsecsElapsed() / 1e3);
        } else {
            if (!refreshRegularDocument(regularView->document(), regular))
                std::fprintf(stderr, "the regular document was not refreshed in place\n");
            refreshUs.push_back(timer.nsecsElapsed() / 1e3);
        }
        timer.restart();
        energyView->setHtml(buildEnergyDataHtml(energy));
        energyUs.push_back(timer.nsecsElapsed() / 1e3);
        QCoreApplication::processEvents();
    }
    std::printf("View rendering, values changing every time (%d repetitions, medians):\n",
                repetitions);
    std::printf("  regular view today, changed cells rewritten in place: %7.1f us  [goal < 2000 "
                "us]\n",
                median(refreshUs));
    std::printf("  regular view previous, build + setHtml:               %7.1f us\n",
                median(setHtmlUs));
    std::printf("  energy view, build + setHtml:                         %7.1f us\n",
                median(energyUs));
}

void benchStartup(int runs)
{
    StartupFigures main, bare;
    for (int i = 0; i < runs; ++i) {
        startupOnce(QStringLiteral("main"), main);
        startupOnce(QStringLiteral("bare"), bare);
    }
    const double mainMs = median(main.ms), bareMs = median(bare.ms);
    const double mainKb = median(main.rssKb), bareKb = median(bare.rssKb);
    std::printf("Start-up to the first painted window, offscreen (%d runs each, medians):\n", runs);
    std::printf("  main window:                    %.1f ms, resident %.0f KiB\n", mainMs, mainKb);
    std::printf("  bare QMainWindow + QTableWidget: %.1f ms, resident %.0f KiB\n", bareMs, bareKb);
    std::printf("  ratio: time %.2fx, memory %.2fx  [goal within 1.3x]\n",
                bareMs > 0 ? mainMs / bareMs : 0.0, bareKb > 0 ? mainKb / bareKb : 0.0);
}

// One polling sample as the window handles it: the chain's three results and
// the sample, then what the event loop does afterwards (painting, and the
// tool windows' own timers). Returns the time in ms.
double oneSample(MainWindowTestAccess &access, int i)
{
    const int address = 1 + i % 3;
    const CycleValues v = cycleValues(address, i);
    ModbusRtuClient *client = access.client();
    QElapsedTimer timer;
    timer.start();
    emit client->regularDataParsed(v.regular);
    emit client->powerFactorDataParsed(v.powerFactor);
    emit client->frequencyDataParsed(v.frequency);
    emit access.session()->sampleTaken(
        MeterSample{QDateTime::currentDateTime(), address, v.merged});
    QCoreApplication::processEvents();
    return timer.nsecsElapsed() / 1e6;
}

void benchToolWindows(int repetitions)
{
    MainWindow window;
    window.show();
    QCoreApplication::processEvents();
    MainWindowTestAccess access(window);
    ToolMenus *tools = access.toolMenus();
    for (int i = 0; i < 100; ++i)
        oneSample(access, i);
    std::vector<double> none, four;
    constexpr int Turn = 50;
    for (int i = 0; i < 2 * repetitions; i += Turn) {
        const bool open = (i / Turn) % 2;
        QList<ToolWindow *> windows;
        if (open)
            windows = {tools->openWiringCheck(), tools->openTrend(2), tools->openFindMeters(),
                       tools->openLinkStatistics()};
        QCoreApplication::processEvents();
        for (int k = 0; k < Turn; ++k)
            (open ? four : none).push_back(oneSample(access, i + k));
        for (ToolWindow *w : windows)
            w->close();
        QCoreApplication::processEvents();
    }
    std::printf("Per recorded sample with repaint, tool windows (%zu samples each):\n",
                none.size());
    std::printf("  none open:           median %6.3f ms, p90 %6.3f ms\n", median(none),
                percentile(none, 90));
    std::printf("  all four tool windows: median %6.3f ms, p90 %6.3f ms\n", median(four),
                percentile(four, 90));
}

void benchTrendRedraw(int repetitions)
{
    ModbusRtuClient client;
    MeterSession session(&client);
    const MeasuredQuantity &quantity = cycleQuantities().first();
    TrendWindow trend(quantity, &session);
    trend.show();
    const QDateTime start = QDateTime::currentDateTime().addSecs(-20000);
    for (int i = 0; i < 100000; ++i)
        for (int address = 1; address <= 3; ++address)
            emit session.sampleTaken(
                MeterSample{start.addMSecs(i * 200),
                            address,
                            {{QString::fromLatin1(quantity.key),
                              float(address + std::sin(i * 0.001) + 0.05 * ((i * 7919) % 13))}}});
    QCoreApplication::processEvents();
    std::vector<double> redrawMs, withPaintMs;
    for (int i = 0; i < repetitions; ++i) {
        QElapsedTimer timer;
        timer.start();
        trend.redraw();
        redrawMs.push_back(timer.nsecsElapsed() / 1e6);
        trend.repaint();
        QCoreApplication::processEvents();
        withPaintMs.push_back(timer.nsecsElapsed() / 1e6);
    }
    int kept = 0;
    for (const TrendSeries &s : trend.store().series())
        kept += s.size();
    std::printf("Trend redraw, %d points kept in three series, %d drawn, 900 x 520 window "
                "(%d repetitions):\n",
                kept, trend.drawnPoints(), repetitions);
    std::printf("  redraw: median %6.3f ms, p90 %6.3f ms; with repaint: median %6.3f ms, p90 "
                "%6.3f ms  [goal: median < 5 ms]\n",
                median(redrawMs), percentile(redrawMs, 90), median(withPaintMs),
                percentile(withPaintMs, 90));
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 3 && qstrcmp(argv[1], "--startup-child") == 0)
        return startupChild(QString::fromLatin1(argv[2]), argc, argv);

    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
    QApplication app(argc, argv);
    const int repetitions = argc > 1 ? qMax(10, QByteArray(argv[1]).toInt()) : 300;
    benchSampleWork(repetitions, false);
    benchSampleWork(repetitions, true);
    benchViews(repetitions);
    benchStartup(10);
    benchToolWindows(repetitions);
    benchTrendRedraw(qMin(repetitions, 100));
    return 0;
}
