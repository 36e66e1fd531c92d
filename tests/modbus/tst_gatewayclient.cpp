// The client through a gateway: the simulator's Modbus TCP side (libmodbus's
// own server) and its RTU-over-TCP side, each with the answers a gateway and a
// network give; a hostile gateway that floods the client with junk, and one
// that resets each connection it takes.
#include "junkgateway.h"
#include "metersim.h"
#include "modbus/linkstatistics.h"
#include "modbus/modbusframe.h"
#include "modbus/modbusrtuclient.h"
#include "socketwarnings.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <poll.h>
#include <sys/socket.h>

namespace {

constexpr quint16 ShortTimeoutMs = 400;

enum Transport { ModbusTcp, RtuOverTcp };

struct Gateway
{
    Gateway() : sim({"--static", "--tcp", "0", "--rtu-tcp", "0"}) {}
    bool open(Transport transport)
    {
        return sim.start() &&
               client.openPort(transport == ModbusTcp ? sim.tcpUrl() : sim.rtuTcpUrl(), 9600);
    }
    MeterSim sim;
    ModbusRtuClient client;
};

// What became of one read of the ratios, and its values when it was answered.
struct RatioRead
{
    TransactionOutcome::Result result = TransactionOutcome::Answered;
    int exceptionCode = 0;
    QVariantList values;
};

RatioRead readRatio(ModbusRtuClient &client)
{
    QSignalSpy finished(&client, &ModbusRtuClient::transactionFinished);
    QSignalSpy ratio(&client, &ModbusRtuClient::ratioRead);
    RatioRead read;
    // A request that could not be sent ends before the call returns.
    if (!client.readRatio(1) || (finished.isEmpty() && !finished.wait(10000)))
        return {TransactionOutcome::NotSent, 0, {}};
    const auto outcome = finished.at(0).at(0).value<TransactionOutcome>();
    read.result = outcome.result;
    read.exceptionCode = outcome.exceptionCode;
    if (!ratio.isEmpty())
        read.values = ratio.at(0);
    return read;
}

// The static profile's ratios: CT 40, PT 1.
const QVariantList ProfileRatios{ushort(40), ushort(1)};

// What the client keeps of the answer to a read of the ratios (3 registers).
int ratioReceiveLimit()
{
    PendingRequest ratios;
    ratios.deviceAddress = 1;
    ratios.functionCode = 0x03;
    ratios.registerCount = 3;
    return receiveLimit(ratios);
}

// Closes the peer's side with a reset rather than a goodbye.
void resetConnection(QTcpSocket *peer)
{
    const linger now{1, 0};
    setsockopt(int(peer->socketDescriptor()), SOL_SOCKET, SO_LINGER, &now, sizeof now);
    peer->abort();
}

} // namespace

Q_DECLARE_METATYPE(Transport)
Q_DECLARE_METATYPE(TransactionOutcome::Result)

class TestGatewayClient : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void outcomes_data();
    void outcomes();
    void measurementsAsOnTheSerialLine_data();
    void measurementsAsOnTheSerialLine();
    void connectionDroppedAndMadeAgain_data();
    void connectionDroppedAndMadeAgain();
    void refusedConnection();
    void junkFloodEndsTheTransaction_data();
    void junkFloodEndsTheTransaction();
    void connectionResetUnderTheRequest();
};

void TestGatewayClient::initTestCase()
{
    qRegisterMetaType<TransactionOutcome>();
    qRegisterMetaType<MeasurementMap>("MeasurementMap");
}

