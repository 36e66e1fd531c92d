// The client against the simulated meter on a pseudo-terminal.
#include "metersim.h"
#include "modbus/modbusframe.h"
#include "modbus/modbusrtuclient.h"

#include <QSerialPort>
#include <QtTest>

#include <cstddef>
#include <type_traits>

namespace {

// Any caller may pass a null parent; the form that takes a port must not make
// that call ambiguous.
static_assert(std::is_constructible<ModbusRtuClient, std::nullptr_t>::value,
              "ModbusRtuClient(nullptr) must name the parent-only constructor");
static_assert(!std::is_convertible<std::nullptr_t, ModbusRtuClient>::value,
              "the parent-only constructor stays explicit");

// Long enough for a loaded machine, short enough to keep the suite quick.
constexpr quint16 ShortTimeoutMs = 300;

// Pairs a simulated meter with a client; the constructor arguments go to the simulator.
struct Link
{
    explicit Link(const QStringList &args = {QStringLiteral("--static")}) : sim(args) {}
    // The simulator starts first, and && keeps the client from opening a port that was never made.
    bool open() { return sim.start() && client.openPort(sim.portPath(), 115200); }
    // Members are built in declaration order and destroyed in reverse, so the client is destroyed
    // before the simulator it talks to.
    MeterSim sim;
    ModbusRtuClient client;
};

// Refuses the next `refusals` frames written to it.
class RefusingSerialPort : public QSerialPort
{
public:
    // Drops by one for each writeData call that is refused.
    int refusals = 0;

protected:
    qint64 writeData(const char *data, qint64 size) override
    {
        if (refusals > 0) {
            --refusals;
            // -1 is a failed write for QIODevice, which the client then sees as a send that did
            // not go out.
            return -1;
        }
        return QSerialPort::writeData(data, size);
    }
};

} // namespace

class TestModbusRtuClient : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void measurementBlocks();
    void energyCounterIsExact();
    void energyAloneEmitsAllDataParsed();
    void configurationReadsAndWrites();
    void ratioWriteSendsTwoFramesInOrder();
    void deviceInformationChain();
    void exceptionTexts_data();
    void exceptionTexts();
    void refusedFirstRatioWriteDropsTheSecond();
    void timeoutCarriesStartAndDevice();
    void readTimeoutKeepsQueueWriteTimeoutDropsIt();
    void deviceInfoStepTimeout();
    void responseTimeoutSetting();
    void outcomesStatisticsAndIdle();
    void queueOrder();
    void refusals();
    void closeAndReopenAnnounce();
    void faultyAnswers_data();
    void faultyAnswers();
    void lateAnswerIsDiscarded();
    void silenceBetweenFrames();
    void sendFailure();
    void pacedLine_data();
    void pacedLine();
};

void TestModbusRtuClient::initTestCase()
{
    // QSignalSpy stores signal arguments as QVariant, so MeasurementMap must be registered under
    // that name before a spy records it.
    qRegisterMetaType<MeasurementMap>("MeasurementMap");
}

void TestModbusRtuClient::measurementBlocks()
{
    Link link;
    QVERIFY(link.open());
    ModbusRtuClient &c = link.client;
    QSignalSpy regular(&c, &ModbusRtuClient::regularDataParsed);
    QSignalSpy pf(&c, &ModbusRtuClient::powerFactorDataParsed);
    QSignalSpy freq(&c, &ModbusRtuClient::frequencyDataParsed);
    QSignalSpy energy(&c, &ModbusRtuClient::energyDataParsed);
    // Address 2 is queued first and times out while the other requests wait behind it.
    QVERIFY(c.readRegularData(2) == true);
    QVERIFY(c.readPowerFactorData(1));
    QVERIFY(c.readFrequencyData(1));
    QVERIFY(c.readEnergyData(1));
    // Energy is queued last, so its arrival means every earlier request has finished, the
    // timed-out one included. The 10 s wait leaves room for that timeout.
    QTRY_COMPARE_WITH_TIMEOUT(energy.count(), 1, 10000);

    // Address 2 is not on the line: only meter 1 answers.
    QCOMPARE(regular.count(), 0);
    QVERIFY(c.readRegularData(1));
    QTRY_COMPARE_WITH_TIMEOUT(regular.count(), 1, 10000);

    const auto r = regular.at(0).at(0).value<MeasurementMap>();
    // 24 values arrive, and the list below checks 18 of them.
    QCOMPARE(r.size(), 24);
    const QList<QPair<const char *, double>> expected = {
        {"Phase A Current", 1.234},         {"Phase B Current", 2.345},
        {"Phase C Current", 3.456},         {"Average Current", 2.345},
        {"AB Line Voltage", 400.1},         {"BC Line Voltage", 400.2},
        {"CA Line Voltage", 400.3},         {"Average Line Voltage", 400.2},
        {"Phase A Voltage", 230.1},         {"Phase B Voltage", 230.2},
        {"Phase C Voltage", 230.3},         {"Average Phase Voltage", 230.2},
        {"Phase A Active Power", 250.5},    {"Total Active Power", 1351.5},
        {"Phase A Reactive Power", -120.3}, {"Total Reactive Power", 60.0},
        {"Phase C Apparent Power", 700.8},  {"Total Apparent Power", 1501.8}};
    // qFuzzyCompare compares relatively and never passes against 0.0, so every expected value here
    // is non-zero.
    for (const auto &e : expected)
        QVERIFY2(qFuzzyCompare(r.value(e.first), e.second), e.first);

    const auto p = pf.at(0).at(0).value<MeasurementMap>();
    QCOMPARE(p.size(), 4);
    QVERIFY(qFuzzyCompare(p.value("Phase A Power Factor"), 0.987));
    QVERIFY(qFuzzyCompare(p.value("Phase B Power Factor"), -0.95));
    const auto f = freq.at(0).at(0).value<MeasurementMap>();
    QCOMPARE(f.keys(), QStringList{"Frequency"});
    QVERIFY(qFuzzyCompare(f.value("Frequency"), 49.98));
    const auto e = energy.at(0).at(0).value<MeasurementMap>();
    QCOMPARE(e.size(), 9);
    QVERIFY(qFuzzyCompare(e.value("Net Reactive Energy"), -12.3456));
}

