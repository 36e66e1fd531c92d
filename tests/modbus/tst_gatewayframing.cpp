// The spelling of a gateway's address and the MBAP framing of Modbus TCP,
// fed literal texts and bytes.
#include "modbus/linkaddress.h"
#include "modbus/mbapframe.h"
#include "modbus/modbusframe.h"

#include <QtTest>

namespace {

// QByteArray::fromHex skips characters that are not hex digits. So a spaced literal such as "0007
// 0000 0006" gives the same six bytes as "000700000006", and the spaces can split the MBAP fields
// for reading.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// The expected RTU frames end in a CRC, low byte first and high byte second, as the RTU wire
// carries it. The MBAP input carries no CRC, so the expected frame gets one here.
QByteArray withCrc(const QByteArray &body)
{
    const quint16 crc = calculateCrc16(body);
    return body + char(crc & 0xFF) + char(crc >> 8);
}

} // namespace

// Registering both enums lets them be table columns that QFETCH reads back.
Q_DECLARE_METATYPE(LinkAddress::Kind)
Q_DECLARE_METATYPE(MbapTake::Outcome)

class TestGatewayFraming : public QObject
{
    Q_OBJECT

private slots:
    void linkAddress_data();
    void linkAddress();
    void requestToMbap();
    void takeFrame_data();
    void takeFrame();
};

// Each row gives the text and whether it parses. Valid rows also give the parsed kind, host, port
// and the text written back. On invalid rows linkAddress returns after the reason check, so only
// text and valid are read there.
void TestGatewayFraming::linkAddress_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<LinkAddress::Kind>("kind");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("canonical");
    const auto serial = LinkAddress::Serial;
    const auto tcp = LinkAddress::ModbusTcp;
    const auto rtu = LinkAddress::RtuOverTcp;
    QTest::newRow("device name") << "ttyUSB0" << true << serial << "" << 0 << "ttyUSB0";
    QTest::newRow("windows port") << "COM3" << true << serial << "" << 0 << "COM3";
    QTest::newRow("path") << "/dev/ttyUSB0" << true << serial << "" << 0 << "/dev/ttyUSB0";
    // A scheme other than tcp or rtu+tcp is not read as a network address: the whole text stays a
    // serial device name.
    QTest::newRow("another scheme is a name")
        << "udp://h:1" << true << serial << "" << 0 << "udp://h:1";
    QTest::newRow("modbus tcp") << "tcp://10.0.0.5:1502" << true << tcp << "10.0.0.5" << 1502
                                << "tcp://10.0.0.5:1502";
    // Plain Modbus TCP falls back to port 502 and the canonical text spells it out. rtu+tcp
    // without a port is refused further down.
    QTest::newRow("modbus tcp, default port")
        << "tcp://gw.local" << true << tcp << "gw.local" << 502 << "tcp://gw.local:502";
    QTest::newRow("rtu over tcp") << "rtu+tcp://gw:4196" << true << rtu << "gw" << 4196
                                  << "rtu+tcp://gw:4196";
    // The brackets are dropped from the stored host and put back in the canonical text.
    QTest::newRow("ipv6") << "tcp://[::1]:1502" << true << tcp << "::1" << 1502
                          << "tcp://[::1]:1502";
    // Scheme and host come out lower-case, both in the stored host and in the canonical text.
    QTest::newRow("scheme and host in capitals")
        << "TCP://GW:502" << true << tcp << "gw" << 502 << "tcp://gw:502";
    QTest::newRow("rtu over tcp needs a port")
        << "rtu+tcp://gw" << false << serial << "" << 0 << "";
    QTest::newRow("no host") << "tcp://:502" << false << serial << "" << 0 << "";
    QTest::newRow("port 0") << "tcp://gw:0" << false << serial << "" << 0 << "";
    QTest::newRow("port too large") << "tcp://gw:65536" << false << serial << "" << 0 << "";
    QTest::newRow("port not a number") << "tcp://gw:x" << false << serial << "" << 0 << "";
    QTest::newRow("user") << "tcp://me@gw:502" << false << serial << "" << 0 << "";
    QTest::newRow("path after the port") << "tcp://gw:502/a" << false << serial << "" << 0 << "";
    QTest::newRow("query") << "tcp://gw:502?a=1" << false << serial << "" << 0 << "";
    QTest::newRow("open bracket") << "tcp://[::1:502" << false << serial << "" << 0 << "";
}

void TestGatewayFraming::linkAddress()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(LinkAddress::Kind, kind);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, canonical);
    LinkAddress address;
    QString reason;
    QCOMPARE(parseLinkAddress(text, address, &reason), valid);
    QCOMPARE(isNetworkLinkText(text), kind != LinkAddress::Serial || !valid);
    if (!valid) {
        QVERIFY(!reason.isEmpty());
        return;
    }
    QCOMPARE(address.kind, kind);
    QCOMPARE(address.host, host);
    // The port is cast to int to match the int column.
    QCOMPARE(int(address.port), port);
    QCOMPARE(address.text(), canonical);
}

