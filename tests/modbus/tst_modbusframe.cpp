// Frame codec: CRC, request layouts and the answer scan, fed literal bytes;
// and the bounded buffer a transaction scans.
#include "modbus/answerbuffer.h"
#include "modbus/modbusframe.h"

#include <QtTest>

namespace {

// Turns the hex literals of the tables into bytes.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// Appends the CRC low byte first, the order the frames below carry it; for example 0xD745 appears
// as 45 d7.
QByteArray withCrc(const QByteArray &body)
{
    const quint16 crc = calculateCrc16(body);
    QByteArray frame = body;
    frame.append(char(crc & 0xFF));
    frame.append(char(crc >> 8));
    return frame;
}

// Fills only the four fields that the scan and receiveLimit are given here. Any other field of
// PendingRequest keeps its default.
PendingRequest pending(quint8 device, quint8 function, quint16 start, quint16 count)
{
    PendingRequest p;
    p.deviceAddress = device;
    p.functionCode = function;
    p.startAddress = start;
    p.registerCount = count;
    return p;
}

} // namespace

// Lets the scan outcome enum be a table column.
Q_DECLARE_METATYPE(ScanResult::Outcome)

class TestModbusFrame : public QObject
{
    Q_OBJECT

private slots:
    void crc16_data();
    void crc16();
    void checkCrcRejectsShortFrames();
    void requestFrames_data();
    void requestFrames();
    void scan_data();
    void scan();
    void scanSplitArrival();
    void scanFromAPosition();
    void receiveLimits_data();
    void receiveLimits();
    void answerBufferKeepsAnAnswersWorth();
    void answerBufferLogsEachByteOnce();
    void unpack();
};

void TestModbusFrame::crc16_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("crc");
    // With no byte processed, the register keeps its initial value 0xFFFF.
    QTest::newRow("empty") << QByteArray() << 0xFFFF;
    // The nine ASCII digits are the common check input for this CRC, and 0x4B37 is its result.
    QTest::newRow("check string") << QByteArray("123456789") << 0x4B37;
    // This CRC ends the read request below as 45 d7, low byte first.
    QTest::newRow("read request body") << hex("01030100007c") << 0xD745;
    QTest::newRow("write request body") << hex("0110092a0001020005") << 0x99F8;
    // This value appears as cd c1 in the frame that checkCrc accepts further down.
    QTest::newRow("exception body") << hex("019002") << 0xC1CD;
}

void TestModbusFrame::crc16()
{
    QFETCH(QByteArray, data);
    QFETCH(int, crc);
    QCOMPARE(int(calculateCrc16(data)), crc);
}

void TestModbusFrame::checkCrcRejectsShortFrames()
{
    QVERIFY(!checkCrc(QByteArray()));
    QVERIFY(!checkCrc(hex("ff")));
    // Two bytes would be "CRC of nothing" (0xFFFF) and must still be refused.
    QVERIFY(!checkCrc(hex("ffff")));
    // 01 90 02 followed by 0xC1CD, low byte first, checks; changing the last byte to c0 fails.
    QVERIFY(checkCrc(hex("019002cdc1")));
    QVERIFY(!checkCrc(hex("019002cdc0")));
}

void TestModbusFrame::requestFrames_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QByteArray>("expected");
    // 01 address, 03 function, 0100 start, 007c = 124 registers, then the CRC 0xD745.
    QTest::newRow("read 124 from 0x0100 at 1")
        << buildReadRequest(1, 0x0100, 124) << hex("01030100007c45d7");
    // Function 0x10 with start 092a, quantity 0001, byte count 02 and value 0005; the CRC 0x99F8
    // follows as f8 99.
    QTest::newRow("write 5 to 0x092A at 1")
        << buildWriteRequest(1, 0x092A, {5}) << hex("0110092a0001020005f899");
    // Six values give quantity 0006 and byte count 0c, twelve bytes of data.
    QTest::newRow("write six alarm registers")
        << buildWriteRequest(7, 0x0A20, {1, 2, 3, 4, 5, 6})
        << withCrc(hex("07100a2000060c000100020003000400050006"));
    // The largest address and register come out as f7 and ffff, with no field wrapping.
    QTest::newRow("read address 247 high register")
        << buildReadRequest(247, 0xFFFF, 1) << withCrc(hex("f703ffff0001"));
}