void TestModbusRtuClient::energyCounterIsExact()
{
    Link link;
    QVERIFY(link.open());
    QSignalSpy energy(&link.client, &ModbusRtuClient::energyDataParsed);
    QVERIFY(link.client.readEnergyData(1));
    QVERIFY(energy.wait(5000));
    const auto e = energy.at(0).at(0).value<MeasurementMap>();
    // 12345678912 exceeds the 32-bit range of 4294967295. This checks that no high bits of the
    // counter are lost before it is scaled by 10000.
    QCOMPARE(e.value("Input Active Energy"), 12345678912 / 10000.0);
    // QCOMPARE treats doubles fuzzily, so the fixed four-decimal text is the exact check.
    QCOMPARE(QString::number(e.value("Input Active Energy"), 'f', 4), QString("1234567.8912"));
}

void TestModbusRtuClient::energyAloneEmitsAllDataParsed()
{
    Link link;
    QVERIFY(link.open());
    QStringList order;
    ModbusRtuClient &c = link.client;
    connect(&c, &ModbusRtuClient::energyDataParsed, this, [&] { order << "energy"; });
    connect(&c, &ModbusRtuClient::allDataParsed, this, [&] { order << "all"; });
    connect(&c, &ModbusRtuClient::dataReceived, this,
            [&](const QVector<quint16> &d) { order << QString("data %1").arg(d.size()); });
    QVERIFY(c.readEnergyData(1));
    // The whole list is compared, so a missing, extra or reordered signal fails. The parsed map
    // comes first, then allDataParsed, then the 36 raw registers.
    QTRY_COMPARE_WITH_TIMEOUT(order, QStringList({"energy", "all", "data 36"}), 5000);
}

void TestModbusRtuClient::configurationReadsAndWrites()
{
    Link link;
    QVERIFY(link.open());
    ModbusRtuClient &c = link.client;
    QSignalSpy ratio(&c, &ModbusRtuClient::ratioRead);
    QSignalSpy alarm(&c, &ModbusRtuClient::alarmSettingsRead);
    QSignalSpy alarmWritten(&c, &ModbusRtuClient::alarmSettingsWritten);
    QSignalSpy address(&c, &ModbusRtuClient::addressRead);
    QSignalSpy control(&c, &ModbusRtuClient::energyControlRead);
    QSignalSpy controlWritten(&c, &ModbusRtuClient::energyControlWritten);

    // Seven requests are queued before any answer, and they run in call order.
    QVERIFY(c.readRatio(1));
    QVERIFY(c.readDeviceAddress(1));
    QVERIFY(c.readEnergyControl(1));
    QVERIFY(c.writeAlarmSettings(1, 5, 2400, 1800, 3, 1, 0));
    QVERIFY(c.readAlarmSettings(1));
    QVERIFY(c.writeEnergyControl(1, 0));
    QVERIFY(c.readEnergyControl(1));
    // The second control emission belongs to the last request, so by then every earlier one has
    // finished.
    QTRY_COMPARE_WITH_TIMEOUT(control.count(), 2, 10000);

    // The simulator's ratio registers read 40 and 1, as in the later ratio checks.
    QCOMPARE(ratio.at(0), QVariantList({ushort(40), ushort(1)}));
    QCOMPARE(address.at(0), QVariantList({ushort(1)}));
    QCOMPARE(control.at(0), QVariantList({ushort(1)}));
    QCOMPARE(alarmWritten.count(), 1);
    QCOMPARE(alarmWritten.at(0), QVariantList({true}));
    // The alarm read follows the write in the queue, so it returns the six values just written.
    QCOMPARE(alarm.at(0), QVariantList({ushort(5), ushort(2400), ushort(1800), ushort(3), ushort(1),
                                        ushort(0)}));
    QCOMPARE(controlWritten.count(), 1);
    // Energy control reads 1 before the write of 0 and reads 0 after it.
    QCOMPARE(control.at(1), QVariantList({ushort(0)}));
    // The alarm write reached the meter as one 0x10 frame over 0x0A20..0x0A25.
    QVERIFY(
        link.sim.receivedFrames().contains(buildWriteRequest(1, 0x0A20, {5, 2400, 1800, 3, 1, 0})));
}

