// tm8215c-sim's TCP sides, as a gateway presents the meters: the Modbus TCP side judged by
// libmodbus's own TCP client and by Debian's mbpoll against what the pty line serves, its
// faults as literal bytes on a raw socket, and the RTU-over-TCP side against the pty.
#include "simline.h"

#include <QtTest>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int portOf(const QString &url)
{
    // QUrl::port() gives -1 when the URL carries no port, which is why callers check for a
    // positive result before connecting.
    return QUrl(url).port();
}

// A plain TCP client on 127.0.0.1, so that the bytes a test sees are exactly those sent.
class RawClient
{
public:
    explicit RawClient(int port)
    {
        // Whether socket() or connect() fails, fd ends as -1, so isOpen() reports it and the
        // destructor closes nothing twice.
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(uint16_t(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            close(fd);
            fd = -1;
        }
    }
    ~RawClient()
    {
        if (fd >= 0)
            close(fd);
    }
    RawClient(const RawClient &) = delete;
    RawClient &operator=(const RawClient &) = delete;

    bool isOpen() const { return fd >= 0; }
    bool send(const QByteArray &bytes)
    {
        // MSG_NOSIGNAL makes a send to a peer that already closed return an error instead of
        // raising SIGPIPE and ending the test process. A partial send also counts as failure,
        // since the count must equal the whole array.
        return ::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
    }
    // What arrives until at least `expected` bytes are in and quietMs pass without more, the
    // peer closes (closed: true), or timeoutMs pass.
    QByteArray receive(int expected, bool *closed = nullptr, int quietMs = 300,
                       int timeoutMs = 5000)
    {
        QByteArray bytes;
        QElapsedTimer timer;
        timer.start();
        bool ended = false;
        while (!ended && timer.elapsed() < timeoutMs) {
            // Until `expected` bytes are in, poll waits for whatever remains of the overall
            // timeout; after that it waits only quietMs for stragglers. With expected 0, as in the
            // tcp-close row, the 300 ms quiet wait applies from the start, so the call returns on
            // closure or after 300 ms of silence.
            const int wait = bytes.size() >= expected ? quietMs : int(timeoutMs - timer.elapsed());
            pollfd p{fd, POLLIN, 0};
            // A poll timeout or error stops the loop without marking the connection ended. Only
            // recv returning 0 or a negative value sets `ended`, so a recv error is reported as
            // closed too.
            if (poll(&p, 1, qMax(wait, 0)) <= 0)
                break;
            char chunk[512];
            const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
            if (n > 0)
                bytes.append(chunk, int(n));
            else
                ended = true;
        }
        if (closed)
            *closed = ended;
        return bytes;
    }

private:
    int fd = -1;
};

// A Modbus TCP read of holding registers, written out by hand.
QByteArray mbapRead(int transaction, int unit, int start, int count)
{
    // MBAP header, then the PDU: transaction id, protocol id 0, length 6 (unit, function and four
    // PDU bytes), unit, function 0x03, start, count. The count's high byte is fixed at 0, so
    // counts above 255 wrap. For example, mbapRead(1, 1, 0x0923, 3) gives 00 01 00 00 00 06 01 03
    // 09 23 00 03.
    const char bytes[] = {
        char(transaction >> 8), char(transaction), 0, 0,          0, 6, char(unit), 0x03,
        char(start >> 8),       char(start),       0, char(count)};
    return QByteArray(bytes, sizeof bytes);
}

// Holding registers read by mbpoll over Modbus TCP, register -> value; empty and problem set
// when mbpoll fails.
QMap<int, quint16> readWithMbpoll(int port, int unit, int start, int count, QString &problem)
{
    QProcess process;
    process.start(QStandardPaths::findExecutable("mbpoll"),
                  {"-m", "tcp", "-p", QString::number(port), "-a", QString::number(unit), "-0",
                   "-r", QString::number(start), "-c", QString::number(count), "-t", "4", "-1",
                   "-q", "127.0.0.1"});
    // A program that cannot start, runs past 30 s or exits non-zero all land here. Kill ends a
    // hung mbpoll before the QProcess is destroyed.
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        process.kill();
        problem = "mbpoll failed: " + QString::fromLocal8Bit(process.readAllStandardError() +
                                                             process.readAllStandardOutput());
        return {};
    }
    // Each output line of the form "[register]: value" becomes one map entry; other lines do not
    // match and are ignored.
    static const QRegularExpression line(R"(^\[(\d+)\]:\s+(\d+))",
                                         QRegularExpression::MultilineOption);
    // A QMap keeps keys sorted, so values() later come out in ascending register order, matching
    // the order of the pty read.
    QMap<int, quint16> registers;
    auto it = line.globalMatch(QString::fromLocal8Bit(process.readAllStandardOutput()));
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        registers.insert(m.captured(1).toInt(), quint16(m.captured(2).toUInt()));
    }
    return registers;
}

