// The microsecond timer: never fires early, fires once, and a stopped or
// restarted timer does not fire for the earlier start.
#include "modbus/microsecondtimer.h"

#include <QElapsedTimer>
#include <QtTest>

class TestMicrosecondTimer : public QObject
{
    Q_OBJECT

private slots:
    void firesOnceAndNeverEarly_data();
    void firesOnceAndNeverEarly();
    void stopAndRestart();
};

void TestMicrosecondTimer::firesOnceAndNeverEarly_data()
{
    QTest::addColumn<qint64>("us");
    QTest::newRow("silence above 19200 baud") << qint64(1750);
    QTest::newRow("silence at 9600 baud") << qint64(4011);
    QTest::newRow("under a millisecond") << qint64(300);
    QTest::newRow("already over") << qint64(0);
}

void TestMicrosecondTimer::firesOnceAndNeverEarly()
{
    QFETCH(qint64, us);
    MicrosecondTimer timer;
    QSignalSpy fired(&timer, &MicrosecondTimer::timeout);
    QElapsedTimer clock;
    qint64 firedAtNs = -1;
    connect(&timer, &MicrosecondTimer::timeout, this, [&] { firedAtNs = clock.nsecsElapsed(); });
    clock.start();
    timer.start(us);
    QVERIFY(timer.isActive());
    QVERIFY(fired.wait(1000));
    QVERIFY2(firedAtNs >= us * 1000, qPrintable(QString::number(firedAtNs)));
    QVERIFY(!timer.isActive());
    QTest::qWait(20);
    QCOMPARE(fired.count(), 1);
}

void TestMicrosecondTimer::stopAndRestart()
{
    MicrosecondTimer timer;
    QSignalSpy fired(&timer, &MicrosecondTimer::timeout);
    timer.start(2000);
    timer.stop();
    QVERIFY(!timer.isActive());
    QTest::qWait(30);
    QCOMPARE(fired.count(), 0);

    // A restart replaces the earlier deadline instead of adding one, also
    // when the earlier one has passed and the event loop has not seen it.
    QElapsedTimer clock;
    clock.start();
    timer.start(1000);
    while (clock.nsecsElapsed() < 3000000) {
    }
    clock.restart();
    timer.start(15000);
    QVERIFY(fired.wait(1000));
    QVERIFY2(clock.nsecsElapsed() >= 15000000, qPrintable(QString::number(clock.nsecsElapsed())));
    QTest::qWait(20);
    QCOMPARE(fired.count(), 1);
}

QTEST_GUILESS_MAIN(TestMicrosecondTimer)
#include "tst_microsecondtimer.moc"
