// Renders the main window after a read of everything from a meter, once in
// Chinese and once in English, then its tool windows, into PNG files for the
// documentation; then the wiring check of each further site named with the
// port of its simulated meter.
//   tm8215c-screenshot PORT OUTPUT_DIR [SITE_NAME SITE_PORT]...
#include "shotsupport.h"
#include "toolshots.h"
#include "ui/mainwindow.h"
#include "wiringshots.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QPushButton>
#include <QStatusBar>

#include <cstdio>

using namespace shots;

int main(int argc, char *argv[])
{
    if (argc < 3 || argc % 2 == 0) {
        std::fprintf(stderr, "usage: %s PORT OUTPUT_DIR [SITE_NAME SITE_PORT]...\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    const QString port = QString::fromLocal8Bit(argv[1]);
    const QDir out(QString::fromLocal8Bit(argv[2]));

    MainWindow window;
    window.show();
    named<QComboBox>(window, "comboBoxPort")->setCurrentText(port);
    named<QComboBox>(window, "comboBoxBaudRate")->setCurrentText(QStringLiteral("115200"));
    named<QPushButton>(window, "connectButton")->click();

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
    named<QPushButton>(window, "startContinuousButton")->click();
    waitFor([] { return false; }, 3500);
    named<QPushButton>(window, "stopContinuousButton")->click();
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
    named<QComboBox>(window, "comboBoxLanguage")->setCurrentIndex(1);
    settle(200);
    if (!save("window-en.png"))
        return 1;
    // Leave the stored language as it was found.
    named<QComboBox>(window, "comboBoxLanguage")->setCurrentIndex(0);
    if (!renderToolWindows(window, out))
        return 1;
    for (int i = 3; i + 1 < argc; i += 2)
        if (!renderWiringSite(window, QString::fromLocal8Bit(argv[i]),
                              QString::fromLocal8Bit(argv[i + 1]), out))
            return 1;
    return 0;
}
