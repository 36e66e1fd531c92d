// The frame log of the link window: frames told in words, the 500-frame
// window, round trips per address of answered transactions only, and texts
// that follow the language.
#include "modbus/framedescription.h"
#include "modbus/framelog.h"
#include "modbus/modbusframe.h"
#include "texts/languagestate.h"

#include <QtTest>

namespace {

// Appends the CRC of the bytes so far, low byte first, which turns a bare frame body into a frame
// that passes the CRC check.
QByteArray withCrc(QByteArray frame)
{
    const quint16 crc = calculateCrc16(frame);
    frame.append(char(crc & 0xFF));
    frame.append(char(crc >> 8));
    return frame;
}

// A read of two registers from meter 1, answered after tripMs.
void answeredRead(FrameLog &log, const QDateTime &sent, int tripMs)
{
    // The answer's byte count of 4 carries two registers, which matches the two registers asked
    // for.
    log.append(true, buildReadRequest(1, 0x0100, 2), sent);
    log.append(false, withCrc(QByteArray::fromHex("0103040001000A")), sent.addMSecs(tripMs));
    // Passing true counts the pair as answered, so the time from request to answer goes into the
    // figures for address 1.
    log.endTransaction(true);
}

} // namespace

class TestFrameLog : public QObject
{
    Q_OBJECT

private slots:
    // Puts the language back after each test, so a test that switches to English does not change
    // the texts the next test expects; keepsNewest500 checks the default direction text before it
    // switches.
    void cleanup() { LanguageState::instance().setEnglish(false); }
    void description_data();
    void description();
    void keepsNewest500();
    void roundTrips();
    void medianRoundTrip_data();
    void medianRoundTrip();
    void onlyAnsweredTransactionsAreTimed_data();
    void onlyAnsweredTransactionsAreTimed();
    void forgottenRequestIsNotTimed();
    void stagedFramesShownInOneStep();
};

void TestFrameLog::description_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<QString>("english");
    QTest::newRow("read request") << buildReadRequest(7, 0x0100, 124) << true
                                  << "address 7, read 124 registers from 0x0100";
    QTest::newRow("read answer") << withCrc(QByteArray::fromHex("0103040001000A")) << false
                                 << "address 1, answer with 2 registers";
    QTest::newRow("write request") << buildWriteRequest(2, 0x0A20, {1, 2, 3}) << true
                                   << "address 2, write 3 registers from 0x0A20";
    QTest::newRow("write confirmation") << withCrc(QByteArray::fromHex("02100A200003")) << false
                                        << "address 2, write of 3 registers from 0x0A20 confirmed";
    // Function byte 0x83 is 0x03 with its high bit set, so the text gives function 0x03 and
    // exception code 0x02.
    QTest::newRow("exception") << withCrc(QByteArray::fromHex("058302")) << false
                               << "address 5, function 0x03, exception 0x02";
    QByteArray bad = buildReadRequest(1, 0x0100, 2);
    // The read request is eight bytes long, so index 7 is the high byte of its CRC; XOR with 0x55
    // leaves the length right but breaks the check.
    bad[7] = char(bad[7] ^ 0x55);
    QTest::newRow("bad CRC") << bad << false << "not decoded (length or CRC wrong)";
    QTest::newRow("too short") << QByteArray::fromHex("01") << false
                               << "not decoded (length or CRC wrong)";
}

void TestFrameLog::description()
{
    QFETCH(QByteArray, frame);
    QFETCH(bool, sent);
    QFETCH(QString, english);
    LanguageState::instance().setEnglish(true);
    QCOMPARE(describeFrame(frame, sent), english);
}

void TestFrameLog::keepsNewest500()
{
    FrameLog log;
    const QDateTime t0 = QDateTime::currentDateTime();
    // Addresses run 1..200 and repeat, and each frame is one millisecond later than the one
    // before.
    for (int i = 0; i < 520; ++i)
        log.append(true, buildReadRequest(quint8(1 + i % 200), 0x0100, 2), t0.addMSecs(i));
    QCOMPARE(log.rowCount(), 500);
    // The oldest 20 went; row 0 is frame 20, to address 21.
    QCOMPARE(quint8(log.frame(0).bytes.at(0)), quint8(21));
    // The direction text is read at the time data() is called, so the same row shows the other
    // language once setEnglish runs.
    QCOMPARE(log.data(log.index(0, FrameLog::DirectionColumn)).toString(), QStringLiteral("发送"));
    LanguageState::instance().setEnglish(true);
    QCOMPARE(log.data(log.index(0, FrameLog::DirectionColumn)).toString(), QStringLiteral("TX"));
    QCOMPARE(log.headerData(FrameLog::MeaningColumn, Qt::Horizontal).toString(),
             QStringLiteral("Decoded"));
    log.clear();
    QCOMPARE(log.rowCount(), 0);
}

