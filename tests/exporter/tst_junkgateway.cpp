// The exporter as a real process with two lines: meters behind a gateway
// that sends a megabyte of junk ahead of every answer, and meters on a serial
// line beside it, polled on the same thread. The serial line keeps its pace,
// the flooded meters are down with their answers counted as garbled, and
// SIGTERM ends the program at once.
#include "childprocess.h"
#include "junkgateway.h"
#include "metersim.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QtTest>

#include <memory>

namespace {

constexpr int IntervalMs = 500;

} // namespace

class TestJunkGateway : public QObject
{
    Q_OBJECT

private slots:
    void serialLineKeepsItsPaceBesideAFlood();

private:
    QByteArray metrics();
    // The value of a meter's sample in the last /metrics; NaN when absent.
    double sample(const QByteArray &text, const char *name, int address) const;

    QNetworkAccessManager network;
    int exporterPort = 0;
};

QByteArray TestJunkGateway::metrics()
{
    network.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/metrics").arg(exporterPort)));
    std::unique_ptr<QNetworkReply> reply(network.get(request));
    if (!QTest::qWaitFor([&] { return reply->isFinished(); }, 5000))
        return QByteArray();
    return reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
}

double TestJunkGateway::sample(const QByteArray &text, const char *name, int address) const
{
    const QRegularExpression line(
        QStringLiteral(R"(^%1\{[^}]*address="%2"[^}]*\} (\S+)$)").arg(name).arg(address),
        QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = line.match(QString::fromUtf8(text));
    return match.hasMatch() ? match.captured(1).toDouble() : qQNaN();
}

void TestJunkGateway::serialLineKeepsItsPaceBesideAFlood()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString link = dir.filePath(QStringLiteral("ttyMeters"));
    MeterSim serial({"--static", "--address", "1,2,3", "--link", link});
    QVERIFY2(serial.start(), qPrintable(serial.lastError()));
    MeterSim behind({"--static", "--address", "4,5,6", "--rtu-tcp", "0"});
    QVERIFY2(behind.start(), qPrintable(behind.lastError()));
    JunkGateway gateway(behind.rtuTcpUrl(), {1024 * 1024});
    QVERIFY2(gateway.start(), qPrintable(gateway.lastError()));
    exporterPort = freeLoopbackPort();
    QVERIFY(exporterPort > 0);
    ChildProcess exporter;
    exporter.start(QStringLiteral(TM8215C_EXPORTER_PATH),
                   {"--line", link + ":115200:1-3", "--line", gateway.url() + "::4-6", "--listen",
                    QStringLiteral("127.0.0.1:%1").arg(exporterPort), "--interval",
                    QString::number(IntervalMs / 1000.0), "--max-backoff", "2"});
    QVERIFY2(exporter.waitForStarted(10000), qPrintable(exporter.errorString()));
    QVERIFY2(QTest::qWaitFor([&] { return sample(metrics(), "tm8215c_up", 1) == 1; }, 15000),
             "meter 1 on the serial line does not come up");

    // Its last sample moves on cycle after cycle, none standing still much
    // longer than the interval.
    constexpr int Cycles = 8;
    QElapsedTimer watch;
    watch.start();
    double last = sample(metrics(), "tm8215c_last_sample_timestamp_seconds", 1);
    qint64 since = 0;
    qint64 longest = 0;
    int cycles = 0;
    while (cycles < Cycles && watch.elapsed() < 30000) {
        const QByteArray text = metrics();
        const double time = sample(text, "tm8215c_last_sample_timestamp_seconds", 1);
        const qint64 now = watch.elapsed();
        longest = qMax(longest, now - since);
        if (time > last) {
            last = time;
            since = now;
            ++cycles;
        }
    }
    qInfo("%d cycles of meter 1 in %lld ms, its last sample at most %lld ms old", cycles,
          watch.elapsed(), longest);
    QCOMPARE(cycles, Cycles);
    QVERIFY2(longest < IntervalMs + 3000, qPrintable(QString::number(longest)));

    const QByteArray text = metrics();
    for (int address : {4, 5, 6})
        QCOMPARE(sample(text, "tm8215c_up", address), 0.0);
    QVERIFY(sample(text, "tm8215c_garbled_answers_total", 4) > 0);

    // Stopped as systemd stops it: at once, not after the junk.
    QElapsedTimer stopping;
    stopping.start();
    exporter.terminate();
    QVERIFY(exporter.waitForFinished(10000));
    qInfo("ended %lld ms after SIGTERM", stopping.elapsed());
    QCOMPARE(exporter.exitStatus(), QProcess::NormalExit);
    QVERIFY2(stopping.elapsed() < 2000, qPrintable(QString::number(stopping.elapsed())));
}

QTEST_GUILESS_MAIN(TestJunkGateway)
#include "tst_junkgateway.moc"
