// What the exporter takes from outside: --line and --listen, what the wiring
// check judges by, and the ports the system lists when an adapter is looked
// for again.
#include "app/languagestate.h"
#include "exporteroptions.h"
#include "portlocator.h"

#include <QTemporaryDir>
#include <QtTest>

Q_DECLARE_METATYPE(QVector<int>)

class TestExporterInput : public QObject
{
    Q_OBJECT

private slots:
    void lines_data();
    void lines();
    void listen_data();
    void listen();
    void locator_data();
    void locator();
    void unlistedDeviceNodeCountsWhenItExists();
    void wiringCheckOptions_data();
    void wiringCheckOptions();
};

void TestExporterInput::lines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("port");
    QTest::addColumn<int>("baud");
    QTest::addColumn<QVector<int>>("addresses");
    QTest::newRow("range") << "/dev/ttyUSB0:9600:1-3" << true << "/dev/ttyUSB0" << 9600
                           << QVector<int>{1, 2, 3};
    QTest::newRow("list") << "COM3:19200:1,4,7" << true << "COM3" << 19200 << QVector<int>{1, 4, 7};
    QTest::newRow("colons in the port")
        << "\\\\.\\COM12:x:9600:5" << true << "\\\\.\\COM12:x" << 9600 << QVector<int>{5};
    QTest::newRow("no addresses") << "/dev/ttyUSB0:9600" << false << "" << 0 << QVector<int>{};
    QTest::newRow("no port") << ":9600:1" << false << "" << 0 << QVector<int>{};
    QTest::newRow("bad baud") << "/dev/ttyUSB0:96o0:1" << false << "" << 0 << QVector<int>{};
    QTest::newRow("address 0") << "/dev/ttyUSB0:9600:0-3" << false << "" << 0 << QVector<int>{};
    QTest::newRow("address 248") << "/dev/ttyUSB0:9600:248" << false << "" << 0 << QVector<int>{};
    QTest::newRow("full-width digit")
        << "/dev/ttyUSB0:9600:１" << false << "" << 0 << QVector<int>{};
}

void TestExporterInput::lines()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    LineConfig line;
    QCOMPARE(parseLine(text, line), ok);
    if (!ok)
        return;
    QFETCH(QString, port);
    QFETCH(int, baud);
    QFETCH(QVector<int>, addresses);
    QCOMPARE(line.port, port);
    QCOMPARE(line.baud, baud);
    QCOMPARE(line.addresses, addresses);
}

void TestExporterInput::listen_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::newRow("loopback") << "127.0.0.1:9815" << true << "127.0.0.1" << 9815;
    QTest::newRow("any port") << "127.0.0.1:0" << true << "127.0.0.1" << 0;
    QTest::newRow("ipv6") << "[::1]:9815" << true << "::1" << 9815;
    QTest::newRow("no port") << "127.0.0.1" << false << "" << 0;
    QTest::newRow("port too big") << "127.0.0.1:65536" << false << "" << 0;
    QTest::newRow("no host") << ":9815" << false << "" << 0;
}

void TestExporterInput::listen()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(QString, host);
    QFETCH(int, port);
    QString parsedHost;
    int parsedPort = -1;
    QCOMPARE(parseListen(text, parsedHost, parsedPort), ok);
    if (!ok)
        return;
    QCOMPARE(parsedHost, host);
    QCOMPARE(parsedPort, port);
}

void TestExporterInput::locator_data()
{
    QTest::addColumn<QString>("configured");
    QTest::addColumn<QString>("serial");  // of the adapter when the line started
    QTest::addColumn<QString>("nowName"); // where an adapter is listed now ("" none)
    QTest::addColumn<QString>("nowSerial");
    QTest::addColumn<quint16>("nowProduct");
    QTest::addColumn<QString>("expected");
    QTest::newRow("still there") << "/dev/ttyUSB0"
                                 << "A50285BI"
                                 << "ttyUSB0"
                                 << "A50285BI" << quint16(0x6001) << "/dev/ttyUSB0";
    QTest::newRow("back under a new name") << "/dev/ttyUSB0"
                                           << "A50285BI"
                                           << "ttyUSB1"
                                           << "A50285BI" << quint16(0x6001) << "/dev/ttyUSB1";
    QTest::newRow("another adapter of the same kind") << "/dev/ttyUSB0"
                                                      << "A50285BI"
                                                      << "ttyUSB1"
                                                      << "FT9XQ2ZM" << quint16(0x6001) << "";
    QTest::newRow("same serial, other product") << "/dev/ttyUSB0"
                                                << "A50285BI"
                                                << "ttyUSB1"
                                                << "A50285BI" << quint16(0x6015) << "";
    QTest::newRow("no serial number to go by") << "/dev/ttyUSB0"
                                               << ""
                                               << "ttyUSB1"
                                               << "" << quint16(0x6001) << "";
    QTest::newRow("gone") << "/dev/ttyUSB0"
                          << "A50285BI"
                          << ""
                          << "" << quint16(0) << "";
    QTest::newRow("Windows name") << "COM3"
                                  << "A50285BI"
                                  << "COM7"
                                  << "A50285BI" << quint16(0x6001) << "COM7";
}

