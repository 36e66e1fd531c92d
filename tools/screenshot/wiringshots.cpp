// The wiring check window of a simulated site, rendered for the documentation.
#include "wiringshots.h"

#include "shotsupport.h"
#include "ui/mainwindow.h"
#include "ui/tools/wiringcheckwindow.h"

#include <QComboBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTextEdit>

#include <cstdio>

using namespace shots;

// Returns false if the status never matched within 20000 ms, the check window did not open, or it
// was not in the Judged state; each case prints the current status message.
bool renderWiringSite(MainWindow &window, const QString &name, const QString &port, const QDir &out)
{
    auto *language = named<QComboBox>(window, "comboBoxLanguage");
    // Index 0 is set before connecting because the status test below matches Chinese text.
    language->setCurrentIndex(0);
    // Disconnecting first lets the port, baud rate and address below apply to a new connection.
    named<QPushButton>(window, "disconnectButton")->click();
    named<QComboBox>(window, "comboBoxPort")->setCurrentText(port);
    named<QComboBox>(window, "comboBoxBaudRate")->setCurrentText(QStringLiteral("115200"));
    auto *address = named<QComboBox>(window, "comboReadAddress");
    // If no entry carries data 1, findData gives -1 and the combo is left with no selection.
    address->setCurrentIndex(address->findData(1));
    named<QPushButton>(window, "connectButton")->click();
    // The last status of the read of everything after connecting is the
    // energy-control text.
    const bool read = waitFor(
        [&] { return window.statusBar()->currentMessage().startsWith(QStringLiteral("电能控制")); },
        20000);
    auto *view = named<QTextEdit>(window, "textEditRegularData");
    choose(view->viewport(), view->viewport()->rect().center(), QStringLiteral("接线检查"));
    WiringCheckWindow *check = openTool<WiringCheckWindow>();
    // read is checked together with the window so one message covers every failure.
    if (!read || !check || check->state() != WiringCheckWindow::State::Judged) {
        std::fprintf(stderr, "site %s was not judged (status: %s)\n", qPrintable(name),
                     qPrintable(window.statusBar()->currentMessage()));
        return false;
    }
    // Tall enough for every finding.
    check->resize(1400, 800);
    for (const char *code : {"zh", "en"}) {
        // "en" maps to index 1, anything else to 0.
        language->setCurrentIndex(qstrcmp(code, "en") == 0 ? 1 : 0);
        settle(300);
        const QString path =
            out.filePath(QStringLiteral("wiring-%1-%2.png").arg(name, QLatin1String(code)));
        if (!check->grab().save(path)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return false;
        }
        std::printf("%s\n", qPrintable(path));
    }
    // Leaves the combo at the zh index it started from.
    language->setCurrentIndex(0);
    return true;
}