void TestGatewayClient::outcomes_data()
{
    QTest::addColumn<Transport>("transport");
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<TransactionOutcome::Result>("result");
    QTest::addColumn<int>("exceptionCode");
    QTest::addColumn<bool>("valuesDelivered");
    const auto answered = TransactionOutcome::Answered;
    const auto timedOut = TransactionOutcome::TimedOut;
    const auto garbled = TransactionOutcome::Garbled;
    const auto exception = TransactionOutcome::Exception;
    for (const auto transport : {ModbusTcp, RtuOverTcp}) {
        const char *name = transport == ModbusTcp ? "modbus tcp" : "rtu over tcp";
        QTest::addRow("%s: answer", name) << transport << QStringList() << answered << 0 << true;
        QTest::addRow("%s: answer split", name)
            << transport << QStringList{"split-gap-ms 30"} << answered << 0 << true;
        QTest::addRow("%s: no answer", name)
            << transport << QStringList{"silent 1 on"} << timedOut << 0 << false;
        QTest::addRow("%s: meter refuses", name)
            << transport << QStringList{"exception 0x0923:2"} << exception << 2 << false;
        QTest::addRow("%s: gateway has no path", name)
            << transport << QStringList{"exception 0x0923:10"} << timedOut << 0 << false;
        QTest::addRow("%s: gateway target did not answer", name)
            << transport << QStringList{"exception 0x0923:11"} << timedOut << 0 << false;
        QTest::addRow("%s: wrong byte count", name)
            << transport << QStringList{"wrong-byte-count on"} << garbled << 0 << false;
        QTest::addRow("%s: answer from another address", name)
            << transport << QStringList{"wrong-address on"} << garbled << 0 << false;
        QTest::addRow("%s: noise before the answer", name)
            << transport << QStringList{"noise 5"} << (transport == ModbusTcp ? garbled : answered)
            << 0 << (transport == RtuOverTcp);
    }
    QTest::newRow("rtu over tcp: corrupted crc")
        << RtuOverTcp << QStringList{"bad-crc on"} << garbled << 0 << false;
    // A late answer to an earlier transaction, with other values, comes
    // first: only the one with this transaction's identifier counts.
    QTest::newRow("modbus tcp: stale answer first")
        << ModbusTcp << QStringList{"stale-tid on"} << answered << 0 << true;
}

void TestGatewayClient::outcomes()
{
    QFETCH(Transport, transport);
    QFETCH(QStringList, faults);
    QFETCH(TransactionOutcome::Result, result);
    QFETCH(int, exceptionCode);
    QFETCH(bool, valuesDelivered);
    Gateway gateway;
    QVERIFY2(gateway.open(transport), qPrintable(gateway.sim.lastError()));
    ModbusRtuClient &client = gateway.client;
    QVERIFY(client.isNetworkLink());
    client.setResponseTimeout(ShortTimeoutMs);
    for (const QString &fault : faults)
        QVERIFY2(gateway.sim.command(fault), qPrintable(gateway.sim.lastError()));

    const RatioRead read = readRatio(client);
    QCOMPARE(int(read.result), int(result));
    QCOMPARE(read.exceptionCode, exceptionCode);
    QCOMPARE(read.values, valuesDelivered ? ProfileRatios : QVariantList());

    // Whatever the fault left on the stream, the next transaction is right.
    QVERIFY(gateway.sim.command("clear-faults"));
    QVERIFY(gateway.sim.command("silent 1 off"));
    QTest::qWait(ShortTimeoutMs);
    const RatioRead next = readRatio(client);
    QCOMPARE(next.result, TransactionOutcome::Answered);
    QCOMPARE(next.values, ProfileRatios);
}

void TestGatewayClient::measurementsAsOnTheSerialLine_data()
{
    QTest::addColumn<Transport>("transport");
    QTest::newRow("modbus tcp") << ModbusTcp;
    QTest::newRow("rtu over tcp") << RtuOverTcp;
}

void TestGatewayClient::measurementsAsOnTheSerialLine()
{
    // The same meter read through its serial line and through the gateway
    // gives the same values, block for block.
    QFETCH(Transport, transport);
    Gateway gateway;
    QVERIFY2(gateway.open(transport), qPrintable(gateway.sim.lastError()));
    ModbusRtuClient serial;
    QVERIFY(serial.openPort(gateway.sim.portPath(), 115200));
    const auto readAll = [](ModbusRtuClient &client) {
        QSignalSpy regular(&client, &ModbusRtuClient::regularDataParsed);
        QSignalSpy energy(&client, &ModbusRtuClient::energyDataParsed);
        client.readRegularData(1);
        client.readEnergyData(1);
        if (!QTest::qWaitFor([&] { return energy.count() == 1; }, 10000) || regular.isEmpty())
            return QList<MeasurementMap>();
        return QList<MeasurementMap>{regular.at(0).at(0).value<MeasurementMap>(),
                                     energy.at(0).at(0).value<MeasurementMap>()};
    };
    const QList<MeasurementMap> throughGateway = readAll(gateway.client);
    const QList<MeasurementMap> onTheLine = readAll(serial);
    QCOMPARE(throughGateway.size(), 2);
    QCOMPARE(throughGateway, onTheLine);
    QCOMPARE(throughGateway.at(0).size(), 24);
}