// Read 0x0923-0x0925 of static meter 1 (ratios 40, 0, 1) over Modbus TCP, transaction 0x1234.
const QByteArray ratioRequest = QByteArray::fromHex("123400000006010309230003");
const QByteArray ratioAnswerTcp = QByteArray::fromHex("123400000009010306002800000001");

} // namespace

// Qt Test runs each private slot as a test function; a slot ending in _data fills the rows that
// its namesake fetches with QFETCH.
class TestSimTcp : public QObject
{
    Q_OBJECT

private slots:
    void tcpClientsReadWhatThePtyReads_data();
    void tcpClientsReadWhatThePtyReads();
    void writesAreSharedWithThePty_data();
    void writesAreSharedWithThePty();
    void meterChecksApplyOverTcp_data();
    void meterChecksApplyOverTcp();
    void absentUnitGetsNoAnswer();
    void connectionsAreAnsweredApart();
    void tcpFaultsOnTheWire_data();
    void tcpFaultsOnTheWire();
    void rtuOverTcpIsTheLine_data();
    void rtuOverTcpIsTheLine();
    void helpDocumentsTheTcpSides();
};

void TestSimTcp::tcpClientsReadWhatThePtyReads_data()
{
    QTest::addColumn<bool>("mbpoll"); // else libmodbus's own TCP client
    QTest::addColumn<int>("unit");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("count");
    QTest::newRow("libmodbus, meter 1, regular block") << false << 1 << 0x0100 << 124;
    QTest::newRow("libmodbus, meter 3, energy block") << false << 3 << 0x0600 << 36;
    QTest::newRow("mbpoll, meter 1, regular block") << true << 1 << 0x0100 << 124;
    QTest::newRow("mbpoll, meter 3, regular block") << true << 3 << 0x0100 << 124;
}

void TestSimTcp::tcpClientsReadWhatThePtyReads()
{
    QFETCH(bool, mbpoll);
    QFETCH(int, unit);
    QFETCH(int, start);
    QFETCH(int, count);
    if (mbpoll && QStandardPaths::findExecutable("mbpoll").isEmpty())
        QSKIP("mbpoll is not installed (Debian package mbpoll)");
    // The port the TCP side actually listens on is taken from tcpUrl() afterwards, not from the
    // argument.
    Line line({"--static", "--address", "1,3", "--tcp", "0"});
    QVERIFY2(line.open(), qPrintable(line.sim.lastError()));
    const int port = portOf(line.sim.tcpUrl());
    QVERIFY2(port > 0, qPrintable(line.sim.tcpUrl()));

    QVector<quint16> overTcp;
    if (mbpoll) {
        QString problem;
        const QMap<int, quint16> registers = readWithMbpoll(port, unit, start, count, problem);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        // Checking the count and the first key shows that mbpoll's register numbering lines up
        // with `start` before the values are compared.
        QCOMPARE(registers.size(), count);
        QCOMPARE(registers.firstKey(), start);
        overTcp = registers.values().toVector();
    } else {
        const auto client = ModbusMaster::overTcp("127.0.0.1", port);
        QVERIFY(client->isOpen());
        QCOMPARE(client->read(unit, start, count, &overTcp), 0);
    }
    QVector<quint16> onThePty, otherMeter;
    QCOMPARE(line.master->read(unit, start, count, &onThePty), 0);
    // Reading the other configured meter guards against a TCP side that ignores the unit id. Such
    // a side would still match the pty for one unit but could not tell the two meters apart.
    QCOMPARE(line.master->read(unit == 1 ? 3 : 1, start, count, &otherMeter), 0);
    QCOMPARE(overTcp, onThePty);
    QVERIFY2(overTcp != otherMeter, "the unit id did not select the meter");
}

void TestSimTcp::writesAreSharedWithThePty_data()
{
    QTest::addColumn<bool>("writeOverTcp"); // else written on the pty, read over TCP
    QTest::newRow("written over TCP, read on the pty") << true;
    QTest::newRow("written on the pty, read over TCP") << false;
}