void TestGatewayFraming::requestToMbap()
{
    // The read of the regular block to meter 1, as transaction 7: the CRC goes,
    // the address becomes the unit, the length counts unit and PDU.
    const QByteArray rtu = buildReadRequest(1, 0x0100, 124);
    // Trace: transaction 0007, protocol 0000, length 0006 for unit 01, function 03, start 0100 and
    // count 007c. The two CRC bytes of the RTU frame do not appear.
    QCOMPARE(mbapFromRtu(7, rtu), hex("0007 0000 0006 01 03 0100 007c"));
    const QByteArray write = buildWriteRequest(9, 0x092A, {5});
    // Length 0009 counts unit, function, start (2), quantity (2), byte count and one value (2).
    // Transaction 0xFFFF shows that all 16 bits are kept.
    QCOMPARE(mbapFromRtu(0xFFFF, write), hex("ffff 0000 0009 09 10 092a 0001 02 0005"));
    // Two bytes cannot hold address, function and CRC, and they give an empty array.
    QVERIFY(mbapFromRtu(1, hex("0103")).isEmpty());
}

void TestGatewayFraming::takeFrame_data()
{
    QTest::addColumn<QByteArray>("buffer");
    QTest::addColumn<MbapTake::Outcome>("outcome");
    QTest::addColumn<int>("transaction");
    QTest::addColumn<QByteArray>("rtu");
    QTest::addColumn<QByteArray>("left");
    const auto frame = MbapTake::Frame;
    const auto more = MbapTake::NeedMoreBytes;
    const auto malformed = MbapTake::Malformed;
    // Length 0005 covers unit 01, function 03, byte count 02 and one register, so the whole frame
    // is 6 header bytes plus these 5, 11 bytes in all.
    const QByteArray answer = hex("0012 0000 0005 01 03 02 0001");
    const QByteArray rtuAnswer = withCrc(hex("01 03 02 0001"));
    QTest::newRow("one answer") << answer << frame << 0x12 << rtuAnswer << QByteArray();
    // An exception, function 0x83 with code 02, is taken as a frame like any other and becomes an
    // RTU exception with a CRC.
    QTest::newRow("exception") << hex("0003 0000 0003 02 83 02") << frame << 3
                               << withCrc(hex("02 83 02")) << QByteArray();
    // Only the first frame is removed; the second stays whole for the next call.
    QTest::newRow("two answers, the first taken")
        << answer + hex("0013 0000 0003 01 83 0b") << frame << 0x12 << rtuAnswer
        << hex("0013 0000 0003 01 83 0b");
    // Seven bytes hold the header and the unit but not the 5 bytes that the length promises after
    // the 6-byte header. Nothing is taken and the buffer is untouched.
    QTest::newRow("header only") << answer.left(7) << more << 0 << QByteArray() << answer.left(7);
    QTest::newRow("short of the header")
        << answer.left(5) << more << 0 << QByteArray() << answer.left(5);
    QTest::newRow("one byte short") << answer.left(answer.size() - 1) << more << 0 << QByteArray()
                                    << answer.left(answer.size() - 1);
    // A Malformed outcome leaves the buffer as it was; these rows check that no byte is dropped.
    QTest::newRow("protocol not 0") << hex("0012 0001 0005 01 03 02 0001") << malformed << 0
                                    << QByteArray() << hex("0012 0001 0005 01 03 02 0001");
    // Length 1 would be the unit alone, with no function code.
    QTest::newRow("length 1") << hex("0012 0000 0001 01") << malformed << 0 << QByteArray()
                              << hex("0012 0000 0001 01");
    // 0x00ff is 255, more than the unit plus the largest Modbus PDU of 253 bytes.
    QTest::newRow("length beyond the largest pdu")
        << hex("0012 0000 00ff 01") << malformed << 0 << QByteArray() << hex("0012 0000 00ff 01");
    // The noise reads as transaction 0x00ff with protocol 0x00ff, not 0. The buffer is refused at
    // once and no frame is searched for further on.
    QTest::newRow("noise in front") << hex("00ff00ff00ff") + answer << malformed << 0
                                    << QByteArray() << hex("00ff00ff00ff") + answer;
}

void TestGatewayFraming::takeFrame()
{
    QFETCH(QByteArray, buffer);
    QFETCH(MbapTake::Outcome, outcome);
    QFETCH(int, transaction);
    QFETCH(QByteArray, rtu);
    QFETCH(QByteArray, left);
    // takeMbapFrame takes the buffer by reference and removes a taken frame from its front.
    const MbapTake take = takeMbapFrame(buffer);
    QCOMPARE(take.outcome, outcome);
    QCOMPARE(buffer, left);
    if (outcome != MbapTake::Frame)
        return;
    QCOMPARE(int(take.transaction), transaction);
    QCOMPARE(take.rtuFrame, rtu);
    // The CRC that was added to the rebuilt RTU frame must check.
    QVERIFY(checkCrc(take.rtuFrame));
}

QTEST_GUILESS_MAIN(TestGatewayFraming)
#include "tst_gatewayframing.moc"
