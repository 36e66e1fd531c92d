// A main window connected to a simulated meter, with its dialogs answered.
#pragma once

#include "dialogdriver.h"
#include "mainwindowtestaccess.h"
#include "metersim.h"
#include "ui/mainwindow.h"

#include <QStringList>

class WindowFixture
{
public:
    explicit WindowFixture(const QStringList &simArgs = {QStringLiteral("--static")});

    // Starts the simulator, types its port into the port combo, selects the
    // address and connects; then waits until the automatic read of everything
    // and the configuration reads after it have finished.
    bool connectMeter(int address = 1, int timeoutMs = 20000);
    // Waits until the client has nothing queued or in flight.
    bool waitIdle(int timeoutMs = 10000);
    QString status() const;
    Ui::MainWindow *ui() const { return access.ui(); }
    ModbusRtuClient *client() const { return access.client(); }

    MeterSim sim;
    DialogDriver dialogs;
    MainWindow window;
    MainWindowTestAccess access{window};
};