void TestModbusRtuClient::ratioWriteSendsTwoFramesInOrder()
{
    Link link;
    QVERIFY(link.open());
    ModbusRtuClient &c = link.client;
    QSignalSpy written(&c, &ModbusRtuClient::ratioWritten);
    QSignalSpy ratio(&c, &ModbusRtuClient::ratioRead);
    // Clearing first makes the log below exactly these three frames.
    link.sim.clearFrameLog();
    QVERIFY(c.writeRatio(1, 100, 10));
    QVERIFY(c.readRatio(1));
    QTRY_COMPARE_WITH_TIMEOUT(ratio.count(), 1, 5000);
    // The pair of writes gives a single ratioWritten.
    QCOMPARE(written.count(), 1);
    QCOMPARE(ratio.at(0), QVariantList({ushort(100), ushort(10)}));
    // writeRatio sends two single-register writes, 0x0923 then 0x0925. The read of three registers
    // from 0x0923 then sees both values.
    QCOMPARE(link.sim.receivedFrames(), QList<QByteArray>({buildWriteRequest(1, 0x0923, {100}),
                                                           buildWriteRequest(1, 0x0925, {10}),
                                                           buildReadRequest(1, 0x0923, 3)}));
}

void TestModbusRtuClient::deviceInformationChain()
{
    // The simulator answers at addresses 1 and 5 and reports the given model; the chain is read
    // from address 5.
    Link link({"--static", "--address", "1,5", "--model", "TM8215C-X"});
    QVERIFY(link.open());
    QSignalSpy info(&link.client, &ModbusRtuClient::deviceInfoRead);
    QSignalSpy data(&link.client, &ModbusRtuClient::dataReceived);
    QVERIFY(link.client.readDeviceInfo(5));
    QVERIFY(info.wait(5000));
    // Four strings come from four reads. Each step emits dataReceived, while deviceInfoRead comes
    // once at the end.
    QCOMPARE(info.at(0), QVariantList({"TM8215C-X", "V1.03", "V2.1", "C2.02"}));
    QCOMPARE(data.count(), 4);
    // The log holds only the chain: 16 registers from 0x0900, then three each from 0x0910, 0x0913
    // and 0x0916.
    QCOMPARE(link.sim.receivedFrames(),
             QList<QByteArray>({buildReadRequest(5, 0x0900, 16), buildReadRequest(5, 0x0910, 3),
                                buildReadRequest(5, 0x0913, 3), buildReadRequest(5, 0x0916, 3)}));
}

void TestModbusRtuClient::exceptionTexts_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("operation");
    QTest::addColumn<QString>("text");
    // The fault "exception 0x0923:N" makes the simulator answer code N at register 0x0923, where
    // readRatio starts.
    QTest::newRow("read, code 02") << "exception 0x0923:2" << 0 << "设备返回异常码 0x02";
    QTest::newRow("read, code 09") << "exception 0x0923:9" << 0 << "设备返回异常码 0x09";
    // A gateway's codes, from a meter on the line itself: its answer as any
    // other exception.
    QTest::newRow("read, code 0A") << "exception 0x0923:10" << 0 << "设备返回异常码 0x0A";
    // Codes 10 and 11 are written as two upper-case hex digits, 0x0A and 0x0B.
    QTest::newRow("read, code 0B") << "exception 0x0923:11" << 0 << "设备返回异常码 0x0B";
    // No fault is set, yet the simulator refuses the address write. The client reports a fixed
    // text naming register 0x092A instead of the code.
    QTest::newRow("address write refused")
        << "" << 1 << "仪表拒绝写入通讯地址：C2.02 规约把 0x092A 标为只读，请在仪表面板设置";
    QTest::newRow("energy control write refused")
        << "exception 0x0934:4" << 2 << "设备返回异常码 0x04";
}

void TestModbusRtuClient::exceptionTexts()
{
    QFETCH(QString, fault);
    QFETCH(int, operation);
    QFETCH(QString, text);
    Link link;
    QVERIFY(link.open());
    // An empty fault column leaves the simulator as it was started.
    if (!fault.isEmpty())
        QVERIFY(link.sim.command(fault));
    ModbusRtuClient &c = link.client;
    QSignalSpy errors(&c, &ModbusRtuClient::errorOccurred);
    QSignalSpy addressWritten(&c, &ModbusRtuClient::addressWritten);
    QSignalSpy controlWritten(&c, &ModbusRtuClient::energyControlWritten);
    switch (operation) {
    case 0:
        QVERIFY(c.readRatio(1));
        break;
    case 1:
        QVERIFY(c.writeDeviceAddress(1, 9));
        break;
    default:
        QVERIFY(c.writeEnergyControl(1, 2));
        break;
    }
    QVERIFY(errors.wait(5000));
    QCOMPARE(errors.at(0).at(0).toString(), text);
    // A refused write emits neither of the two confirmation signals.
    QCOMPARE(addressWritten.count() + controlWritten.count(), 0);
    // The link carries on after an exception.
    QSignalSpy address(&c, &ModbusRtuClient::addressRead);
    QVERIFY(c.readDeviceAddress(1));
    QVERIFY(address.wait(5000));
    // The address read must come back with 1, the simulator's address, on the same link.
    QCOMPARE(address.at(0), QVariantList({ushort(1)}));
}

