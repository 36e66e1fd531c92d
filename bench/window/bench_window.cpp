// Times the work of the real main window under the offscreen platform:
//  - per recorded polling sample: the power-factor and frequency results (each
//    renders the regular view) and the sample itself (history table rebuilt
//    at 100 samples);
//  - building and setting the regular and the energy view;
//  - start-up to the first painted window and resident memory once shown,
//    beside a bare QMainWindow with one QTableWidget started the same way.
//
// usage: bench_window [repetitions]   (default 300)
#include "benchstats.h"
#include "mainwindowtestaccess.h"
#include "staticprofile.h"
#include "ui/measurementviews.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMainWindow>
#include <QProcess>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>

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

void benchSampleWork(int repetitions)
{
    MainWindow window;
    window.show();
    QCoreApplication::processEvents();
    MainWindowTestAccess access(window);
    ModbusRtuClient *client = access.client();
    const MeasurementMap regular = staticBlock(1, 0x0100, 0x017F);
    const MeasurementMap powerFactor = staticBlock(1, 0x0180, 0x01AF);
    const MeasurementMap frequency = staticBlock(1, 0x01B0, 0x01B1);
    MeasurementMap merged = regular;
    for (auto it = powerFactor.cbegin(); it != powerFactor.cend(); ++it)
        merged.insert(it.key(), it.value());
    merged.insert(QStringLiteral("Frequency"), frequency.value(QStringLiteral("Frequency")));

    // A full history first: every further sample drops the oldest and
    // rebuilds all 100 rows.
    for (int i = 0; i < 100; ++i)
        access.recordPollingSample(merged, 1 + i % 3);

    std::vector<double> workMs, withPaintMs, tableMs, renderMs;
    for (int i = 0; i < repetitions; ++i) {
        QElapsedTimer timer;
        timer.start();
        // The two chain steps that render the regular view (the client is not
        // connected, so they send nothing), then the sample.
        emit client->regularDataParsed(regular);
        emit client->powerFactorDataParsed(powerFactor);
        emit client->frequencyDataParsed(frequency);
        const qint64 rendered = timer.nsecsElapsed();
        access.recordPollingSample(merged, 1 + i % 3);
        const qint64 recorded = timer.nsecsElapsed();
        // What the event loop paints afterwards, reported separately.
        QCoreApplication::processEvents();
        const qint64 painted = timer.nsecsElapsed();
        renderMs.push_back(rendered / 1e6);
        tableMs.push_back((recorded - rendered) / 1e6);
        workMs.push_back(recorded / 1e6);
        withPaintMs.push_back(painted / 1e6);
    }
    std::printf("Per recorded sample at 100 samples (%d repetitions):\n", repetitions);
    std::printf("  sample work (table refresh + two regular-view renders): median %.3f ms, "
                "p90 %.3f ms  [goal < 2.7 ms]\n",
                median(workMs), percentile(workMs, 90));
    std::printf("    of which the two renders: median %.3f ms; sample and table: median %.3f ms\n",
                median(renderMs), median(tableMs));
    std::printf("  including the repaint that follows: median %.3f ms\n", median(withPaintMs));
}

void benchViews(int repetitions)
{
    MainWindow window;
    window.show();
    QCoreApplication::processEvents();
    MainWindowTestAccess access(window);
    MeasurementMap regular = staticBlock(2, 0x0100, 0x01B1);
    const MeasurementMap energy = staticBlock(2, 0x0600, 0x0623);
    QTextEdit *regularView = access.ui()->textEditRegularData;
    QTextEdit *energyView = access.ui()->textEditEnergyData;

    std::vector<double> regularUs, energyUs;
    for (int i = 0; i < repetitions; ++i) {
        // A changing value, as in real use.
        regular.insert(QStringLiteral("Phase A Current"), 1.0 + i * 0.001);
        QElapsedTimer timer;
        timer.start();
        regularView->setHtml(buildRegularDataHtml(regular));
        const qint64 regularNs = timer.nsecsElapsed();
        energyView->setHtml(buildEnergyDataHtml(energy));
        const qint64 energyNs = timer.nsecsElapsed() - regularNs;
        regularUs.push_back(regularNs / 1e3);
        energyUs.push_back(energyNs / 1e3);
        QCoreApplication::processEvents();
    }
    std::printf("View rendering, build + setHtml (%d repetitions):\n", repetitions);
    std::printf("  regular view: median %.1f us\n", median(regularUs));
    std::printf("  energy view:  median %.1f us\n", median(energyUs));
    std::printf("  together:     %.1f us  [goal < 1000 us]\n",
                median(regularUs) + median(energyUs));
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
    benchSampleWork(repetitions);
    benchViews(repetitions);
    benchStartup(10);
    return 0;
}
