// The end of a long poll run: durations past the 24.8 days one timer can
// hold keep their length and are waited for in steps.
#include "rundeadline.h"

#include <QSignalSpy>
#include <QTest>

#include <limits>

// Checks RunDeadline's conversion of seconds to milliseconds, its step cap, and how the expired
// signal is delivered.
class TestRunDeadline : public QObject
{
    Q_OBJECT

private slots:
    void arithmetic_data();
    void arithmetic();
    void longRunKeepsItsLength();
    void shortRunExpires();
};

void TestRunDeadline::arithmetic_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<qint64>("milliseconds");
    QTest::addColumn<int>("firstWaitMs");
    // 0.001 s converts to 1 ms, and a wait below the cap is taken whole.
    QTest::newRow("shortest") << 0.001 << qint64(1) << 1;
    QTest::newRow("an hour and a half")
        << 5400.0 << qint64(5400000) << int(RunDeadline::MaximumStepMs);
    // 2147483.7 s is 2147483700 ms, past the 2147483647 an int holds, so the length needs 64 bits
    // and the first wait is capped.
    QTest::newRow("2^31 ms and a bit")
        << 2147483.7 << qint64(2147483700) << int(RunDeadline::MaximumStepMs);
    QTest::newRow("2^32 ms and a half")
        << 4294967.5 << qint64(4294967500) << int(RunDeadline::MaximumStepMs);
    // 31536000 s is 31536000000 ms, about fourteen times what 32 bits hold.
    QTest::newRow("a year") << 31536000.0 << qint64(31536000000) << int(RunDeadline::MaximumStepMs);
}

void TestRunDeadline::arithmetic()
{
    QFETCH(double, seconds);
    QFETCH(qint64, milliseconds);
    QFETCH(int, firstWaitMs);
    QCOMPARE(RunDeadline::toMilliseconds(seconds), milliseconds);
    QCOMPARE(RunDeadline::nextWaitMs(milliseconds), firstWaitMs);
}

void TestRunDeadline::longRunKeepsItsLength()
{
    QVERIFY(RunDeadline::MaximumStepMs > 0);
    // A remaining time already past gives a wait of 0, not a negative timer.
    QCOMPARE(RunDeadline::nextWaitMs(-5), 0);
    QCOMPARE(RunDeadline::nextWaitMs(std::numeric_limits<qint64>::max()),
             int(RunDeadline::MaximumStepMs));
    RunDeadline deadline;
    QSignalSpy expired(&deadline, &RunDeadline::expired);
    deadline.start(31536000);
    // Within a minute of the full year: the length was not cut to 32 bits when start() stored it.
    QVERIFY(deadline.remainingMs() > 31536000000 - 60000);
    // A capped step must not fire early: nothing expires in 200 ms.
    QVERIFY(!expired.wait(200));
}

void TestRunDeadline::shortRunExpires()
{
    RunDeadline deadline;
    QSignalSpy expired(&deadline, &RunDeadline::expired);
    deadline.start(0.05);
    // Never from within start(): the caller's event loop may not run yet.
    QCOMPARE(expired.count(), 0);
    // Waits in the event loop for exactly one expiry, after which nothing remains.
    QVERIFY(expired.wait(5000));
    QCOMPARE(expired.count(), 1);
    QVERIFY(deadline.remainingMs() <= 0);
}

QTEST_GUILESS_MAIN(TestRunDeadline)
#include "tst_rundeadline.moc"