void TestModbusFrame::requestFrames()
{
    QFETCH(QByteArray, frame);
    QFETCH(QByteArray, expected);
    // Comparing hex text prints the differing bytes readably on failure.
    QCOMPARE(frame.toHex(), expected.toHex());
}

// Each row gives the buffer, the pending function and register count, the expected outcome and
// frame, how many bytes the scan leaves in the buffer, and the exception code for Exception rows.
void TestModbusFrame::scan_data()
{
    QTest::addColumn<QByteArray>("buffer");
    QTest::addColumn<int>("function");
    QTest::addColumn<int>("count");
    QTest::addColumn<ScanResult::Outcome>("outcome");
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("exceptionCode");

    // A read answer for two registers: byte count 04 = 2 × 2, nine bytes with the CRC.
    const QByteArray answer = withCrc(hex("0103040001ffff"));
    // The echo literal already ends in its CRC, 239d.
    const QByteArray echo = hex("0110092a0001239d");

    QTest::newRow("read answer") << answer << 3 << 2 << ScanResult::ReadResponse << answer << 0
                                 << 0;
    // The four noise bytes are dropped together with the answer, which leaves nothing.
    QTest::newRow("noise ahead") << hex("00ff1355") + answer << 3 << 2 << ScanResult::ReadResponse
                                 << answer << 0 << 0;
    // The two bytes after the answer remain for a later scan.
    QTest::newRow("bytes after the answer stay")
        << answer + hex("0102") << 3 << 2 << ScanResult::ReadResponse << answer << 2 << 0;
    // A complete frame that is refused is dropped except for its last four bytes, fewer than the
    // five of the shortest answer, an exception. Every refused complete frame below leaves 4.
    QTest::newRow("other address skipped") << withCrc(hex("0203040001ffff")) << 3 << 2
                                           << ScanResult::NeedMoreBytes << QByteArray() << 4 << 0;
    QTest::newRow("bad crc skipped") << hex("0103040001ffff0000") << 3 << 2
                                     << ScanResult::NeedMoreBytes << QByteArray() << 4 << 0;
    // The frame is complete at 11 bytes, but its byte count 06 disagrees with the 4 bytes that two
    // registers need.
    QTest::newRow("wrong byte count") << withCrc(hex("01030600010002ffff")) << 3 << 2
                                      << ScanResult::NeedMoreBytes << QByteArray() << 4 << 0;
    // A byte count of 0xf0 claims 3 + 240 + 2 = 245 bytes, more than the 9 held. The scan keeps
    // all 9 and waits.
    QTest::newRow("corrupted byte count waits")
        << hex("0103f000010002abcd") << 3 << 2 << ScanResult::NeedMoreBytes << QByteArray() << 9
        << 0;
    QTest::newRow("write echo") << echo << 0x10 << 1 << ScanResult::WriteConfirmation << echo << 0
                                << 0;
    // An echo must repeat the pending start 0x092A and the pending count; 0x092B, or a count of 2,
    // is refused.
    QTest::newRow("echo of another start") << withCrc(hex("0110092b0001")) << 0x10 << 1
                                           << ScanResult::NeedMoreBytes << QByteArray() << 4 << 0;
    QTest::newRow("echo of another count") << withCrc(hex("0110092a0002")) << 0x10 << 1
                                           << ScanResult::NeedMoreBytes << QByteArray() << 4 << 0;
    QTest::newRow("exception to a read")
        << hex("019002cdc1") << 3 << 2 << ScanResult::Exception << hex("019002cdc1") << 0 << 2;
    QTest::newRow("exception to a write")
        << withCrc(hex("01830b")) << 0x10 << 1 << ScanResult::Exception << withCrc(hex("01830b"))
        << 0 << 0x0B;
    // A bad CRC refuses an exception just as it refuses an answer.
    QTest::newRow("exception with bad crc")
        << hex("0190020000") << 3 << 2 << ScanResult::NeedMoreBytes << QByteArray() << 4 << 0;
    // Function 04 in answer to a pending 03 is refused.
    QTest::newRow("function other than pending")
        << withCrc(hex("0104040001ffff")) << 3 << 2 << ScanResult::NeedMoreBytes << QByteArray()
        << 4 << 0;
    // Four bytes are short of any answer and are kept whole.
    QTest::newRow("four bytes are too few")
        << hex("01030400") << 3 << 2 << ScanResult::NeedMoreBytes << QByteArray() << 4 << 0;
}