void TestFrameLog::roundTrips()
{
    FrameLog log;
    const QDateTime t0 = QDateTime::currentDateTime();
    const QByteArray answer = withCrc(QByteArray::fromHex("0103040001000A"));
    // Address 1 answers after 10, 30 and 20 ms; address 2 never answers.
    int ms = 0;
    for (const int trip : {10, 30, 20}) {
        log.append(true, buildReadRequest(1, 0x0100, 2), t0.addMSecs(ms));
        log.append(false, answer, t0.addMSecs(ms + trip));
        log.endTransaction(true);
        ms += 100;
        log.append(true, buildReadRequest(2, 0x0100, 2), t0.addMSecs(ms));
        log.endTransaction(false);
        ms += 100;
    }
    // Trips of 10, 30 and 20 sort to 10, 20, 30, and the median is 20. The last answer came in the
    // third round, which started at 400, 20 ms after its request.
    QCOMPARE(log.medianRoundTripMs(1), 20.0);
    QCOMPARE(log.lastAnswer(1), t0.addMSecs(400 + 20));
    // Address 2 only had transactions ended as unanswered, so it has no median and no last answer.
    QVERIFY(std::isnan(log.medianRoundTripMs(2)));
    QVERIFY(!log.lastAnswer(2).isValid());

    // With the steady clock, a round trip shorter than a millisecond shows.
    log.append({{t0, true, buildReadRequest(3, 0x0100, 2), 1000},
                {t0, false, withCrc(QByteArray::fromHex("0303040001000A")), 1450}});
    log.endTransaction(true);
    // Both wall times are t0, but the steady stamps 1000 and 1450 differ by 450, which reads as
    // 0.45 ms.
    QCOMPARE(log.medianRoundTripMs(3), 0.45);

    // Cleared, the figures go with the frames, and an answer after it is
    // not timed from a request before it.
    log.append(true, buildReadRequest(1, 0x0100, 2), t0.addMSecs(2000));
    log.clear();
    QVERIFY(std::isnan(log.medianRoundTripMs(1)));
    QVERIFY(!log.lastAnswer(1).isValid());
    log.append(false, answer, t0.addMSecs(2010));
    log.endTransaction(true);
    // The request went with the clear, so the answer at 2010 has nothing to be timed from.
    QVERIFY(std::isnan(log.medianRoundTripMs(1)));
}

void TestFrameLog::onlyAnsweredTransactionsAreTimed_data()
{
    QTest::addColumn<QByteArray>("received"); // empty: nothing came
    QTest::addColumn<bool>("answered");
    QTest::addColumn<bool>("timed");
    const QByteArray values = withCrc(QByteArray::fromHex("0103040001000A"));
    QTest::newRow("the meter's values") << values << true << true;
    QTest::newRow("the meter's own exception")
        << withCrc(QByteArray::fromHex("018302")) << true << true;
    // The same bytes from a meter on a serial line would be an answer.
    QTest::newRow("a gateway's exception: the meter did not answer")
        << withCrc(QByteArray::fromHex("01830B")) << false << false;
    QTest::newRow("a gateway's exception: no path to the meter")
        << withCrc(QByteArray::fromHex("01830A")) << false << false;
    QByteArray garbled = values;
    // Corrupting a data byte keeps the length but makes the CRC fail.
    garbled[3] = char(garbled[3] ^ 0x55);
    QTest::newRow("garbled") << garbled << false << false;
    QTest::newRow("nothing") << QByteArray() << false << false;
}

