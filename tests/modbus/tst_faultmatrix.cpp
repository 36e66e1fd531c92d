// Every fault the line can bring to an answer, against every kind of
// transaction: what the client makes of it, that nothing but the meter's true
// values ever reaches a result signal, and that the link works afterwards.
#include "metersim.h"
#include "modbus/modbusrtuclient.h"
#include "staticprofile.h"

#include <QtTest>

#include <memory>

namespace {

enum Transaction { MeasurementBlock, RatioRead, AlarmWrite, DeviceInformation };
enum Outcome { Accepted, TimedOut, Exception };

constexpr quint8 Meter = 1;
// For answers that come: only a loaded machine brings them anywhere near it.
constexpr quint16 LongTimeoutMs = 3000;
// For answers that never come, so that the matrix does not wait for nothing.
constexpr quint16 ShortTimeoutMs = 300;
// Well after the short timeout, so that the answer is late even on a loaded machine.
constexpr int LateAnswerMs = 1000;

constexpr quint16 AddressRegister = 0x092A;

// Where each transaction starts, and the register its exceptions are tied to:
// for the device information the second step, to end the chain half-way.
quint16 startRegister(Transaction t)
{
    switch (t) {
    case MeasurementBlock:
        return 0x0180;
    case RatioRead:
        return 0x0923;
    case AlarmWrite:
        return 0x0A20;
    case DeviceInformation:
        return 0x0900;
    }
    return 0;
}

quint16 exceptionRegister(Transaction t)
{
    return t == DeviceInformation ? 0x0910 : startRegister(t);
}

QString hex4(quint16 value)
{
    return QStringLiteral("0x") +
           QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0')).toUpper();
}

QString joined(const QVector<quint16> &values)
{
    QStringList texts;
    for (quint16 v : values)
        texts << QString::number(v);
    return texts.join(QLatin1Char(','));
}

// The blocks the static meter serves unchanged, by their first register.
const QList<QPair<quint16, int>> &staticBlocks()
{
    static const QList<QPair<quint16, int>> blocks = {
        {0x0180, 8}, {0x0923, 3}, {AddressRegister, 1}, {0x0900, 16},
        {0x0910, 3}, {0x0913, 3}, {0x0916, 3}};
    return blocks;
}

QVector<quint16> trueRegisters(quint16 start, int count)
{
    QVector<quint16> values;
    for (int i = 0; i < count; ++i)
        values << staticRegisterValue(Meter, quint16(start + i));
    return values;
}

QString mapText(const MeasurementMap &map)
{
    QStringList texts;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        texts << it.key() + QLatin1Char('=') + QString::number(it.value(), 'f', 3);
    return texts.join(QStringLiteral(", "));
}

MeasurementMap truePowerFactors()
{
    MeasurementMap map;
    for (const StaticQuantity &q : staticQuantities(Meter))
        if (q.reg >= 0x0180 && q.reg < 0x0188)
            map.insert(QString::fromLatin1(q.key), q.value());
    return map;
}

// Each client signal as one line of text. A register block the static meter
// serves is named by its first register, so that any other content, which
// could only be a wrong value, shows up as its numbers.
class EventLog
{
public:
    explicit EventLog(ModbusRtuClient &c)
    {
        using C = ModbusRtuClient;
        QObject::connect(&c, &C::dataReceived, &context, [this](const QVector<quint16> &d) {
            for (const auto &block : staticBlocks())
                if (d == trueRegisters(block.first, block.second)) {
                    add("data " + hex4(block.first));
                    return;
                }
            add("data " + joined(d));
        });
        QObject::connect(&c, &C::powerFactorDataParsed, &context,
                         [this](const MeasurementMap &m) { add("powerFactor " + mapText(m)); });
        QObject::connect(&c, &C::ratioRead, &context, [this](ushort current, ushort voltage) {
            add(QStringLiteral("ratio %1 %2").arg(current).arg(voltage));
        });
        QObject::connect(&c, &C::alarmSettingsWritten, &context,
                         [this](bool ok) { add(ok ? "alarmWritten true" : "alarmWritten false"); });
        QObject::connect(&c, &C::alarmSettingsRead, &context,
                         [this](ushort a, ushort b, ushort c, ushort d, ushort e, ushort f) {
                             add("alarm " + joined({a, b, c, d, e, f}));
                         });
        QObject::connect(&c, &C::addressRead, &context,
                         [this](ushort a) { add(QStringLiteral("address %1").arg(a)); });
        QObject::connect(
            &c, &C::deviceInfoRead, &context,
            [this](const QString &m, const QString &s, const QString &h, const QString &p) {
                add("deviceInfo " + QStringList{m, s, h, p}.join('/'));
            });
        QObject::connect(&c, &C::requestTimedOut, &context, [this](ushort start, uchar device) {
            add(QStringLiteral("timeout %1 @%2").arg(hex4(start)).arg(device));
        });
        QObject::connect(&c, &C::errorOccurred, &context,
                         [this](const QString &text) { add("error " + text); });
        // Nothing in the matrix may bring any of these.
        QObject::connect(&c, &C::regularDataParsed, &context, [this] { add("regular"); });
        QObject::connect(&c, &C::frequencyDataParsed, &context, [this] { add("frequency"); });
        QObject::connect(&c, &C::energyDataParsed, &context, [this] { add("energy"); });
        QObject::connect(&c, &C::allDataParsed, &context, [this] { add("allData"); });
        QObject::connect(&c, &C::ratioWritten, &context, [this] { add("ratioWritten"); });
        QObject::connect(&c, &C::addressWritten, &context, [this] { add("addressWritten"); });
        QObject::connect(&c, &C::energyControlRead, &context, [this] { add("energyControl"); });
        QObject::connect(&c, &C::energyControlWritten, &context,
                         [this] { add("energyControlWritten"); });
        QObject::connect(&c, &C::connectionStatusChanged, &context,
                         [this](bool up) { add(up ? "connected" : "disconnected"); });
    }