void TestModbusFrame::scan()
{
    QFETCH(QByteArray, buffer);
    QFETCH(int, function);
    QFETCH(int, count);
    QFETCH(ScanResult::Outcome, outcome);
    QFETCH(QByteArray, frame);
    QFETCH(int, left);
    QFETCH(int, exceptionCode);

    // Write rows use 0x092A, the start inside the echo literal. Read answers carry no start, so
    // 0x0100 only fills the request.
    const quint16 start = function == 0x10 ? 0x092A : 0x0100;
    // scanResponse trims the buffer in place; left counts what stays.
    const ScanResult result =
        scanResponse(buffer, pending(1, quint8(function), start, quint16(count)));
    QCOMPARE(result.outcome, outcome);
    QCOMPARE(result.frame.toHex(), frame.toHex());
    QCOMPARE(buffer.size(), left);
    if (outcome == ScanResult::Exception)
        QCOMPARE(int(result.exceptionCode), exceptionCode);
}

// Feeding one byte at a time checks that no prefix is accepted or trimmed early.
void TestModbusFrame::scanSplitArrival()
{
    const QByteArray answer = withCrc(hex("010304000a0014"));
    const PendingRequest request = pending(1, 3, 0x0100, 2);
    QByteArray buffer;
    for (int i = 0; i < answer.size() - 1; ++i) {
        buffer.append(answer.at(i));
        const ScanResult partial = scanResponse(buffer, request);
        QCOMPARE(partial.outcome, ScanResult::NeedMoreBytes);
        // A partial answer stays whole in the buffer until its last byte.
        QCOMPARE(buffer, answer.left(i + 1));
    }
    buffer.append(answer.back());
    const ScanResult complete = scanResponse(buffer, request);
    QCOMPARE(complete.outcome, ScanResult::ReadResponse);
    // Registers 000a and 0014 unpack as 10 and 20.
    QCOMPARE(unpackRegisters(complete.frame), QVector<quint16>({10, 20}));
    QVERIFY(buffer.isEmpty());
}

void TestModbusFrame::scanFromAPosition()
{
    // The buffer stays whole; the position moves past what was skipped and
    // accepted, as the front of the buffer does in the scan that consumes.
    const QByteArray answer = withCrc(hex("0103040001ffff"));
    // 70000 bytes of 0x55, an address that never matches, carry the position past 65535.
    const QByteArray junk(70000, char(0x55));
    const QByteArray buffer = junk + answer + hex("0102");
    const PendingRequest request = pending(1, 3, 0x0100, 2);
    int from = 0;
    const ScanResult found = scanResponseFrom(buffer, from, request);
    QCOMPARE(found.outcome, ScanResult::ReadResponse);
    QCOMPARE(found.frame, answer);
    // 70000 junk bytes plus the 9-byte answer: from becomes 70009, just before the trailing 01 02.
    QCOMPARE(from, junk.size() + answer.size());
    QByteArray consumed = buffer;
    QCOMPARE(scanResponse(consumed, request).frame, answer);
    // The consuming scan removes the same 70009 bytes and leaves 01 02.
    QCOMPARE(consumed, buffer.mid(from));

    // Nothing there: the last four bytes stay unscanned; a partial answer
    // stays from its first byte; a later scan goes on from there.
    from = 0;
    QCOMPARE(scanResponseFrom(junk, from, request).outcome, ScanResult::NeedMoreBytes);
    // With junk alone, from stops at 70000 − 4 = 69996.
    QCOMPARE(from, junk.size() - 4);
    const QByteArray partial = junk + answer.left(5);
    from = 0;
    QCOMPARE(scanResponseFrom(partial, from, request).outcome, ScanResult::NeedMoreBytes);
    // The answer's first five bytes begin at 70000, where from stops to wait for the rest.
    QCOMPARE(from, junk.size());
    const QByteArray whole = partial + answer.mid(5);
    // Once the rest is appended, the scan resumes at 70000 and ends at 70009.
    QCOMPARE(scanResponseFrom(whole, from, request).frame, answer);
    QCOMPARE(from, whole.size());
}