void TestModbusRtuClient::refusedFirstRatioWriteDropsTheSecond()
{
    Link link;
    QVERIFY(link.open());
    QVERIFY(link.sim.command("exception 0x0923:2"));
    ModbusRtuClient &c = link.client;
    QSignalSpy errors(&c, &ModbusRtuClient::errorOccurred);
    QSignalSpy written(&c, &ModbusRtuClient::ratioWritten);
    link.sim.clearFrameLog();
    QVERIFY(c.writeRatio(1, 100, 10));
    QVERIFY(errors.wait(5000));
    QCOMPARE(errors.at(0).at(0).toString(), QString("设备返回异常码 0x02"));
    // The queue is empty: the refused first half took the second write with it.
    QVERIFY(!c.isBusy());
    // Only the first write frame reached the meter; 0x0925 was never sent.
    QCOMPARE(link.sim.receivedFrames(), QList<QByteArray>({buildWriteRequest(1, 0x0923, {100})}));
    QCOMPARE(written.count(), 0);
}

void TestModbusRtuClient::timeoutCarriesStartAndDevice()
{
    Link link;
    QVERIFY(link.open());
    QSignalSpy timeouts(&link.client, &ModbusRtuClient::requestTimedOut);
    QSignalSpy errors(&link.client, &ModbusRtuClient::errorOccurred);
    // Address 9 is not on the line, and this request gives its own 300 ms timeout.
    QVERIFY(link.client.readHoldingRegisters(ReadGeneric, 9, 0x0180, 8, ShortTimeoutMs));
    QVERIFY(timeouts.wait(5000));
    // The timeout signal carries the start register and the device address, in that order.
    QCOMPARE(timeouts.at(0), QVariantList({ushort(0x0180), uchar(9)}));
    // A timeout is reported through requestTimedOut only, not as an error.
    QCOMPARE(errors.count(), 0);
}

void TestModbusRtuClient::readTimeoutKeepsQueueWriteTimeoutDropsIt()
{
    Link link;
    QVERIFY(link.open());
    // The simulator stays silent for requests at 0x0A20.
    QVERIFY(link.sim.command("silent-register 0x0A20"));
    ModbusRtuClient &c = link.client;
    QSignalSpy timeouts(&c, &ModbusRtuClient::requestTimedOut);
    QSignalSpy address(&c, &ModbusRtuClient::addressRead);

    QVERIFY(c.readHoldingRegisters(ReadGeneric, 1, 0x0A20, 6, ShortTimeoutMs));
    QVERIFY(c.readDeviceAddress(1));
    QVERIFY(address.wait(5000));
    // After the read timed out, the address read queued behind it still ran.
    QCOMPARE(timeouts.count(), 1);

    link.sim.clearFrameLog();
    // A write that times out drops what is queued behind it instead.
    QVERIFY(c.writeMultipleRegisters(WriteGeneric, 1, 0x0A20, {1, 2, 3, 4, 5, 6}, ShortTimeoutMs));
    QVERIFY(c.readDeviceAddress(1));
    QVERIFY(timeouts.wait(5000));
    QCOMPARE(timeouts.at(1), QVariantList({ushort(0x0A20), uchar(1)}));
    QVERIFY(!c.isBusy());
    // The log was cleared before the write, so only the write frame went out. The address read
    // queued after it was never sent.
    QCOMPARE(link.sim.receivedFrames().size(), 1);
    QCOMPARE(address.count(), 1);
}

void TestModbusRtuClient::deviceInfoStepTimeout()
{
    Link link;
    QVERIFY(link.open());
    // The second step of the chain, at 0x0910, gets no answer.
    QVERIFY(link.sim.command("silent-register 0x0910"));
    QSignalSpy timeouts(&link.client, &ModbusRtuClient::requestTimedOut);
    QSignalSpy info(&link.client, &ModbusRtuClient::deviceInfoRead);
    QVERIFY(link.client.readDeviceInfo(1));
    // 8 s leaves room for the first step's answer and the second step's timeout.
    QVERIFY(timeouts.wait(8000));
    QCOMPARE(timeouts.at(0), QVariantList({ushort(0x0910), uchar(1)}));
    // The chain stops at the silent step and reports no partial information.
    QCOMPARE(info.count(), 0);
    QVERIFY(!link.client.isBusy());
}