    QStringList events;

private:
    void add(const QString &event) { events << event; }
    QObject context;
};

// What the log holds when a transaction is answered with the meter's values.
QStringList answered(Transaction t)
{
    switch (t) {
    case MeasurementBlock:
        return {"powerFactor " + mapText(truePowerFactors()), "data 0x0180"};
    case RatioRead:
        return {QStringLiteral("ratio %1 %2").arg(staticCurrentRatio).arg(staticVoltageRatio),
                "data 0x0923"};
    case AlarmWrite:
        return {"alarmWritten true"};
    case DeviceInformation:
        return {"data 0x0900", "data 0x0910", "data 0x0913",
                "deviceInfo " + QStringList{staticModelText, staticSoftwareText, staticHardwareText,
                                            staticProtocolText}
                                    .join('/'),
                "data 0x0916"};
    }
    return {};
}

const QStringList addressAnswered = {QStringLiteral("address %1").arg(Meter), "data 0x092A"};

// The client's signals for the faulty transaction and the read of the
// meter's address queued right behind it.
QStringList expectedEvents(Transaction t, Outcome outcome, const QString &code)
{
    const QString timeout = QStringLiteral("timeout %1 @%2").arg(hex4(startRegister(t))).arg(Meter);
    const QString addressTimeout =
        QStringLiteral("timeout %1 @%2").arg(hex4(AddressRegister)).arg(Meter);
    const QString error = QStringLiteral("error 设备返回异常码 0x") + code;
    const bool write = t == AlarmWrite;
    const QStringList first = answered(t);
    if (t == DeviceInformation) {
        // The next step of the chain is queued behind the address read.
        switch (outcome) {
        case Accepted:
            return QStringList{first.at(0)} + addressAnswered + first.mid(1);
        case TimedOut:
            return {timeout, addressTimeout};
        case Exception:
            return QStringList{first.at(0)} + addressAnswered + QStringList{error};
        }
    }
    switch (outcome) {
    case Accepted:
        return first + addressAnswered;
    case TimedOut:
        // A failed write takes what was queued behind it along; a failed read does not.
        return write ? QStringList{timeout} : QStringList{timeout, addressTimeout};
    case Exception:
        return write ? QStringList{error} : QStringList{error} + addressAnswered;
    }
    return {};
}

// The requests the meter saw for the faulty transaction and the address read
// behind it, as "function start".
QStringList expectedRequests(Transaction t, Outcome outcome)
{
    const QString address = QStringLiteral("03 0x092A");
    switch (t) {
    case MeasurementBlock:
        return {"03 0x0180", address};
    case RatioRead:
        return {"03 0x0923", address};
    case AlarmWrite:
        return outcome == Accepted ? QStringList{"10 0x0A20", address} : QStringList{"10 0x0A20"};
    case DeviceInformation:
        switch (outcome) {
        case Accepted:
            return {"03 0x0900", address, "03 0x0910", "03 0x0913", "03 0x0916"};
        case TimedOut:
            return {"03 0x0900", address};
        case Exception:
            return {"03 0x0900", address, "03 0x0910"};
        }
    }
    return {};
}

QStringList requestsSeen(const MeterSim &sim)
{
    QStringList requests;
    for (const QByteArray &frame : sim.receivedFrames())
        requests << QStringLiteral("%1 %2")
                        .arg(quint8(frame.at(1)), 2, 16, QLatin1Char('0'))
                        .arg(hex4(quint16(quint8(frame.at(2)) << 8 | quint8(frame.at(3)))));
    return requests;
}

struct Link
{
    MeterSim sim{{QStringLiteral("--static")}};
    ModbusRtuClient client;
    bool open() { return sim.start() && client.openPort(sim.portPath(), 115200); }
};

} // namespace

