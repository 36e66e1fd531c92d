// The window polling a meter whose adapter is pulled (the simulator is
// killed, so the pseudo-terminal's other side disappears) and put back.
#include "cpushare.h"
#include "staticprofile.h"
#include "windowfixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Connects the window through the port name an operator would pick, and
// waits for the reads that follow a connection.
bool connectThrough(WindowFixture &f, const QString &port)
{
    f.ui()->comboBoxPort->setCurrentText(port);
    f.ui()->comboBoxBaudRate->setCurrentText(QStringLiteral("115200"));
    const int index = f.ui()->comboReadAddress->findData(1);
    if (index < 0)
        return false;
    f.ui()->comboReadAddress->setCurrentIndex(index);
    f.ui()->connectButton->click();
    return f.client()->isConnected() &&
           QTest::qWaitFor([&f] { return !f.access.configReadPending() && !f.client()->isBusy(); },
                           30000);
}

// Empty when the window holds the static meter's values of meter 1.
QString valueProblem(const MeasurementMap &regular, const MeasurementMap &energy)
{
    for (const StaticQuantity &q : staticQuantities(1)) {
        const MeasurementMap &map = q.reg >= 0x0600 ? energy : regular;
        if (!map.contains(q.key) || !qFuzzyCompare(map.value(q.key), q.value()))
            return QStringLiteral("%1 is %2, the meter serves %3")
                .arg(q.key)
                .arg(map.value(q.key))
                .arg(q.value());
    }
    return {};
}

} // namespace

class TestUnplugWindow : public QObject
{
    Q_OBJECT

private slots:
    void pollingOutlivesAPulledAdapter();
};

void TestUnplugWindow::pollingOutlivesAPulledAdapter()
{
    QTemporaryDir dir;
    const QString port = dir.filePath(QStringLiteral("ttyMeter"));
    const QStringList simArgs{QStringLiteral("--static"), QStringLiteral("--link"), port};
    WindowFixture f(simArgs);
    QVERIFY2(f.sim.start(), qPrintable(f.sim.lastError()));
    QVERIFY(connectThrough(f, port));
    QStringList statuses;
    connect(f.window.statusBar(), &QStatusBar::messageChanged, this,
            [&statuses](const QString &text) { statuses << text; });

    f.ui()->spinBoxStartAddress->setValue(1);
    f.ui()->spinBoxEndAddress->setValue(1);
    f.ui()->checkBoxCycleRead->setChecked(false);
    f.ui()->spinBoxInterval->setValue(0.1);
    f.ui()->startContinuousButton->click();
    QTRY_VERIFY_WITH_TIMEOUT(f.access.historyMaps().size() >= 2, 20000);

    f.sim.kill();
    // The node goes with the adapter; a link left behind could lead to the
    // next pseudo-terminal of another process.
    QFile::remove(port);
    const double share = cpushare::ofEventLoop(5000);
    qInfo("CPU of the polling window over the 5 s after the adapter was pulled: %.2f %% of a core",
          share * 100);
    QVERIFY2(share < 0.05, qPrintable(QString("%1 % of a core").arg(share * 100)));

    // Each cycle runs into the meter's silence and is skipped; polling goes on.
    const QString skipped = QStringLiteral("地址 1 无响应，跳过...");
    QTRY_VERIFY_WITH_TIMEOUT(statuses.count(skipped) >= 1, 30000);
    const int samples = f.access.historyMaps().size();
    QTRY_VERIFY_WITH_TIMEOUT(statuses.count(skipped) >= 3, 30000);
    QCOMPARE(f.access.historyMaps().size(), samples);
    QVERIFY(f.access.continuousRunning());
    QVERIFY(f.client()->isConnected());
    QVERIFY(f.ui()->stopContinuousButton->isEnabled());
    QVERIFY2(f.dialogs.seen.isEmpty(), qPrintable(f.dialogs.texts().join(" | ")));

    // A new adapter under the same name; the operator disconnects and connects.
    MeterSim second(simArgs);
    QVERIFY2(second.start(), qPrintable(second.lastError()));
    f.ui()->disconnectButton->click();
    QVERIFY(!f.client()->isConnected());
    QVERIFY(!f.access.continuousRunning());
    QCOMPARE(f.status(), QStringLiteral("设备已断开"));
    QVERIFY(connectThrough(f, port));
    QVERIFY(statuses.contains(QStringLiteral("全部数据读取完成")));
    QList<quint16> blocksRead;
    for (const QByteArray &frame : second.receivedFrames())
        blocksRead << quint16(quint8(frame.at(2)) << 8 | quint8(frame.at(3)));
    for (quint16 block : {0x0100, 0x0180, 0x01B0, 0x0600})
        QVERIFY2(blocksRead.contains(block), qPrintable(QString::number(block, 16)));
    const QString problem = valueProblem(f.access.regularData(), f.access.energyData());
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QVERIFY2(f.dialogs.seen.isEmpty(), qPrintable(f.dialogs.texts().join(" | ")));
}

QTEST_MAIN(TestUnplugWindow)
#include "tst_unplugwindow.moc"