void TestModbusRtuClient::responseTimeoutSetting()
{
    Link link;
    QVERIFY(link.open());
    ModbusRtuClient &c = link.client;
    c.setResponseTimeout(300);
    QSignalSpy timeouts(&c, &ModbusRtuClient::requestTimedOut);
    QSignalSpy data(&c, &ModbusRtuClient::dataReceived);

    // A silent meter's 5000 ms read ends after the setting's 300 ms.
    QElapsedTimer clock;
    clock.start();
    // With the setting at 300, this request's own 5000 ms is replaced, so the timeout comes well
    // before 3 s.
    QVERIFY(c.readHoldingRegisters(ReadGeneric, 9, 0x0180, 8, 5000));
    QVERIFY(timeouts.wait(3000));
    QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(timeouts.at(0), QVariantList({ushort(0x0180), uchar(9)}));

    // It also lengthens a request's own timeout: a slow answer is taken.
    c.setResponseTimeout(1500);
    QVERIFY(link.sim.command("delay-ms 500"));
    // The simulator now answers 500 ms late. The request asks for 200 ms, but the setting of 1500
    // replaces that, and the answer is taken.
    QVERIFY(c.readHoldingRegisters(ReadGeneric, 1, 0x092A, 1, 200));
    QVERIFY(data.wait(3000));
    QCOMPARE(data.at(0).at(0).value<QVector<quint16>>(), QVector<quint16>({1}));
    // The slow answer added no timeout.
    QCOMPARE(timeouts.count(), 1);

    // 0 gives every request its own timeout back.
    c.setResponseTimeout(0);
    // With 0 the request's own 200 ms applies again, which is shorter than the 500 ms delay, so
    // the request times out.
    QVERIFY(c.readHoldingRegisters(ReadGeneric, 1, 0x092A, 1, 200));
    QVERIFY(timeouts.wait(3000));
    QCOMPARE(timeouts.count(), 2);
}

void TestModbusRtuClient::queueOrder()
{
    // Three simulated meters; as read below, each holds its own address in register 0x092A.
    Link link({"--static", "--address", "1,2,3"});
    QVERIFY(link.open());
    ModbusRtuClient &c = link.client;
    QList<QVector<quint16>> answers;
    connect(&c, &ModbusRtuClient::dataReceived, this,
            [&](const QVector<quint16> &d) { answers.append(d); });
    // Addresses are queued out of order to show that sending follows the call order, not the
    // address.
    for (quint8 device : {3, 1, 2})
        QVERIFY(c.readHoldingRegisters(ReadGeneric, device, 0x092A, 1, 3000));
    // The client reports busy as soon as requests are queued.
    QVERIFY(c.isBusy());
    QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 3, 5000);
    QCOMPARE(answers, QList<QVector<quint16>>({{3}, {1}, {2}}));
    QCOMPARE(link.sim.receivedFrames(),
             QList<QByteArray>({buildReadRequest(3, 0x092A, 1), buildReadRequest(1, 0x092A, 1),
                                buildReadRequest(2, 0x092A, 1)}));
}

void TestModbusRtuClient::refusals()
{
    // A client that never opened a port refuses every request.
    ModbusRtuClient closed;
    QSignalSpy closedErrors(&closed, &ModbusRtuClient::errorOccurred);
    QVERIFY(!closed.readRegularData(1));
    QVERIFY(!closed.writeRatio(1, 1, 1));
    // Each refused call emits one errorOccurred with the same text and queues nothing.
    QCOMPARE(closedErrors.count(), 2);
    QCOMPARE(closedErrors.at(0).at(0).toString(), QString("设备未连接"));
    QCOMPARE(closedErrors.at(1).at(0).toString(), QString("设备未连接"));
    QVERIFY(!closed.isBusy());

    Link link;
    QVERIFY(link.open());
    ModbusRtuClient &c = link.client;
    QSignalSpy errors(&c, &ModbusRtuClient::errorOccurred);
    QSignalSpy data(&c, &ModbusRtuClient::dataReceived);
    // A read of 125 registers and a read of 0 are both refused, and both get the same text, which
    // names 124.
    QVERIFY(!c.readHoldingRegisters(ReadGeneric, 1, 0x0100, 125, 1000));
    QVERIFY(!c.readHoldingRegisters(ReadGeneric, 1, 0x0100, 0, 1000));
    // For writes the limit is 123: 124 values and no values are each refused with the
    // invalid-count text.
    QVERIFY(!c.writeMultipleRegisters(WriteGeneric, 1, 0x0A20, QVector<quint16>(124, 0), 1000));
    QVERIFY(!c.writeMultipleRegisters(WriteGeneric, 1, 0x0A20, {}, 1000));
    QCOMPARE(errors.count(), 4);
    QCOMPARE(errors.at(0).at(0).toString(), QString("寄存器数量 125 超过协议上限 (124)"));
    QCOMPARE(errors.at(1).at(0).toString(), QString("寄存器数量 0 超过协议上限 (124)"));
    QCOMPARE(errors.at(2).at(0).toString(), QString("寄存器数量无效"));
    QCOMPARE(errors.at(3).at(0).toString(), QString("寄存器数量无效"));
    // Refused requests never enter the queue.
    QVERIFY(!c.isBusy());

    // The limits themselves are sent (the meter refuses 123 registers at
    // 0x0A20 with an exception, which still proves the frame went out).
    QVERIFY(c.readHoldingRegisters(ReadGeneric, 1, 0x0100, 124, 3000));
    QVERIFY(data.wait(5000));
    // The read at the limit, 124, goes out and all 124 values come back.
    QCOMPARE(data.at(0).at(0).value<QVector<quint16>>().size(), 124);
    link.sim.clearFrameLog();
    QVERIFY(c.writeMultipleRegisters(WriteGeneric, 1, 0x0100, QVector<quint16>(123, 7), 3000));
    QVERIFY(link.sim.waitForReceivedFrames(1));
    // 7 bytes of address, function, start, quantity and byte count, 246 data bytes and 2 CRC
    // bytes: 9 + 2 × 123 = 255.
    QCOMPARE(link.sim.receivedFrames().at(0).size(), 9 + 2 * 123);
}