class TestFaultMatrix : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void faultyAnswer_data();
    void faultyAnswer();

private:
    bool issue(Transaction t, quint16 timeoutMs, const QVector<quint16> &alarmValues);
    bool waitIdle(int timeoutMs = 15000);

    // One meter and one client for the whole matrix; a failed row leaves
    // them to the next one only if they are known to be in order.
    std::unique_ptr<Link> link;
};

void TestFaultMatrix::initTestCase()
{
    qRegisterMetaType<MeasurementMap>("MeasurementMap");
}

void TestFaultMatrix::init()
{
    if (link)
        return;
    link = std::make_unique<Link>();
    QVERIFY2(link->open(), qPrintable(link->sim.lastError()));
}

void TestFaultMatrix::cleanup()
{
    if (QTest::currentTestFailed() || !link->sim.command(QStringLiteral("clear-faults")))
        link.reset();
}

void TestFaultMatrix::faultyAnswer_data()
{
    QTest::addColumn<int>("transaction");
    QTest::addColumn<QStringList>("fault"); // simulator commands; %1 is the exception register
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("code"); // the exception code as the error text shows it
    QTest::addColumn<bool>("late");    // answers are still on their way after the timeout
    QTest::addColumn<int>("serial");   // makes the alarm values of each row unique

    struct Fault
    {
        QString name;
        QStringList commands;
        Outcome outcome;
        QString code;
        bool late;
    };
    QList<Fault> faults = {
        {"noise before the answer", {"noise 5"}, Accepted, {}, false},
        {"answer split with a gap", {"split-gap-ms 30"}, Accepted, {}, false},
        {"corrupted crc", {"bad-crc on"}, TimedOut, {}, false},
        {"wrong byte count", {"wrong-byte-count on"}, TimedOut, {}, false},
        {"answer from another address", {"wrong-address on"}, TimedOut, {}, false},
        {"late answer", {QStringLiteral("delay-ms %1").arg(LateAnswerMs)}, TimedOut, {}, true},
        {"dropped answer", {"drop-every 1"}, TimedOut, {}, false},
    };
    // On a serial line every code is the meter's answer, 0x0A and 0x0B too:
    // only behind a gateway do those two mean the meter did not answer.
    for (int code = 0x01; code <= 0x0B; ++code) {
        const QString text = QStringLiteral("%1").arg(code, 2, 16, QLatin1Char('0')).toUpper();
        faults.append({"exception " + text,
                       {"exception %1:" + QString::number(code)},
                       Exception,
                       text,
                       false});
    }

    const QList<QPair<Transaction, const char *>> transactions = {
        {MeasurementBlock, "power-factor block"},
        {RatioRead, "ratio read"},
        {AlarmWrite, "alarm write"},
        {DeviceInformation, "device information"}};
    int serial = 0;
    for (const auto &t : transactions) {
        for (const Fault &f : faults) {
            QTest::addRow("%s / %s", t.second, qPrintable(f.name))
                << int(t.first) << f.commands << int(f.outcome) << f.code << f.late << serial++;
        }
    }
}