void TestSimTcp::writesAreSharedWithThePty()
{
    QFETCH(bool, writeOverTcp);
    Line line({"--static", "--address", "1,3", "--tcp", "0"});
    QVERIFY2(line.open(), qPrintable(line.sim.lastError()));
    const auto client = ModbusMaster::overTcp("127.0.0.1", portOf(line.sim.tcpUrl()));
    QVERIFY(client->isOpen());
    // The same two masters swap roles by row, so one body checks that data is shared in both
    // directions.
    ModbusMaster &writer = writeOverTcp ? *client : *line.master;
    ModbusMaster &reader = writeOverTcp ? *line.master : *client;
    const QVector<quint16> ratios{5, 0, 7};
    QCOMPARE(writer.write(3, 0x0923, ratios), 0);
    QVector<quint16> back;
    QCOMPARE(reader.read(3, 0x0923, 3, &back), 0);
    QCOMPARE(back, ratios);
    // Meter 1 still holds its static ratios 40, 0, 1, so the write to unit 3 touched only that
    // meter.
    QCOMPARE(reader.read(1, 0x0923, 3, &back), 0);
    QCOMPARE(back, QVector<quint16>({40, 0, 1}));
}

void TestSimTcp::meterChecksApplyOverTcp_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("count");
    QTest::addColumn<QVector<quint16>>("values"); // written when not empty, else read
    QTest::addColumn<int>("result");
    QTest::newRow("read outside the blocks")
        << QStringList{} << 0x0050 << 1 << QVector<quint16>{} << int(EMBXILADD);
    QTest::newRow("read across two blocks")
        << QStringList{} << 0x0170 << 32 << QVector<quint16>{} << int(EMBXILADD);
    QTest::newRow("write of a measurement")
        << QStringList{} << 0x0100 << 1 << QVector<quint16>{1} << int(EMBXILADD);
    QTest::newRow("address write refused")
        << QStringList{} << 0x092A << 1 << QVector<quint16>{5} << int(EMBXILADD);
    QTest::newRow("address write out of range") << QStringList{"--address-writable"} << 0x092A << 1
                                                << QVector<quint16>{248} << int(EMBXILVAL);
    QTest::newRow("address write")
        << QStringList{"--address-writable"} << 0x092A << 1 << QVector<quint16>{5} << 0;
}

void TestSimTcp::meterChecksApplyOverTcp()
{
    QFETCH(QStringList, args);
    QFETCH(int, start);
    QFETCH(int, count);
    QFETCH(QVector<quint16>, values);
    QFETCH(int, result);
    Line line(QStringList{"--static", "--tcp", "0"} + args);
    QVERIFY2(line.open(), qPrintable(line.sim.lastError()));
    const auto client = ModbusMaster::overTcp("127.0.0.1", portOf(line.sim.tcpUrl()), 500);
    QVERIFY(client->isOpen());
    // An empty `values` selects a read with no output buffer; otherwise the values are written.
    // Either way the Modbus result code is compared with the row's expected exception or 0.
    QCOMPARE(values.isEmpty() ? client->read(1, start, count) : client->write(1, start, values),
             result);
    // Only the successful address write changes which unit answers, so only that row checks the
    // move.
    if (start == 0x092A && result == 0) {
        // The meter moved: unit 5 on TCP, address 5 on the pty.
        QCOMPARE(client->read(1, 0x092A, 1), ETIMEDOUT);
        QVector<quint16> address;
        QCOMPARE(client->read(5, 0x092A, 1, &address), 0);
        QCOMPARE(address, QVector<quint16>{5});
        QCOMPARE(line.master->read(5, 0x092A, 1), 0);
    }
}

void TestSimTcp::absentUnitGetsNoAnswer()
{
    Line line({"--static", "--address", "1,3", "--tcp", "0"});
    QVERIFY2(line.open(), qPrintable(line.sim.lastError()));
    const auto client = ModbusMaster::overTcp("127.0.0.1", portOf(line.sim.tcpUrl()), 500);
    QVERIFY(client->isOpen());
    // Unit 2 is not among the configured addresses "1,3", so the request goes unanswered. The
    // following read shows the connection still works.
    QCOMPARE(client->read(2, 0x0923, 3), ETIMEDOUT);
    QCOMPARE(client->read(1, 0x0923, 3), 0);
    // The frame log has the request, marked with its connection, and no answer to it.
    const auto log = line.sim.frameLog();
    QVERIFY(log.size() >= 3);
    QVERIFY(log[0].received);
    QCOMPARE(log[0].side, QString("tcp:1"));
    // mid(6) drops transaction, protocol and length, leaving unit 02, function 03, start 0923 and
    // count 0003 as sent.
    QCOMPARE(log[0].bytes.mid(6).toHex(), QByteArray("020309230003"));
    // log[1] is the second request, received right after the first. The missing answer shows as no
    // transmitted entry between them; log[2] is the answer to unit 1.
    QVERIFY(log[1].received);
    QVERIFY(!log[2].received);
    QCOMPARE(log[2].side, QString("tcp:1"));
}

