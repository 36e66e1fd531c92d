// tm8215c-sim --wire-baud: requests and answers take the time an RS-485 wire at that speed
// would, and answers arrive byte by byte. Only lower bounds on time are checked, since a busy
// machine can make the simulator slower but never faster than the wire.
#include "simline.h"
#include "staticprofile.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QtTest>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Time of bytes on the wire, 10 bits each.
double bytesMs(int bytes, int baud)
{
    return bytes * 10000.0 / baud;
}

// The quiet a meter keeps after a request before it answers.
double silenceMs(int baud)
{
    return baud > 19200 ? 1.75 : 3.5 * 11 * 1000.0 / baud;
}

// The static meter 1's answer to a read, built from the profile's values.
QByteArray readAnswer(int start, int count)
{
    QByteArray frame;
    frame.append(char(1)).append(char(0x03)).append(char(2 * count));
    for (int i = 0; i < count; ++i) {
        const quint16 value = staticRegisterValue(1, quint16(start + i));
        frame.append(char(value >> 8)).append(char(value & 0xFF));
    }
    return withCrc(frame);
}

// The host's end of the port, raw, noting when each piece it reads arrives.
class RawPort
{
public:
    explicit RawPort(const QString &path)
        : fd(::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK))
    {
        termios tio{};
        if (fd >= 0 && tcgetattr(fd, &tio) == 0) {
            cfmakeraw(&tio);
            tcsetattr(fd, TCSANOW, &tio);
        }
        clock.start();
    }
    ~RawPort()
    {
        if (fd >= 0)
            ::close(fd);
    }
    RawPort(const RawPort &) = delete;
    RawPort &operator=(const RawPort &) = delete;

    bool isOpen() const { return fd >= 0; }
    bool send(const QByteArray &bytes)
    {
        return ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    }
    // Reads until count bytes are in; each read's time, in ms since the port was opened,
    // goes to arrivals.
    QByteArray receive(int count, QVector<double> &arrivals, int timeoutMs = 5000)
    {
        QByteArray got;
        QDeadlineTimer deadline(timeoutMs);
        while (got.size() < count && !deadline.hasExpired()) {
            pollfd pfd{fd, POLLIN, 0};
            if (poll(&pfd, 1, int(deadline.remainingTime())) <= 0)
                continue;
            char chunk[512];
            const ssize_t n =
                ::read(fd, chunk, size_t(qMin<int>(sizeof chunk, count - got.size())));
            if (n > 0) {
                got.append(chunk, int(n));
                arrivals.append(clock.nsecsElapsed() / 1e6);
            }
        }
        return got;
    }
    double elapsedMs() const { return clock.nsecsElapsed() / 1e6; }

private:
    int fd;
    QElapsedTimer clock;
};

QStringList pacedArgs(int baud, const QStringList &more = {})
{
    return QStringList{"--static", "--wire-baud", QString::number(baud)} + more;
}

} // namespace

class TestWireBaud : public QObject
{
    Q_OBJECT

private slots:
    void answersTakeTheWireTime_data();
    void answersTakeTheWireTime();
    void requestsWaitForTheAnswerOnTheWire();
    void badSpeedsAreRefused_data();
    void badSpeedsAreRefused();
};

void TestWireBaud::answersTakeTheWireTime_data()
{
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<int>("faultMs"); // what the faults add to the wire time
    QTest::newRow("124 registers at 9600") << 9600 << 0x0100 << 124 << QStringList{} << 0;
    QTest::newRow("124 registers at 115200") << 115200 << 0x0100 << 124 << QStringList{} << 0;
    QTest::newRow("124 registers at 921600") << 921600 << 0x0100 << 124 << QStringList{} << 0;
    QTest::newRow("2 registers at 115200") << 115200 << 0x0100 << 2 << QStringList{} << 0;
    QTest::newRow("3 registers at 1200") << 1200 << 0x0923 << 3 << QStringList{} << 0;
    QTest::newRow("delay on top") << 9600 << 0x0923 << 3 << QStringList{"--delay-ms", "100"} << 100;
    QTest::newRow("split gap on top")
        << 9600 << 0x0100 << 124 << QStringList{"--split-gap-ms", "100"} << 100;
}