void TestModbusRtuClient::closeAndReopenAnnounce()
{
    MeterSim sim;
    QVERIFY(sim.start());
    ModbusRtuClient c;
    QSignalSpy status(&c, &ModbusRtuClient::connectionStatusChanged);
    QSignalSpy errors(&c, &ModbusRtuClient::errorOccurred);
    // Closing a client that never opened still announces the disconnected state once.
    c.closePort();
    QCOMPARE(status.count(), 1);
    QCOMPARE(status.at(0), QVariantList({false}));
    QVERIFY(c.openPort(sim.portPath(), 9600));
    // The count reaches 3 with the last entry true, so reopening at another rate announces
    // connected again.
    QVERIFY(c.openPort(sim.portPath(), 19200));
    QCOMPARE(status.count(), 3);
    QCOMPARE(status.at(2), QVariantList({true}));
    QVERIFY(c.isConnected());

    // A failed open announces no status change and emits one error whose text starts with a fixed
    // prefix.
    QVERIFY(!c.openPort("/nonexistent/tty", 9600));
    QCOMPARE(status.count(), 3);
    QCOMPARE(errors.count(), 1);
    QVERIFY(errors.at(0).at(0).toString().startsWith("无法打开串口："));
}

void TestModbusRtuClient::faultyAnswers_data()
{
    QTest::addColumn<QString>("fault");
    // answered says whether the ratio still arrives despite the fault; in the other rows the
    // request ends in a timeout.
    QTest::addColumn<bool>("answered");
    QTest::newRow("noise before the answer") << "noise 5" << true;
    QTest::newRow("answer split with a gap") << "split-gap-ms 30" << true;
    QTest::newRow("corrupted crc") << "bad-crc on" << false;
    QTest::newRow("wrong byte count") << "wrong-byte-count on" << false;
    QTest::newRow("answer from another address") << "wrong-address on" << false;
    QTest::newRow("dropped answer") << "drop-every 1" << false;
}

void TestModbusRtuClient::faultyAnswers()
{
    QFETCH(QString, fault);
    QFETCH(bool, answered);
    Link link;
    QVERIFY(link.open());
    QVERIFY(link.sim.command(fault));
    ModbusRtuClient &c = link.client;
    QSignalSpy ratio(&c, &ModbusRtuClient::ratioRead);
    QSignalSpy timeouts(&c, &ModbusRtuClient::requestTimedOut);
    // ReadRatio with start 0x0923 and count 3 must emit ratioRead, just as readRatio does.
    QVERIFY(c.readHoldingRegisters(ReadRatio, 1, 0x0923, 3, 1000));
    // Exactly one of the two outcomes ends the request.
    QTRY_COMPARE_WITH_TIMEOUT(ratio.count() + timeouts.count(), 1, 5000);
    QCOMPARE(ratio.count(), answered ? 1 : 0);
    if (answered)
        QCOMPARE(ratio.at(0), QVariantList({ushort(40), ushort(1)}));

    // Whatever the fault left behind, the next transaction succeeds.
    QVERIFY(link.sim.command("clear-faults"));
    QVERIFY(c.readRatio(1));
    // A refused answer leaves one ratio in total, and a tolerated one leaves two.
    QTRY_COMPARE_WITH_TIMEOUT(ratio.count(), answered ? 2 : 1, 5000);
    QCOMPARE(ratio.last(), QVariantList({ushort(40), ushort(1)}));
}

