// Small steps the configuration and alarm panel tests share.
#pragma once

#include "modbus/modbusframe.h"
#include "windowfixture.h"

#include <QComboBox>
#include <QtTest>

// Selects the entry carrying value; fails the test when there is none.
inline void selectData(QComboBox *combo, int value)
{
    const int index = combo->findData(value);
    QVERIFY2(index >= 0, qPrintable(QString::number(value)));
    combo->setCurrentIndex(index);
}

// Proves that nothing reached the meter since the frame log was last cleared:
// a read the window ignores is sent and must be the only frame received.
inline bool onlySentinelReceived(WindowFixture &f)
{
    f.client()->readHoldingRegisters(ReadGeneric, 1, 0x0924, 1, 3000);
    if (!f.sim.waitForReceivedFrames(1) || !f.waitIdle())
        return false;
    return f.sim.receivedFrames() == QList<QByteArray>({buildReadRequest(1, 0x0924, 1)});
}