void TestModbusFrame::receiveLimits_data()
{
    QTest::addColumn<int>("function");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("limit");
    // The answer (B + 5 bytes, or the 8-byte echo) and one 256-byte frame.
    QTest::newRow("read of 124 registers") << 3 << 124 << 253 + 256;
    // 124 registers: B = 248, 248 + 5 = 253, plus 256 gives 509. Two registers: B = 4, 9 + 256 =
    // 265.
    QTest::newRow("read of 2 registers") << 3 << 2 << 9 + 256;
    // A write is answered by the 8-byte echo whatever its count, so the limit is 8 + 256.
    QTest::newRow("write of 123 registers") << 0x10 << 123 << 8 + 256;
}

void TestModbusFrame::receiveLimits()
{
    QFETCH(int, function);
    QFETCH(int, count);
    QFETCH(int, limit);
    QCOMPARE(receiveLimit(pending(1, quint8(function), 0x0100, quint16(count))), limit);
}

void TestModbusFrame::answerBufferKeepsAnAnswersWorth()
{
    const PendingRequest request = pending(1, 3, 0x0100, 2);
    // For this request the limit is 9 + 256 = 265.
    const int limit = receiveLimit(request);
    AnswerBuffer buffer;
    buffer.begin(request);
    // Noise the size of one largest frame, then the answer: found.
    const QByteArray answer = withCrc(hex("0103040001ffff"));
    // append returns how many bytes it kept, and here all of the noise is kept.
    QCOMPARE(buffer.append(QByteArray(MaxRtuFrameSize, char(0x55))), MaxRtuFrameSize);
    QCOMPARE(buffer.scan().outcome, ScanResult::NeedMoreBytes);
    QCOMPARE(buffer.append(answer), answer.size());
    QVERIFY(!buffer.overflowed());
    QCOMPARE(buffer.scan().frame, answer);

    // A flood: kept up to the limit, the rest counted, no answer in it.
    buffer.begin(request);
    QCOMPARE(buffer.append(QByteArray(200, char(0x55))), 200);
    // After 200 bytes only 265 − 200 = 65 more fit. The rest of the megabyte is counted, not
    // stored.
    QCOMPARE(buffer.append(QByteArray(1 << 20, char(0x55))), limit - 200);
    QVERIFY(buffer.overflowed());
    // 200 + 1048576 − 265 = 1048511 bytes were cut.
    QCOMPARE(buffer.cutBytes(), qint64(200 + (1 << 20) - limit));
    QCOMPARE(buffer.scan().outcome, ScanResult::NeedMoreBytes);
    // A full buffer keeps nothing more, so an answer that arrives after a flood is lost for this
    // transaction.
    QCOMPARE(buffer.append(answer), 0);
    // takeRest hands over every kept byte, exactly the limit.
    QCOMPARE(buffer.takeRest().size(), limit);

    // A new transaction starts empty.
    buffer.begin(request);
    QVERIFY(!buffer.overflowed());
    QVERIFY(buffer.takeRest().isEmpty());
}

void TestModbusFrame::answerBufferLogsEachByteOnce()
{
    AnswerBuffer buffer;
    buffer.begin(pending(1, 3, 0x0100, 2));
    const QByteArray noise = hex("00ff1355");
    const QByteArray answer = withCrc(hex("0103040001ffff"));
    buffer.append(noise + answer.left(5));
    QCOMPARE(buffer.scan().outcome, ScanResult::NeedMoreBytes);
    // The start of the answer, for the wait for its rest.
    QCOMPARE(buffer.unscanned(), answer.left(5));
    // Nine bytes were appended and the four noise bytes have been passed. Still, none of them is
    // handed out as skipped while the answer is incomplete.
    QVERIFY(buffer.takeSkipped().isEmpty());
    buffer.append(answer.mid(5) + hex("01"));
    QCOMPARE(buffer.scan().frame, answer);
    // The noise comes out with the scan that accepts the answer, and a second call gives nothing,
    // so each skipped byte is logged once.
    QCOMPARE(buffer.takeSkipped(), noise);
    QVERIFY(buffer.takeSkipped().isEmpty());
    // What came after the answer is all that is left to show.
    QCOMPARE(buffer.takeRest(), hex("01"));
    QVERIFY(buffer.takeRest().isEmpty());
}

void TestModbusFrame::unpack()
{
    // Byte count 06 gives three big-endian registers; the CRC bytes are not unpacked.
    QCOMPARE(unpackRegisters(withCrc(hex("010306fffe00017fff"))),
             QVector<quint16>({0xFFFE, 0x0001, 0x7FFF}));
}

QTEST_APPLESS_MAIN(TestModbusFrame)
#include "tst_modbusframe.moc"