void TestModbusRtuClient::lateAnswerIsDiscarded()
{
    Link link;
    QVERIFY(link.open());
    // The answer comes 600 ms late, after the 200 ms timeout asked for below.
    QVERIFY(link.sim.command("delay-ms 600"));
    ModbusRtuClient &c = link.client;
    QSignalSpy timeouts(&c, &ModbusRtuClient::requestTimedOut);
    QSignalSpy data(&c, &ModbusRtuClient::dataReceived);
    QVERIFY(c.readHoldingRegisters(ReadGeneric, 1, 0x0923, 3, 200));
    QVERIFY(timeouts.wait(5000));
    // Let the late answer arrive while nothing is pending.
    const auto answersSent = [&] {
        int sent = 0;
        // Frames that the simulator sent have received false; counting them shows when the late
        // answer went out.
        for (const auto &frame : link.sim.frameLog())
            sent += frame.received ? 0 : 1;
        return sent;
    };
    QTRY_COMPARE_WITH_TIMEOUT(answersSent(), 1, 5000);
    // The 50 ms let the stale bytes reach the client.
    QTest::qWait(50);
    QCOMPARE(data.count(), 0);
    QVERIFY(link.sim.command("delay-ms 0"));
    QVERIFY(c.readDeviceAddress(1));
    QVERIFY(data.wait(5000));
    // A single register holding the address shows that the stale three-register ratio answer was
    // not taken for this read.
    QCOMPARE(data.at(0).at(0).value<QVector<quint16>>(), QVector<quint16>({1}));
}

void TestModbusRtuClient::silenceBetweenFrames()
{
    Link link;
    QVERIFY(link.open());
    ModbusRtuClient &c = link.client;
    QSignalSpy data(&c, &ModbusRtuClient::dataReceived);
    // The second request goes out from the result slot of the first.
    connect(&c, &ModbusRtuClient::ratioRead, this, [&] { c.readDeviceAddress(1); });
    link.sim.clearFrameLog();
    QVERIFY(c.readRatio(1));
    QTRY_COMPARE_WITH_TIMEOUT(data.count(), 2, 5000);
    const auto log = link.sim.frameLog();
    // Four frames in all: request, answer, request, answer.
    QCOMPARE(log.size(), 4);
    QVERIFY(!log.at(1).received);
    QVERIFY(log.at(2).received);
    // Times are in microseconds, measured from the first answer to the second request.
    const qint64 gapUs = log.at(2).us - log.at(1).us;
    QVERIFY2(gapUs >= ModbusRtuClient::interFrameSilenceUs(115200),
             qPrintable(QString("gap %1 us").arg(gapUs)));
    // These values agree with 3.5 characters of 11 bits rounded up: 38.5 / 9600 s = 4010.4 µs,
    // which gives 4011, and 38.5 / 19200 s = 2005.2 µs, which gives 2006. At 38400 the value is a
    // fixed 1750, not 1003.
    QCOMPARE(ModbusRtuClient::interFrameSilenceUs(9600), 4011);
    QCOMPARE(ModbusRtuClient::interFrameSilenceUs(19200), 2006);
    QCOMPARE(ModbusRtuClient::interFrameSilenceUs(38400), 1750);
}

void TestModbusRtuClient::outcomesStatisticsAndIdle()
{
    // Two meters, and the simulator answers address 2 with exception code 2 at 0x0923.
    Link link({"--static", "--address", "1,2", "--exception", "0x0923:2@2"});
    QVERIFY(link.open());
    ModbusRtuClient &c = link.client;
    // 300 ms keeps the timeout at the absent address 7 short.
    c.setResponseTimeout(300);
    QSignalSpy outcomes(&c, &ModbusRtuClient::transactionFinished);
    QSignalSpy idle(&c, &ModbusRtuClient::lineIdle);

    QVERIFY(c.readRatio(1));             // answered
    QVERIFY(c.readRatio(2));             // exception 02
    QVERIFY(c.readRatio(7));             // nobody there
    QVERIFY(c.writeEnergyControl(1, 1)); // confirmed
    QTRY_COMPARE_WITH_TIMEOUT(outcomes.count(), 4, 5000);
    // Every later answer carries a bad CRC, so bytes arrive but none of them forms an answer.
    QVERIFY(link.sim.command("bad-crc on"));
    QVERIFY(c.readRatio(1)); // bytes arrive, none make an answer
    QTRY_COMPARE_WITH_TIMEOUT(outcomes.count(), 5, 5000);

    QList<int> results;
    // qAsConst keeps the range loop from detaching the spy's list.
    for (const QList<QVariant> &args : qAsConst(outcomes))
        results << args.at(0).value<TransactionOutcome>().result;
    // A confirmed write counts as Answered and a bad-CRC answer as Garbled; TimedOut is the case
    // where nothing came.
    QCOMPARE(results, QList<int>({TransactionOutcome::Answered, TransactionOutcome::Exception,
                                  TransactionOutcome::TimedOut, TransactionOutcome::Answered,
                                  TransactionOutcome::Garbled}));
    const auto exception = outcomes.at(1).at(0).value<TransactionOutcome>();
    QCOMPARE(exception.deviceAddress, quint8(2));
    QCOMPARE(exception.startAddress, quint16(0x0923));
    QCOMPARE(exception.exceptionCode, quint8(2));

    const LinkStatistics &stats = c.statistics();
    QCOMPARE(stats.perAddress().keys(), QList<int>({1, 2, 7}));
    // Address 1 saw three requests: two ratio reads and the control write. The write's
    // confirmation is one of its two answers.
    QCOMPARE(stats.forAddress(1).requests, 3ull);
    QCOMPARE(stats.forAddress(1).answers, 2ull);
    QCOMPARE(stats.forAddress(1).garbled, 1ull);
    // Exceptions are counted per code.
    QCOMPARE(stats.forAddress(2).exceptions.value(2), 1ull);
    QCOMPARE(stats.forAddress(7).timeouts, 1ull);
    // Five requests in all, one for each outcome above.
    QCOMPARE(stats.total().requests, 5ull);

    // The line went idle twice, each time once everything queued was done.
    QTRY_COMPARE_WITH_TIMEOUT(idle.count(), 2, 2000);
    QVERIFY(!c.isBusy());
    // resetStatistics empties the per-address table.
    c.resetStatistics();
    QVERIFY(c.statistics().perAddress().isEmpty());
}