void TestGatewayClient::connectionDroppedAndMadeAgain_data()
{
    QTest::addColumn<Transport>("transport");
    QTest::addColumn<QString>("drop");
    QTest::addColumn<TransactionOutcome::Result>("inFlight");
    QTest::newRow("modbus tcp: cut mid-answer")
        << ModbusTcp << "cut-answer on" << TransactionOutcome::Garbled;
    QTest::newRow("rtu over tcp: cut mid-answer")
        << RtuOverTcp << "cut-answer on" << TransactionOutcome::Garbled;
    QTest::newRow("modbus tcp: gateway restarts")
        << ModbusTcp << "tcp-close" << TransactionOutcome::Answered;
    QTest::newRow("rtu over tcp: gateway restarts")
        << RtuOverTcp << "tcp-close" << TransactionOutcome::Answered;
}

void TestGatewayClient::connectionDroppedAndMadeAgain()
{
    QFETCH(Transport, transport);
    QFETCH(QString, drop);
    QFETCH(TransactionOutcome::Result, inFlight);
    Gateway gateway;
    QVERIFY2(gateway.open(transport), qPrintable(gateway.sim.lastError()));
    ModbusRtuClient &client = gateway.client;
    client.setResponseTimeout(ShortTimeoutMs);
    QSignalSpy connection(&client, &ModbusRtuClient::connectionStatusChanged);
    QVERIFY(gateway.sim.command(drop));
    if (drop == "tcp-close") {
        // Closed between two requests: the next one makes the connection
        // again and is answered as if nothing had happened.
        QTRY_VERIFY(!client.isPortPresent());
    } else {
        const RatioRead cut = readRatio(client);
        QCOMPARE(int(cut.result), int(inFlight));
        QVERIFY(cut.values.isEmpty());
        QVERIFY(!client.isPortPresent());
        QVERIFY(gateway.sim.command("clear-faults"));
    }
    // The operator's connection never went: only the line under it did.
    QVERIFY(client.isConnected());
    QCOMPARE(connection.count(), 0);
    const RatioRead again = readRatio(client);
    QCOMPARE(again.result, TransactionOutcome::Answered);
    QCOMPARE(again.values, ProfileRatios);
    QVERIFY(client.isPortPresent());
}

void TestGatewayClient::refusedConnection()
{
    // Nothing listens on a port the simulator had and let go.
    QString url;
    {
        MeterSim sim({"--static", "--tcp", "0"});
        QVERIFY(sim.start());
        url = sim.tcpUrl();
    }
    ModbusRtuClient client;
    QSignalSpy errors(&client, &ModbusRtuClient::errorOccurred);
    QSignalSpy connection(&client, &ModbusRtuClient::connectionStatusChanged);
    QVERIFY(!client.openPort(url, 9600));
    QVERIFY(!client.isConnected());
    QCOMPARE(errors.count(), 1);
    QVERIFY2(errors.at(0).at(0).toString().startsWith("无法连接网关："),
             qPrintable(errors.at(0).at(0).toString()));
    QCOMPARE(connection.count(), 0);
    QVERIFY(!client.openPort("tcp://host:99999", 9600));
    QVERIFY(errors.last().at(0).toString().startsWith("网关地址无效"));
}

void TestGatewayClient::junkFloodEndsTheTransaction_data()
{
    QTest::addColumn<Transport>("transport");
    QTest::addColumn<int>("junkBytes");
    for (const int kb : {64, 1024}) {
        QTest::addRow("rtu over tcp, %d KB", kb) << RtuOverTcp << kb * 1024;
        QTest::addRow("modbus tcp after a bad header, %d KB", kb) << ModbusTcp << kb * 1024;
    }
}

