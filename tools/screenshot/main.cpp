// Renders the main window after a read of everything from a meter, once in
// Chinese and once in English, then its tool windows, into PNG files for the
// documentation.
//   tm8215c-screenshot PORT OUTPUT_DIR
#include "toolshots.h"
#include "ui/mainwindow.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

#include <cstdio>

namespace {

bool waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

void settle(int ms)
{
    waitFor([] { return false; }, ms);
}

template <typename T> T *child(QWidget &window, const char *name)
{
    return window.findChild<T *>(QString::fromLatin1(name));
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s PORT OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    const QString port = QString::fromLocal8Bit(argv[1]);
    const QDir out(QString::fromLocal8Bit(argv[2]));

    MainWindow window;
    window.show();
    child<QComboBox>(window, "comboBoxPort")->setCurrentText(port);
    child<QComboBox>(window, "comboBoxBaudRate")->setCurrentText(QStringLiteral("115200"));
    child<QPushButton>(window, "connectButton")->click();

    // The window reads everything by itself after connecting; the last
    // status of that chain is the energy-control text.
    const bool read = waitFor(
        [&] { return window.statusBar()->currentMessage().startsWith(QStringLiteral("电能控制")); },
        20000);
    if (!read) {
        std::fprintf(stderr, "the meter did not answer (status: %s)\n",
                     qPrintable(window.statusBar()->currentMessage()));
        return 1;
    }
    // A few polled samples fill the history table.
    child<QPushButton>(window, "startContinuousButton")->click();
    waitFor([] { return false; }, 3500);
    child<QPushButton>(window, "stopContinuousButton")->click();
    settle(300);

    const auto save = [&](const char *name) {
        const QString path = out.filePath(QString::fromLatin1(name));
        if (!window.grab().save(path)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return false;
        }
        std::printf("%s\n", qPrintable(path));
        return true;
    };
    if (!save("window-zh.png"))
        return 1;
    child<QComboBox>(window, "comboBoxLanguage")->setCurrentIndex(1);
    settle(200);
    if (!save("window-en.png"))
        return 1;
    // Leave the stored language as it was found.
    child<QComboBox>(window, "comboBoxLanguage")->setCurrentIndex(0);
    return renderToolWindows(window, out) ? 0 : 1;
}