void TestModbusRtuClient::sendFailure()
{
    Link link;
    // Only the simulator is started here; the client below is built on the refusing port.
    QVERIFY(link.sim.start());
    // A serial port buffers writes and reports success even when the other
    // side is gone, so a refused send is provoked by a port that refuses.
    auto *port = new RefusingSerialPort;
    // The client opens the given port instead of one of its own.
    ModbusRtuClient c(nullptr, port);
    QVERIFY(c.openPort(link.sim.portPath(), 115200));
    int &refusals = port->refusals;
    refusals = 1;
    QSignalSpy errors(&c, &ModbusRtuClient::errorOccurred);
    QSignalSpy written(&c, &ModbusRtuClient::ratioWritten);
    QSignalSpy address(&c, &ModbusRtuClient::addressRead);

    // A ratio write whose first half cannot be sent leaves nothing queued.
    link.sim.clearFrameLog();
    QVERIFY(c.writeRatio(1, 100, 10));
    // The error is counted right after the call returns, with no wait, so the refusal is reported
    // from within writeRatio. writeRatio still returned true.
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).toString(), QString("数据发送失败"));
    // The second ratio frame was dropped together with the first.
    QVERIFY(!c.isBusy());

    // A read that cannot be sent lets the queue go on.
    refusals = 1;
    // The operation itself was accepted into the queue; only the port refused.
    QVERIFY(c.readHoldingRegisters(ReadGeneric, 1, 0x0100, 2, 1000));
    QVERIFY(c.readDeviceAddress(1));
    QVERIFY(address.wait(5000));
    // The second error is the refused read; the address read behind it went out and was answered.
    QCOMPARE(errors.count(), 2);
    QCOMPARE(written.count(), 0);
    // Only the address read, one register at 0x092A, reached the simulator; neither refused frame
    // did.
    QCOMPARE(link.sim.receivedFrames(), QList<QByteArray>({buildReadRequest(1, 0x092A, 1)}));
}

void TestModbusRtuClient::pacedLine_data()
{
    QTest::addColumn<QStringList>("faults");
    QTest::newRow("answers at the wire's pace") << QStringList();
    // The client waits out the rest of an answer it has begun; a pause in the
    // middle longer than that wait must not lose it.
    QTest::newRow("answer split by a pause") << QStringList{"split-gap-ms 150"};
    QTest::newRow("noise before the answer") << QStringList{"noise 3"};
}

void TestModbusRtuClient::pacedLine()
{
    QFETCH(QStringList, faults);
    // The simulator sends at the pace of a 9600 baud wire, and the client opens at the same rate.
    Link link({"--static", "--wire-baud", "9600"});
    QVERIFY(link.sim.start());
    ModbusRtuClient &c = link.client;
    QVERIFY(c.openPort(link.sim.portPath(), 9600));
    for (const QString &fault : faults)
        QVERIFY(link.sim.command(fault));
    QSignalSpy regular(&c, &ModbusRtuClient::regularDataParsed);
    QSignalSpy energy(&c, &ModbusRtuClient::energyDataParsed);
    QSignalSpy ratio(&c, &ModbusRtuClient::ratioRead);
    QSignalSpy timeouts(&c, &ModbusRtuClient::requestTimedOut);
    QVERIFY(c.readRegularData(1));
    QVERIFY(c.readEnergyData(1));
    QVERIFY(c.readRatio(1));
    // The ratio read is queued last, so its arrival means the two longer reads before it are done.
    QVERIFY(ratio.wait(10000));
    // No request timed out, so each answer was taken whole, whether paused or behind noise.
    QCOMPARE(timeouts.count(), 0);
    QCOMPARE(regular.count(), 1);
    QCOMPARE(energy.count(), 1);
    const auto r = regular.at(0).at(0).value<MeasurementMap>();
    QCOMPARE(r.value("Phase A Voltage"), 230.1);
    QCOMPARE(r.value("Total Apparent Power"), 1501.8);
    QCOMPARE(energy.at(0).at(0).value<MeasurementMap>().value("Input Active Energy"),
             12345678912 / 10000.0);
    QCOMPARE(ratio.at(0), QVariantList({ushort(40), ushort(1)}));
}

QTEST_GUILESS_MAIN(TestModbusRtuClient)
#include "tst_modbusrtuclient.moc"