void TestGatewayClient::junkFloodEndsTheTransaction()
{
    // A gateway sends a flood of junk ahead of the first answer. However much
    // comes, the transaction ends as garbled within its timeout, the frame
    // log gets what the transaction kept (an answer's worth and one largest
    // frame) and how much more came, and the next request goes over a
    // connection made anew, clear of the junk.
    QFETCH(Transport, transport);
    QFETCH(int, junkBytes);
    MeterSim sim({"--static", "--tcp", "0", "--rtu-tcp", "0"});
    QVERIFY2(sim.start(), qPrintable(sim.lastError()));
    JunkGateway gateway(transport == ModbusTcp ? sim.tcpUrl() : sim.rtuTcpUrl(),
                        {junkBytes, transport == ModbusTcp, 1});
    QVERIFY2(gateway.start(), qPrintable(gateway.lastError()));
    ModbusRtuClient client;
    QVERIFY(client.openPort(gateway.url(), 9600));
    constexpr int TimeoutMs = 1000;
    client.setResponseTimeout(TimeoutMs);
    QList<QPair<QByteArray, int>> received;
    connect(&client, &ModbusRtuClient::frameSeen, this,
            [&received](bool sent, const QByteArray &bytes, int bytesCut) {
                if (!sent)
                    received.append({bytes, bytesCut});
            });

    QElapsedTimer took;
    took.start();
    const RatioRead flooded = readRatio(client);
    const qint64 ms = took.elapsed();
    qInfo("flooded transaction ended after %lld ms", ms);
    QCOMPARE(flooded.result, TransactionOutcome::Garbled);
    QVERIFY2(ms < TimeoutMs + 100, qPrintable(QString::number(ms)));
    QCOMPARE(received.size(), 1);
    QCOMPARE(received.at(0).first.size(), ratioReceiveLimit());
    QVERIFY(received.at(0).second > 0);

    const RatioRead next = readRatio(client);
    QCOMPARE(next.result, TransactionOutcome::Answered);
    QCOMPARE(next.values, ProfileRatios);
    QCOMPARE(gateway.connections(), 2);
}

void TestGatewayClient::connectionResetUnderTheRequest()
{
    // The gateway takes the connection and resets it before the client has
    // looked: the request's write meets the reset. The connection is away
    // then, not a socket that says it stands while it takes nothing, and the
    // next request makes it again.
    DeadSocketWarnings warnings;
    QTcpServer resetter;
    QVERIFY(resetter.listen(QHostAddress::LocalHost));
    const quint16 port = resetter.serverPort();
    ModbusRtuClient client;
    client.setResponseTimeout(ShortTimeoutMs);
    QVERIFY(client.openPort(QStringLiteral("tcp://127.0.0.1:%1").arg(port), 9600));
    QVERIFY(resetter.hasPendingConnections() || resetter.waitForNewConnection(5000));
    resetConnection(resetter.nextPendingConnection());
    // The reset reaches the client's socket before its event loop runs again.
    const auto *own = client.findChild<QTcpSocket *>();
    QVERIFY(own);
    pollfd reset{int(own->socketDescriptor()), POLLIN, 0};
    QCOMPARE(poll(&reset, 1, 5000), 1);

    const RatioRead cut = readRatio(client);
    QCOMPARE(cut.result, TransactionOutcome::NotSent);
    QVERIFY(!client.isPortPresent());
    QVERIFY(client.isConnected());

    resetter.close();
    MeterSim sim({"--static", "--tcp", QString::number(port)});
    QVERIFY2(sim.start(), qPrintable(sim.lastError()));
    const RatioRead again = readRatio(client);
    QCOMPARE(again.result, TransactionOutcome::Answered);
    QCOMPARE(again.values, ProfileRatios);
    QVERIFY(client.isPortPresent());
    QCOMPARE(warnings.count(), 0);
}

QTEST_GUILESS_MAIN(TestGatewayClient)
#include "tst_gatewayclient.moc"