void TestFaultMatrix::faultyAnswer()
{
    QFETCH(int, transaction);
    QFETCH(QStringList, fault);
    QFETCH(int, outcome);
    QFETCH(QString, code);
    QFETCH(bool, late);
    QFETCH(int, serial);
    const auto t = Transaction(transaction);
    MeterSim &sim = link->sim;
    ModbusRtuClient &client = link->client;

    for (const QString &command : fault) {
        const QString line =
            command.contains("%1") ? command.arg(hex4(exceptionRegister(t))) : command;
        QVERIFY2(sim.command(line), qPrintable(sim.lastError()));
    }
    EventLog log(client);
    sim.clearFrameLog();
    const quint16 timeoutMs = outcome == TimedOut ? ShortTimeoutMs : LongTimeoutMs;
    const QVector<quint16> faultyAlarm{5, quint16(2400 + serial), 1900, 3, 0, 1};
    QVERIFY(issue(t, timeoutMs, faultyAlarm));
    QVERIFY(client.readHoldingRegisters(ReadAddress, Meter, AddressRegister, 1, timeoutMs));
    QVERIFY(waitIdle());
    if (late) {
        // Each late answer arrives while nothing is pending and has to be let go.
        QVERIFY(QTest::qWaitFor(
            [&] { return sim.transmittedFrames().size() == sim.receivedFrames().size(); }, 10000));
        QTest::qWait(100);
    }
    QCOMPARE(log.events, expectedEvents(t, Outcome(outcome), code));
    QCOMPARE(requestsSeen(sim), expectedRequests(t, Outcome(outcome)));
    QVERIFY(client.isConnected());

    // The same transaction right after on the same link, the fault gone.
    QVERIFY(sim.command(QStringLiteral("clear-faults")));
    log.events.clear();
    const QVector<quint16> alarm{5, quint16(2600 + serial), 2100, 4, 0, 1};
    QVERIFY(issue(t, LongTimeoutMs, alarm));
    if (t == AlarmWrite)
        QVERIFY(client.readHoldingRegisters(ReadAlarm, Meter, 0x0A20, 6, LongTimeoutMs));
    QVERIFY(waitIdle());
    QStringList expected = answered(t);
    if (t == AlarmWrite)
        expected << "alarm " + joined(alarm) << "data " + joined(alarm);
    QCOMPARE(log.events, expected);
}

bool TestFaultMatrix::issue(Transaction t, quint16 timeoutMs, const QVector<quint16> &alarmValues)
{
    ModbusRtuClient &c = link->client;
    switch (t) {
    case MeasurementBlock:
        return c.readHoldingRegisters(ReadPowerFactor, Meter, 0x0180, 8, timeoutMs);
    case RatioRead:
        return c.readHoldingRegisters(ReadRatio, Meter, 0x0923, 3, timeoutMs);
    case AlarmWrite:
        return c.writeMultipleRegisters(WriteAlarm, Meter, 0x0A20, alarmValues, timeoutMs);
    case DeviceInformation:
        return c.readHoldingRegisters(ReadDeviceModel, Meter, 0x0900, 16, timeoutMs);
    }
    return false;
}

bool TestFaultMatrix::waitIdle(int timeoutMs)
{
    return QTest::qWaitFor([this] { return !link->client.isBusy(); }, timeoutMs);
}

QTEST_GUILESS_MAIN(TestFaultMatrix)
#include "tst_faultmatrix.moc"