void TestExporterInput::locator()
{
    QFETCH(QString, configured);
    QFETCH(QString, serial);
    QFETCH(QString, nowName);
    QFETCH(QString, nowSerial);
    QFETCH(quint16, nowProduct);
    QFETCH(QString, expected);
    const auto location = [](const QString &name) {
        return name.startsWith(QLatin1String("COM")) ? name : QStringLiteral("/dev/") + name;
    };
    QList<PortIdentity> ports;
    const QString name = configured.section(QLatin1Char('/'), -1);
    ports << PortIdentity{name, location(name), 0x0403, 0x6001, serial};
    PortLocator locator(configured, [&ports] { return ports; });
    locator.rememberIdentity();
    QCOMPARE(locator.hasIdentity(), !serial.isEmpty());

    ports.clear();
    if (!nowName.isEmpty())
        ports << PortIdentity{nowName, location(nowName), 0x0403, nowProduct, nowSerial};
    QCOMPARE(locator.locate(configured), expected);
}

void TestExporterInput::unlistedDeviceNodeCountsWhenItExists()
{
    // Pseudo-terminals and /dev/serial/by-id links are not listed as ports.
    QTemporaryDir dir;
    const QString node = dir.filePath(QStringLiteral("meters"));
    PortLocator locator(node, [] { return QList<PortIdentity>(); });
    locator.rememberIdentity();
    QCOMPARE(locator.locate(node), QString());
    QFile file(node);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QCOMPARE(locator.locate(node), node);
}

// Every line's meters are judged by the same thresholds and load range.
void TestExporterInput::wiringCheckOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("result");
    QTest::addColumn<double>("maxAngle"); // of the load range, degrees
    QTest::addColumn<double>("unloaded"); // unloaded_current_a

    QTest::newRow("defaults") << QStringList() << -1 << 36.87 << 0.05;
    QTest::newRow("a motor load") << QStringList{"--load-pf", "0.5lag:0.7lag"} << -1 << 60.0
                                  << 0.05;
    QTest::newRow("a threshold") << QStringList{"--threshold", "unloaded_current_a=0.2"} << -1
                                 << 36.87 << 0.2;
    QTest::newRow("no range") << QStringList{"--load-pf", "0.8"} << 1 << 0.0 << 0.0;
    QTest::newRow("unknown threshold")
        << QStringList{"--threshold", "pf_low=0.4"} << 1 << 0.0 << 0.0;
    QTest::newRow("empty frequency range")
        << QStringList{"--threshold", "frequency_min_hz=70", "--threshold", "frequency_max_hz=60"}
        << 1 << 0.0 << 0.0;
}

void TestExporterInput::wiringCheckOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, result);
    QFETCH(double, maxAngle);
    QFETCH(double, unloaded);

    LanguageState::instance().setEnglish(true);
    ExporterOptions options;
    const QStringList line{"tm8215c-exporter", "--line", "/dev/ttyA:9600:1", "--line",
                           "/dev/ttyB:9600:2"};
    QCOMPARE(parseExporterOptions(line + arguments, options), result);
    if (result >= 0)
        return;
    QCOMPARE(options.lines.size(), 2);
    for (const LineConfig &config : options.lines) {
        QCOMPARE(std::round(config.checks.loadAngleMaxDeg * 100) / 100, maxAngle);
        QCOMPARE(config.checks.unloadedCurrentA, unloaded);
    }
}

QTEST_GUILESS_MAIN(TestExporterInput)
#include "tst_exporterinput.moc"
