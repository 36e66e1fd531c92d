// The meter's adapter pulled while the client talks to it (the simulator is
// killed, so the pseudo-terminal's other side disappears), and put back.
#include "cpushare.h"
#include "metersim.h"
#include "modbus/modbusrtuclient.h"

#include <QSerialPort>
#include <QtTest>

#include <memory>

namespace {

constexpr quint16 TimeoutMs = 1000;
constexpr quint16 RatioStart = 0x0923;

// Asks for the ratio again whenever the last request ended, answered or not,
// as a polling operator console does.
class Poller
{
public:
    explicit Poller(ModbusRtuClient &c) : client(c)
    {
        QObject::connect(&client, &ModbusRtuClient::requestTimedOut, &context, [this] { next(); });
        QObject::connect(&client, &ModbusRtuClient::ratioRead, &context, [this] { next(); });
    }
    void stop() { running = false; }

private:
    void next()
    {
        if (running && !client.isBusy())
            client.readHoldingRegisters(ReadRatio, 1, RatioStart, 3, TimeoutMs);
    }

    ModbusRtuClient &client;
    QObject context;
    bool running = true;
};

// A simulated meter reached through a fixed name, like an adapter's device node.
struct Adapter
{
    explicit Adapter(const QString &path)
        : sim({QStringLiteral("--static"), QStringLiteral("--link"), path}), path(path)
    {
    }
    bool plugIn() { return sim.start(); }
    void pull()
    {
        sim.kill();
        // The node goes with the adapter; a link left behind could lead to
        // the next pseudo-terminal of another process.
        QFile::remove(path);
    }
    MeterSim sim;
    QString path;
};

QSerialPort *portOf(ModbusRtuClient &client)
{
    return client.findChild<QSerialPort *>();
}

} // namespace

class TestUnplug : public QObject
{
    Q_OBJECT

private slots:
    void pulledWhileRequestsArePending();
    void closeAndOpenAfterPulling();
    void movedToTheAdaptersNewName();
    void transientPortErrorsKeepThePort_data();
    void transientPortErrorsKeepThePort();

private:
    QTemporaryDir dir;
};

void TestUnplug::pulledWhileRequestsArePending()
{
    const QString path = dir.filePath(QStringLiteral("ttyMeter-pending"));
    auto first = std::make_unique<Adapter>(path);
    QVERIFY2(first->plugIn(), qPrintable(first->sim.lastError()));
    ModbusRtuClient client;
    QSignalSpy status(&client, &ModbusRtuClient::connectionStatusChanged);
    QSignalSpy errors(&client, &ModbusRtuClient::errorOccurred);
    QSignalSpy timeouts(&client, &ModbusRtuClient::requestTimedOut);
    QSignalSpy data(&client, &ModbusRtuClient::dataReceived);
    QSignalSpy ratio(&client, &ModbusRtuClient::ratioRead);
    QVERIFY(client.openPort(path, 115200));

    // Three requests on their way (the answers are slow), then the adapter goes.
    QVERIFY(first->sim.command(QStringLiteral("delay-ms 500")));
    for (quint16 start : {0x0923, 0x092A, 0x0934})
        QVERIFY(client.readHoldingRegisters(ReadGeneric, 1, start, 1, TimeoutMs));
    QVERIFY(first->sim.waitForReceivedFrames(1));
    first->pull();
    Poller poller(client);

    const double share = cpushare::ofEventLoop(5000);
    qInfo("CPU over the 5 s after the adapter was pulled: %.2f %% of a core", share * 100);
    QVERIFY2(share < 0.05, qPrintable(QString("%1 % of a core").arg(share * 100)));

    // The pending requests end as with a meter that stopped answering, and
    // the requests after them as well; the link stays up meanwhile.
    QTRY_VERIFY_WITH_TIMEOUT(timeouts.count() >= 5, 15000);
    QCOMPARE(timeouts.at(0), QVariantList({ushort(0x0923), uchar(1)}));
    QCOMPARE(timeouts.at(1), QVariantList({ushort(0x092A), uchar(1)}));
    QCOMPARE(timeouts.at(2), QVariantList({ushort(0x0934), uchar(1)}));
    for (int i = 3; i < timeouts.count(); ++i)
        QCOMPARE(timeouts.at(i), QVariantList({ushort(RatioStart), uchar(1)}));
    QCOMPARE(data.count(), 0);
    QCOMPARE(errors.count(), 0);
    QCOMPARE(status.count(), 1);
    QVERIFY(client.isConnected());

    // Plugged in again under the same name: one of the next requests finds it.
    Adapter second(path);
    QVERIFY2(second.plugIn(), qPrintable(second.sim.lastError()));
    QVERIFY(ratio.wait(3 * TimeoutMs + 10000));
    poller.stop();
    QCOMPARE(ratio.at(0), QVariantList({ushort(40), ushort(1)}));
    QCOMPARE(data.count(), ratio.count());
    QCOMPARE(errors.count(), 0);
    QCOMPARE(status.count(), 1);
    QVERIFY(client.isConnected());

    // Gone once more: the port that was opened again is watched as well.
    second.pull();
    QSignalSpy laterTimeouts(&client, &ModbusRtuClient::requestTimedOut);
    QTRY_VERIFY_WITH_TIMEOUT(!client.isBusy(), 3 * TimeoutMs + 10000);
    QVERIFY(client.readRatio(1));
    const double again = cpushare::ofEventLoop(2000);
    qInfo("CPU over 2 s after the second pull: %.2f %% of a core", again * 100);
    QVERIFY2(again < 0.05, qPrintable(QString("%1 % of a core").arg(again * 100)));
    QVERIFY(laterTimeouts.wait(10000));
    QCOMPARE(laterTimeouts.last(), QVariantList({ushort(RatioStart), uchar(1)}));
    QCOMPARE(errors.count(), 0);
    QCOMPARE(status.count(), 1);
}