void TestSimTcp::connectionsAreAnsweredApart()
{
    Line line({"--static", "--tcp", "0"});
    QVERIFY2(line.open(), qPrintable(line.sim.lastError()));
    const int port = portOf(line.sim.tcpUrl());
    RawClient first(port), second(port);
    QVERIFY(first.isOpen() && second.isOpen());
    // Two requests at once on the first connection, one on the second in between.
    QVERIFY(first.send(mbapRead(1, 1, 0x0923, 3) + mbapRead(2, 1, 0x092A, 1)));
    QVERIFY(second.send(mbapRead(7, 1, 0x0934, 1)));
    // 26 bytes is the 15-byte ratio answer plus an 11-byte one-register answer. They come in
    // request order, each carrying its own transaction id, and the second connection's answer
    // keeps id 7.
    QCOMPARE(first.receive(26).toHex(), QByteArray("000100000009010306002800000001"
                                                   "0002000000050103020001"));
    QCOMPARE(second.receive(11).toHex(), QByteArray("0007000000050103020001"));
}

void TestSimTcp::tcpFaultsOnTheWire_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("request"); // sent after the command; none: nothing sent
    QTest::addColumn<QByteArray>("answer");  // all the bytes that come back
    QTest::addColumn<bool>("closed");        // whether the simulator closes the connection
    QTest::newRow("stale-tid: a stale copy first")
        << "stale-tid on" << ratioRequest
        << QByteArray::fromHex("123500000009010306ffd7fffffffe") + ratioAnswerTcp << false;
    QTest::newRow("cut-answer: half an answer, then the end")
        << "cut-answer on" << ratioRequest << QByteArray::fromHex("12340000000901") << true;
    QTest::newRow("exception 0x0B: gateway target failed to respond")
        << "exception 0x0923:0x0B" << ratioRequest << QByteArray::fromHex("12340000000301830b")
        << false;
    QTest::newRow("tcp-close: the gateway reboots")
        << "tcp-close" << QByteArray() << QByteArray() << true;
    QTest::newRow("wrong-address: another unit id")
        << "wrong-address on" << ratioRequest
        << QByteArray::fromHex("123400000009020306002800000001") << false;
    QTest::newRow("wrong-byte-count: the MBAP length still fits")
        << "wrong-byte-count on" << ratioRequest
        << QByteArray::fromHex("123400000009010308002800000001") << false;
    QTest::newRow("noise: bytes before the answer")
        << "noise 3" << ratioRequest << QByteArray::fromHex("00ff00") + ratioAnswerTcp << false;
}

void TestSimTcp::tcpFaultsOnTheWire()
{
    QFETCH(QString, command);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, answer);
    QFETCH(bool, closed);
    Line line({"--static", "--tcp", "0"});
    QVERIFY2(line.open(), qPrintable(line.sim.lastError()));
    const int port = portOf(line.sim.tcpUrl());
    RawClient client(port);
    QVERIFY(client.isOpen());
    // The connection is served before the fault...
    QVERIFY(client.send(ratioRequest));
    QCOMPARE(client.receive(ratioAnswerTcp.size()).toHex(), ratioAnswerTcp.toHex());

    QVERIFY2(line.sim.command(command), qPrintable(line.sim.lastError()));
    // The tcp-close row sends nothing; its empty expected answer makes receive wait only for the
    // closure or the quiet period.
    if (!request.isEmpty())
        QVERIFY(client.send(request));
    bool ended = false;
    QCOMPARE(client.receive(answer.size(), &ended).toHex(), answer.toHex());
    QCOMPARE(ended, closed);

    // ...and after it the side still listens, and answers plainly once the faults are off.
    QVERIFY2(line.sim.command("clear-faults"), qPrintable(line.sim.lastError()));
    // A fresh connection is used because several rows end with the first one closed by the
    // simulator.
    RawClient again(port);
    QVERIFY(again.isOpen());
    QVERIFY(again.send(ratioRequest));
    QCOMPARE(again.receive(ratioAnswerTcp.size()).toHex(), ratioAnswerTcp.toHex());
}

