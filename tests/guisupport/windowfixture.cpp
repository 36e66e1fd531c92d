/*
 * Connects the fixture's window to the simulator through the same controls an operator uses, then
 * waits on the client and session through the test access object.
 */
#include "windowfixture.h"

#include <QStatusBar>
#include <QTest>

WindowFixture::WindowFixture(const QStringList &simArgs) : sim(simArgs) {}

bool WindowFixture::connectMeter(int address, int timeoutMs)
{
    // The simulator is started only when it has no port yet, so a second connect reuses the
    // running one.
    if (sim.portPath().isEmpty() && !sim.start())
        return false;
    ui()->comboBoxPort->setCurrentText(sim.portPath());
    ui()->comboBoxBaudRate->setCurrentText(QStringLiteral("115200"));
    const int index = ui()->comboReadAddress->findData(address);
    // An address the combo does not offer fails here, before anything is clicked.
    if (index < 0)
        return false;
    ui()->comboReadAddress->setCurrentIndex(index);
    ui()->connectButton->click();
    // The connect click opens the port at once; a failed open ends here without waiting.
    if (!client()->isConnected())
        return false;
    // The read of everything starts 500 ms after connecting; the
    // configuration reads follow its energy result.
    return QTest::qWaitFor([this] { return !access.configReadPending() && !client()->isBusy(); },
                           timeoutMs);
}

bool WindowFixture::waitIdle(int timeoutMs)
{
    return QTest::qWaitFor([this] { return !client()->isBusy(); }, timeoutMs);
}

QString WindowFixture::status() const
{
    return window.statusBar()->currentMessage();
}