void TestFrameLog::onlyAnsweredTransactionsAreTimed()
{
    QFETCH(QByteArray, received);
    QFETCH(bool, answered);
    QFETCH(bool, timed);
    FrameLog log;
    const QDateTime t0 = QDateTime::currentDateTime();
    answeredRead(log, t0, 10);
    log.append(true, buildReadRequest(1, 0x0100, 2), t0.addMSecs(100));
    if (!received.isEmpty())
        log.append(false, received, t0.addMSecs(140));
    log.endTransaction(answered);
    // A timed answer adds 40 ms to the earlier 10 ms, and the mean of the two middle values is 25;
    // without it only the 10 ms trip remains.
    QCOMPARE(log.medianRoundTripMs(1), timed ? 25.0 : 10.0);
    QCOMPARE(log.lastAnswer(1), timed ? t0.addMSecs(140) : t0.addMSecs(10));
    // The two frames of the first read, the request, and the received frame if one came: untimed
    // frames are still logged.
    QCOMPARE(log.rowCount(), received.isEmpty() ? 3 : 4);
}

void TestFrameLog::forgottenRequestIsNotTimed()
{
    // Frames not taken for a while (the window paused): the answer seen
    // next is timed from no request before the gap.
    FrameLog log;
    const QDateTime t0 = QDateTime::currentDateTime();
    log.append(true, buildReadRequest(1, 0x0100, 2), t0);
    // Drops the pending request, so the answer seen five seconds later is not paired with it.
    log.forgetRequest();
    log.append(false, withCrc(QByteArray::fromHex("0103040001000A")), t0.addSecs(5));
    log.endTransaction(true);
    QVERIFY(std::isnan(log.medianRoundTripMs(1)));
    QVERIFY(!log.lastAnswer(1).isValid());
}

void TestFrameLog::stagedFramesShownInOneStep()
{
    FrameLog log(4);
    QSignalSpy inserted(&log, &QAbstractItemModel::rowsInserted);
    const QDateTime t0 = QDateTime::currentDateTime();
    for (int i = 0; i < 6; ++i)
        log.stage({t0.addMSecs(i), true, buildReadRequest(quint8(1 + i), 0x0100, 2)});
    // Staged frames stay out of the model until publish.
    QCOMPARE(log.rowCount(), 0);
    log.publish();
    // All staged frames arrive in a single rowsInserted signal rather than one per frame.
    QCOMPARE(inserted.count(), 1);
    // The newest four, within the capacity.
    QCOMPARE(log.rowCount(), 4);
    // Of the six frames, to addresses 1 to 6, only the newest four fit a capacity of 4, so the
    // first row goes to address 3.
    QCOMPARE(quint8(log.frame(0).bytes.at(0)), quint8(3));
    log.stage({t0, true, buildReadRequest(9, 0x0100, 2)});
    // clear also drops what is staged, so the publish after it adds no rows.
    log.clear();
    log.publish();
    QCOMPARE(log.rowCount(), 0);
}

void TestFrameLog::medianRoundTrip_data()
{
    QTest::addColumn<QList<int>>("trips");
    QTest::addColumn<double>("median");
    QTest::newRow("one") << QList<int>{7} << 7.0;
    QTest::newRow("odd count") << QList<int>{40, 10, 30} << 30.0;
    QTest::newRow("two: their mean") << QList<int>{10, 30} << 20.0;
    // The trips sort to 10, 20, 30, 40, and the mean of 20 and 30 is 25.
    QTest::newRow("even count: mean of the middle two") << QList<int>{40, 10, 30, 20} << 25.0;
    // The trips sort to 1, 5, 20, 20, 50, 90, whose middle two are both 20.
    QTest::newRow("even count, middle two equal") << QList<int>{5, 50, 20, 20, 1, 90} << 20.0;
}

void TestFrameLog::medianRoundTrip()
{
    QFETCH(QList<int>, trips);
    QFETCH(double, median);
    FrameLog log;
    const QDateTime t0 = QDateTime::currentDateTime();
    for (int i = 0; i < trips.size(); ++i)
        answeredRead(log, t0.addSecs(i), trips.at(i));
    QCOMPARE(log.medianRoundTripMs(1), median);
}

// Runs the tests with a QCoreApplication event loop, without a GUI application.
QTEST_GUILESS_MAIN(TestFrameLog)
#include "tst_framelog.moc"