void TestWireBaud::answersTakeTheWireTime()
{
    QFETCH(int, baud);
    QFETCH(int, start);
    QFETCH(int, count);
    QFETCH(QStringList, faults);
    QFETCH(int, faultMs);
    const QByteArray request = readRequest(1, start, count);
    const QByteArray answer = readAnswer(start, count);
    const double wireMs = bytesMs(request.size() + answer.size(), baud) + silenceMs(baud) + faultMs;

    MeterSim sim(pacedArgs(baud, faults));
    QVERIFY2(sim.start(), qPrintable(sim.lastError()));
    {
        RawPort port(sim.portPath());
        QVERIFY(port.isOpen());
        QVector<double> arrivals;
        const double sent = port.elapsedMs();
        QVERIFY(port.send(request));
        QCOMPARE(port.receive(answer.size(), arrivals).toHex(), answer.toHex());
        const double first = arrivals.first() - sent;
        const double last = arrivals.last() - sent;
        QVERIFY2(first >= bytesMs(request.size() + 1, baud) + silenceMs(baud),
                 qPrintable(QString::number(first)));
        QVERIFY2(last >= wireMs - 0.01, qPrintable(QString::number(last)));
        const double answerMs = bytesMs(answer.size(), baud);
        if (answerMs >= 20) {
            // Written as the wire carries it: the first bytes are there long before the
            // last, in many pieces.
            QVERIFY2(arrivals.size() >= 3, qPrintable(QString::number(arrivals.size())));
            QVERIFY2(last - first >= answerMs / 3, qPrintable(QString::number(last - first)));
        }
    }

    // A client that checks the whole frame takes it at that pace too.
    ModbusMaster master(sim.portPath());
    QVERIFY(master.isOpen());
    QElapsedTimer clock;
    clock.start();
    QVector<quint16> regs;
    QCOMPARE(master.read(1, start, count, &regs), 0);
    const double tookMs = clock.nsecsElapsed() / 1e6;
    QVERIFY2(tookMs >= wireMs - 0.01, qPrintable(QString::number(tookMs)));
    for (int i = 0; i < count; ++i)
        QCOMPARE(regs[i], staticRegisterValue(1, quint16(start + i)));
}

void TestWireBaud::requestsWaitForTheAnswerOnTheWire()
{
    const int baud = 9600;
    MeterSim sim(pacedArgs(baud));
    QVERIFY2(sim.start(), qPrintable(sim.lastError()));
    RawPort port(sim.portPath());
    QVERIFY(port.isOpen());
    const QByteArray longRead = readRequest(1, 0x0100, 124);
    const QByteArray shortRead = readRequest(1, 0x0923, 3);
    const QByteArray answers = readAnswer(0x0100, 124) + readAnswer(0x0923, 3);

    QVector<double> arrivals;
    const double sent = port.elapsedMs();
    QVERIFY(port.send(longRead));
    QByteArray got = port.receive(1, arrivals);
    QCOMPARE(got.size(), 1);
    // The meter is talking: the next request waits for the wire.
    QVERIFY(port.send(shortRead));
    got += port.receive(answers.size() - 1, arrivals);
    QCOMPARE(got.toHex(), answers.toHex());
    const double tookMs = arrivals.last() - sent;
    const double wireMs = bytesMs(2 * longRead.size() + answers.size(), baud) + 2 * silenceMs(baud);
    QVERIFY2(tookMs >= wireMs - 0.01, qPrintable(QString::number(tookMs)));

    QVERIFY(QTest::qWaitFor([&] { return sim.frameLog().size() >= 4; }, 5000));
    const auto log = sim.frameLog();
    QCOMPARE(log.size(), 4);
    const QList<bool> directions{log[0].received, log[1].received, log[2].received,
                                 log[3].received};
    QCOMPARE(directions, QList<bool>({true, false, true, false}));
    QCOMPARE(log[2].bytes, shortRead);
}

void TestWireBaud::badSpeedsAreRefused_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("zero") << QStringList{"--wire-baud", "0"};
    QTest::newRow("not a number") << QStringList{"--wire-baud", "abc"};
    QTest::newRow("far too fast") << QStringList{"--wire-baud", "99999999"};
    QTest::newRow("just too slow") << QStringList{"--wire-baud=1199"};
    QTest::newRow("just too fast") << QStringList{"--wire-baud=921601"};
    QTest::newRow("negative") << QStringList{"--wire-baud", "-9600"};
    QTest::newRow("no value") << QStringList{"--static", "--wire-baud"};
}

void TestWireBaud::badSpeedsAreRefused()
{
    QFETCH(QStringList, args);
    QProcess sim;
    sim.start(MeterSim::executablePath(), args);
    QVERIFY(sim.waitForFinished(10000));
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.exitCode(), 2);
    QVERIFY(sim.readAllStandardOutput().isEmpty()); // no port was offered
    QVERIFY(sim.readAllStandardError().contains("wire-baud"));
}

QTEST_GUILESS_MAIN(TestWireBaud)
#include "tst_wirebaud.moc"