void TestUnplug::movedToTheAdaptersNewName()
{
    // A USB adapter that re-enumerates comes back under another name.
    Adapter first(dir.filePath(QStringLiteral("ttyUSB0")));
    QVERIFY2(first.plugIn(), qPrintable(first.sim.lastError()));
    ModbusRtuClient client;
    QSignalSpy ratio(&client, &ModbusRtuClient::ratioRead);
    QSignalSpy timeouts(&client, &ModbusRtuClient::requestTimedOut);
    QVERIFY(client.openPort(first.path, 115200));
    QVERIFY(client.isPortPresent());
    first.pull();
    QVERIFY(client.readHoldingRegisters(ReadRatio, 1, RatioStart, 3, TimeoutMs));
    QVERIFY(timeouts.wait(10000));
    QVERIFY(!client.isPortPresent());

    Adapter second(dir.filePath(QStringLiteral("ttyUSB1")));
    QVERIFY2(second.plugIn(), qPrintable(second.sim.lastError()));
    client.movePort(second.path);
    QCOMPARE(client.portName(), second.path);
    QVERIFY(client.readRatio(1));
    QVERIFY(ratio.wait(10000));
    QVERIFY(client.isPortPresent());
    QVERIFY(client.isConnected());
}

void TestUnplug::closeAndOpenAfterPulling()
{
    const QString path = dir.filePath(QStringLiteral("ttyMeter-reconnect"));
    Adapter first(path);
    QVERIFY2(first.plugIn(), qPrintable(first.sim.lastError()));
    ModbusRtuClient client;
    QSignalSpy status(&client, &ModbusRtuClient::connectionStatusChanged);
    QSignalSpy errors(&client, &ModbusRtuClient::errorOccurred);
    QSignalSpy timeouts(&client, &ModbusRtuClient::requestTimedOut);
    QSignalSpy ratio(&client, &ModbusRtuClient::ratioRead);
    QVERIFY(client.openPort(path, 115200));
    first.pull();
    QVERIFY(QTest::qWaitFor([&] { return !portOf(client)->isOpen(); }, 10000));
    QVERIFY(client.readHoldingRegisters(ReadRatio, 1, RatioStart, 3, TimeoutMs));
    QVERIFY(timeouts.wait(10000));

    client.closePort();
    QCOMPARE(status.count(), 2);
    QCOMPARE(status.at(1), QVariantList({false}));
    QVERIFY(!client.isConnected());
    QVERIFY(!client.readRatio(1));
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).toString(), QString("设备未连接"));

    // Nothing behind the name yet.
    QVERIFY(!client.openPort(path, 115200));
    QCOMPARE(errors.count(), 2);
    QVERIFY(errors.at(1).at(0).toString().startsWith("无法打开串口："));
    QCOMPARE(status.count(), 2);

    Adapter second(path);
    QVERIFY2(second.plugIn(), qPrintable(second.sim.lastError()));
    QVERIFY(client.openPort(path, 115200));
    QCOMPARE(status.count(), 3);
    QCOMPARE(status.at(2), QVariantList({true}));
    QVERIFY(client.readRatio(1));
    QVERIFY(ratio.wait(10000));
    QCOMPARE(ratio.at(0), QVariantList({ushort(40), ushort(1)}));
    QCOMPARE(errors.count(), 2);
}

void TestUnplug::transientPortErrorsKeepThePort_data()
{
    QTest::addColumn<int>("provocation");
    QTest::addColumn<QSerialPort::SerialPortError>("error");
    QTest::newRow("error cleared") << 0 << QSerialPort::NoError;
    QTest::newRow("wait for data timed out") << 1 << QSerialPort::TimeoutError;
}

void TestUnplug::transientPortErrorsKeepThePort()
{
    QFETCH(int, provocation);
    QFETCH(QSerialPort::SerialPortError, error);
    MeterSim sim;
    QVERIFY2(sim.start(), qPrintable(sim.lastError()));
    ModbusRtuClient client;
    QVERIFY(client.openPort(sim.portPath(), 115200));
    QSerialPort *port = portOf(client);
    QVERIFY(port);
    QSignalSpy portErrors(port, &QSerialPort::errorOccurred);
    QSignalSpy timeouts(&client, &ModbusRtuClient::requestTimedOut);
    QSignalSpy ratio(&client, &ModbusRtuClient::ratioRead);

    // The error comes while an answer is on its way; closing the port now
    // would lose that answer.
    QVERIFY(sim.command(QStringLiteral("delay-ms 300")));
    QVERIFY(client.readRatio(1));
    if (provocation == 0)
        port->clearError();
    else
        QVERIFY(!port->waitForReadyRead(10));
    QVERIFY(!portErrors.isEmpty());
    QCOMPARE(portErrors.last().at(0).value<QSerialPort::SerialPortError>(), error);
    QVERIFY(port->isOpen());
    QVERIFY(ratio.wait(10000));
    QCOMPARE(ratio.at(0), QVariantList({ushort(40), ushort(1)}));
    QCOMPARE(timeouts.count(), 0);
    QVERIFY(port->isOpen());
}

QTEST_GUILESS_MAIN(TestUnplug)
#include "tst_unplug.moc"