void TestSimTcp::rtuOverTcpIsTheLine_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("answer"); // to 01 03 0923 0003, over TCP
    QTest::addColumn<bool>("sameOnPty");    // the pty answers with the same bytes
    QTest::addColumn<bool>("closed");
    // "noise 0" gives the plain row a command that should leave the answer unchanged, so every row
    // runs the same steps.
    QTest::newRow("plain") << "noise 0" << QByteArray::fromHex("01030600280000000180b3") << true
                           << false;
    QTest::newRow("bad-crc") << "bad-crc on" << QByteArray::fromHex("0103060028000000017f4c")
                             << true << false;
    QTest::newRow("cut-answer") << "cut-answer on" << QByteArray::fromHex("0103060028") << false
                                << true;
}

void TestSimTcp::rtuOverTcpIsTheLine()
{
    QFETCH(QString, command);
    QFETCH(QByteArray, answer);
    QFETCH(bool, sameOnPty);
    QFETCH(bool, closed);
    // An RTU frame with its CRC, sent unwrapped over the TCP socket just as it would go on the
    // line.
    const QByteArray request = QByteArray::fromHex("010309230003f79d");
    Line line({"--static", "--rtu-tcp", "0"});
    QVERIFY2(line.open(), qPrintable(line.sim.lastError()));
    QVERIFY(line.sim.rtuTcpUrl().startsWith("rtu+tcp://127.0.0.1:"));
    // Only --rtu-tcp was given, so no Modbus TCP side is offered.
    QVERIFY(line.sim.tcpUrl().isEmpty());
    QVERIFY2(line.sim.command(command), qPrintable(line.sim.lastError()));

    RawClient client(portOf(line.sim.rtuTcpUrl()));
    QVERIFY(client.isOpen());
    QVERIFY(client.send(request));
    bool ended = false;
    const QByteArray overTcp = client.receive(answer.size(), &ended);
    QCOMPARE(overTcp.toHex(), answer.toHex());
    QCOMPARE(ended, closed);
    // The only received frame is the TCP request, so it reached the meter through the same line as
    // pty traffic and was logged with its connection.
    QCOMPARE(line.sim.receivedFrames(), QList<QByteArray>{request});
    QCOMPARE(line.sim.frameLog().first().side, QString("rtu+tcp:1"));

    // Clearing the log makes first() below refer to the pty exchange, not the TCP one.
    line.sim.clearFrameLog();
    QVERIFY(line.master->sendRaw(request));
    QVERIFY(QTest::qWaitFor([&] { return !line.sim.transmittedFrames().isEmpty(); }, 5000));
    const QByteArray onThePty = line.sim.transmittedFrames().first();
    // The pty gets the identical request, so any difference between the two answers comes from the
    // side that carried it, as each row's sameOnPty states.
    QCOMPARE(onThePty == overTcp, sameOnPty);
    QVERIFY(line.sim.frameLog().first().side.isEmpty());
}

void TestSimTcp::helpDocumentsTheTcpSides()
{
    QProcess help;
    help.start(MeterSim::executablePath(), {"--help"});
    QVERIFY(help.waitForFinished(10000));
    const QString text = QString::fromUtf8(help.readAllStandardOutput());
    for (const char *item : {"--tcp PORT", "--rtu-tcp PORT", "--stale-tid", "--cut-answer",
                             "stale-tid on|off", "cut-answer on|off", "tcp-close"})
        QVERIFY2(text.contains(item), item);

    for (const QStringList &wrong :
         {QStringList{"--tcp", "65536"}, QStringList{"--rtu-tcp", "x"}}) {
        QProcess refused;
        refused.start(MeterSim::executablePath(), wrong);
        QVERIFY(refused.waitForFinished(10000));
        // A port above 65535 and a non-numeric port are both rejected at startup with exit code 2.
        QCOMPARE(refused.exitCode(), 2);
    }
    Line line;
    QVERIFY2(line.open(), qPrintable(line.sim.lastError()));
    // With no TCP side configured, the tcp-close command has nothing to act on and is refused.
    QVERIFY(!line.sim.command("tcp-close"));
}

// The moc include is needed because the Q_OBJECT class is declared in this .cpp file rather than
// in a header.
QTEST_GUILESS_MAIN(TestSimTcp)
#include "tst_simtcp.moc"
