// What the exporter takes from outside: --line, --site and --listen, what the
// wiring check judges by, the ports the system lists when an adapter is
// looked for again, and what the program answers its command line with.
#include "exporteroptions.h"
#include "fleetline.h"
#include "metricsserver.h"
#include "metricsstore.h"
#include "modbus/modbusrtuclient.h"
#include "portlocator.h"
#include "texts/languagestate.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>

#include <QTemporaryDir>
#include <QtTest>

// Lets QVector<int> be a test data column, as the addresses column of lines_data needs.
Q_DECLARE_METATYPE(QVector<int>)

class TestExporterInput : public QObject
{
    Q_OBJECT

private slots:
    void lines_data();
    void lines();
    void listen_data();
    void listen();
    void samePort_data();
    void samePort();
    void locator_data();
    void locator();
    void unlistedDeviceNodeCountsWhenItExists();
    void wiringCheckOptions_data();
    void wiringCheckOptions();
    void siteLines();
    void commandLine_data();
    void commandLine();
    void startsAndSaysWhere_data();
    void startsAndSaysWhere();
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
    // The last two colon-separated fields are the rate and the addresses, so the port keeps every
    // colon before them, here the one before x.
    QTest::newRow("colons in the port")
        << "\\\\.\\COM12:x:9600:5" << true << "\\\\.\\COM12:x" << 9600 << QVector<int>{5};
    // A failing row's port, baud and addresses are never fetched, since lines() returns once
    // parseLine reports failure.
    QTest::newRow("no addresses") << "/dev/ttyUSB0:9600" << false << "" << 0 << QVector<int>{};
    QTest::newRow("no port") << ":9600:1" << false << "" << 0 << QVector<int>{};
    QTest::newRow("bad baud") << "/dev/ttyUSB0:96o0:1" << false << "" << 0 << QVector<int>{};
    // Addresses run from 1 to 247: a range starting at 0 fails, as does 248.
    QTest::newRow("address 0") << "/dev/ttyUSB0:9600:0-3" << false << "" << 0 << QVector<int>{};
    QTest::newRow("address 248") << "/dev/ttyUSB0:9600:248" << false << "" << 0 << QVector<int>{};
    // Only ASCII digits count, even where Unicode calls a character a digit.
    QTest::newRow("full-width digit")
        << "/dev/ttyUSB0:9600:１" << false << "" << 0 << QVector<int>{};
    // A gateway's line: the baud field empty, or a rate that is not used.
    QTest::newRow("modbus tcp gateway")
        << "tcp://10.0.0.5:502::1-3" << true << "tcp://10.0.0.5:502" << 0 << QVector<int>{1, 2, 3};
    QTest::newRow("modbus tcp, default port")
        << "tcp://gw.local::7" << true << "tcp://gw.local" << 0 << QVector<int>{7};
    // A rate given for rtu+tcp is accepted but not kept: baud comes out 0.
    QTest::newRow("rtu over tcp, a rate given")
        << "rtu+tcp://[::1]:4196:9600:2" << true << "rtu+tcp://[::1]:4196" << 0 << QVector<int>{2};
    // A serial port, unlike a gateway, fails with an empty rate field.
    QTest::newRow("serial port needs its rate")
        << "/dev/ttyUSB0::1" << false << "" << 0 << QVector<int>{};
    // rtu+tcp, unlike tcp, must name its port in the URL.
    QTest::newRow("rtu over tcp without a port")
        << "rtu+tcp://gw::1" << false << "" << 0 << QVector<int>{};
    QTest::newRow("gateway with a path")
        << "tcp://gw:502/x::1" << false << "" << 0 << QVector<int>{};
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
    QTest::addColumn<bool>("ipv6"); // whether the server can listen on IPv6
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::newRow("loopback") << "127.0.0.1:9815" << true << true << "127.0.0.1" << 9815;
    QTest::newRow("any port") << "127.0.0.1:0" << true << true << "127.0.0.1" << 0;
    QTest::newRow("all interfaces") << "0.0.0.0:9815" << true << true << "0.0.0.0" << 9815;
    QTest::newRow("localhost") << "localhost:9815" << true << true << "127.0.0.1" << 9815;
    QTest::newRow("ipv6") << "[::1]:9815" << true << true << "::1" << 9815;
    // The same [::1] fails when the server cannot listen on IPv6, so the ipv6 flag is part of the
    // verdict.
    QTest::newRow("ipv6, server without") << "[::1]:9815" << false << false << "" << 0;
    QTest::newRow("ipv6 unbracketed") << "::1:9815" << true << false << "" << 0;
    QTest::newRow("ipv6 with a scope") << "[fe80::1%lo]:9815" << true << false << "" << 0;
    QTest::newRow("ipv6 any") << "[::]:0" << true << true << "::" << 0;
    // IPv4-mapped addresses are refused in the dotted and in the hex spelling alike.
    QTest::newRow("ipv4-mapped") << "[::ffff:127.0.0.1]:0" << true << false << "" << 0;
    QTest::newRow("ipv4-mapped in hex") << "[::ffff:7f00:1]:0" << true << false << "" << 0;
    QTest::newRow("link-local without a scope") << "[fe80::1]:0" << true << false << "" << 0;
    QTest::newRow("ipv4 in brackets") << "[127.0.0.1]:9815" << true << false << "" << 0;
    // One address per --listen; a comma-separated pair fails.
    QTest::newRow("two listeners") << "19819,127.0.0.1:19820" << true << false << "" << 0;
    // An IPv4 address needs four octets, each 0 to 255.
    QTest::newRow("short ipv4") << "127.1:9815" << true << false << "" << 0;
    QTest::newRow("octet too big") << "127.0.0.256:9815" << true << false << "" << 0;
    QTest::newRow("host name") << "metrics.example:9815" << true << false << "" << 0;
    // Nothing is trimmed: a leading space fails.
    QTest::newRow("leading space") << " 127.0.0.1:9815" << true << false << "" << 0;
    QTest::newRow("no port") << "127.0.0.1" << true << false << "" << 0;
    // Port 0 is allowed, as the any port row shows, but 65536 is out of range.
    QTest::newRow("port too big") << "127.0.0.1:65536" << true << false << "" << 0;
    QTest::newRow("no host") << ":9815" << true << false << "" << 0;
}

void TestExporterInput::listen()
{
    QFETCH(QString, text);
    QFETCH(bool, ipv6);
    QFETCH(bool, ok);
    QFETCH(QString, host);
    QFETCH(int, port);
    QString parsedHost;
    // Starts at -1 so a successful parse that left it untouched could not pass for port 0.
    int parsedPort = -1;
    QCOMPARE(parseListen(text, ipv6, parsedHost, parsedPort), ok);
    if (!ok)
        return;
    QCOMPARE(parsedHost, host);
    QCOMPARE(parsedPort, port);
}

void TestExporterInput::samePort_data()
{
    // Names relative to a directory holding the device node "ttyS9", a link
    // to it and another node.
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<bool>("same");
    QTest::newRow("a link and its node") << "link"
                                         << "ttyS9" << true;
    QTest::newRow("a link to a link") << "link2"
                                      << "ttyS9" << true;
    // A path through sub/.. resolves to the same node, which is why samePort makes the sub
    // directory.
    QTest::newRow("a detour") << "sub/../ttyS9"
                              << "ttyS9" << true;
    QTest::newRow("another node") << "ttyS9"
                                  << "other" << false;
    // Names that do not exist yet are still compared once their .. steps are taken out, so later
    // and sub/../later match.
    QTest::newRow("not there yet, same path") << "later"
                                              << "sub/../later" << true;
    QTest::newRow("not there yet, other path") << "later"
                                               << "later2" << false;
    // The = rows go to canonicalPortName unchanged: a bare name and its /dev path count as one
    // port.
    QTest::newRow("a bare name and its node") << "=ttyS0"
                                              << "=/dev/ttyS0" << true;
    QTest::newRow("one gateway, spelt two ways") << "=tcp://GW:502"
                                                 << "=tcp://gw" << true;
    QTest::newRow("two ports of one gateway") << "=tcp://gw:502"
                                              << "=tcp://gw:503" << false;
    QTest::newRow("one port, both kinds") << "=tcp://gw:4196"
                                          << "=rtu+tcp://gw:4196" << true;
}

void TestExporterInput::samePort()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(bool, same);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    // Empty regular files stand for device nodes; link2 points at link, which points at ttyS9.
    for (const char *node : {"ttyS9", "other"}) {
        QFile file(dir.filePath(QLatin1String(node)));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QVERIFY(
        QFile::link(dir.filePath(QStringLiteral("ttyS9")), dir.filePath(QStringLiteral("link"))));
    QVERIFY(
        QFile::link(dir.filePath(QStringLiteral("link")), dir.filePath(QStringLiteral("link2"))));
    // "=" marks a name taken as it stands.
    const auto name = [&dir](const QString &given) {
        // Anything without = becomes a path inside the temporary directory.
        return given.startsWith(QLatin1Char('=')) ? given.mid(1) : dir.path() + '/' + given;
    };
    // Only whether the two canonical names are equal is tested, not their text.
    QCOMPARE(canonicalPortName(name(first)) == canonicalPortName(name(second)), same);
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
    // The same product with another serial is not taken, so the result is empty.
    QTest::newRow("another adapter of the same kind") << "/dev/ttyUSB0"
                                                      << "A50285BI"
                                                      << "ttyUSB1"
                                                      << "FT9XQ2ZM" << quint16(0x6001) << "";
    // The same serial on another product is not taken either: both have to match.
    QTest::newRow("same serial, other product") << "/dev/ttyUSB0"
                                                << "A50285BI"
                                                << "ttyUSB1"
                                                << "A50285BI" << quint16(0x6015) << "";
    // With no serial at the start there is nothing to match by, so even a like adapter under a new
    // name gives an empty result.
    QTest::newRow("no serial number to go by") << "/dev/ttyUSB0"
                                               << ""
                                               << "ttyUSB1"
                                               << "" << quint16(0x6001) << "";
    // Nothing listed now gives an empty result.
    QTest::newRow("gone") << "/dev/ttyUSB0"
                          << "A50285BI"
                          << ""
                          << "" << quint16(0) << "";
    // Windows names are used as listed, with no /dev in front.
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
    // Builds the location a listing would give: COM names as they are, others under /dev.
    const auto location = [](const QString &name) {
        return name.startsWith(QLatin1String("COM")) ? name : QStringLiteral("/dev/") + name;
    };
    QList<PortIdentity> ports;
    // The last path part of the configured name, so /dev/ttyUSB0 is listed as ttyUSB0 and COM3
    // stays COM3.
    const QString name = configured.section(QLatin1Char('/'), -1);
    ports << PortIdentity{name, location(name), 0x0403, 0x6001, serial};
    // The lambda captures ports by reference, so clearing and refilling the list below changes
    // what the locator sees when locate() runs.
    PortLocator locator(configured, [&ports] { return ports; });
    locator.rememberIdentity();
    // An empty serial leaves the locator with no identity to look for.
    QCOMPARE(locator.hasIdentity(), !serial.isEmpty());

    ports.clear();
    // An empty nowName stands for an adapter no longer listed.
    if (!nowName.isEmpty())
        ports << PortIdentity{nowName, location(nowName), 0x0403, nowProduct, nowSerial};
    QCOMPARE(locator.locate(configured), expected);
}

void TestExporterInput::unlistedDeviceNodeCountsWhenItExists()
{
    // Pseudo-terminals and /dev/serial/by-id links are not listed as ports.
    QTemporaryDir dir;
    const QString node = dir.filePath(QStringLiteral("meters"));
    // The listing stays empty throughout, so the outcome rests on the file alone.
    PortLocator locator(node, [] { return QList<PortIdentity>(); });
    locator.rememberIdentity();
    // Before anything exists at that path locate() gives an empty name.
    QCOMPARE(locator.locate(node), QString());
    QFile file(node);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // Once a file is there, locate() answers with the configured name itself, listed or not.
    QCOMPARE(locator.locate(node), node);
}

// Every line's meters are judged by the same thresholds, load range and band.
void TestExporterInput::wiringCheckOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("result");
    QTest::addColumn<double>("maxAngle"); // of the load range, degrees
    QTest::addColumn<double>("unloaded"); // unloaded_current_a
    QTest::addColumn<QString>("band");    // the load band, as --load-band takes it

    const QString band = QStringLiteral("0.5lag:0.9lead");
    // A result of -1 marks options that parse without ending the program; the expected angle,
    // current and band are compared only for such rows.
    QTest::newRow("defaults") << QStringList() << -1 << 36.87 << 0.05 << band;
    // The range 0.5lag:0.7lag gives 60 degrees, the angle whose cosine is 0.5.
    QTest::newRow("a motor load") << QStringList{"--load-pf", "0.5lag:0.7lag"} << -1 << 60.0 << 0.05
                                  << band;
    QTest::newRow("a threshold") << QStringList{"--threshold", "unloaded_current_a=0.2"} << -1
                                 << 36.87 << 0.2 << band;
    // A band given with its ends the other way round comes back lag end first, as 0.4lag:0.95lead.
    QTest::newRow("a load band") << QStringList{"--load-band", "0.95lead:0.4lag"} << -1 << 36.87
                                 << 0.05 << "0.4lag:0.95lead";
    // A single power factor is no range, and the parse ends with 1.
    QTest::newRow("no range") << QStringList{"--load-pf", "0.8"} << 1 << 0.0 << 0.0 << band;
    QTest::newRow("a band of one end")
        << QStringList{"--load-band", "0.5lag"} << 1 << 0.0 << 0.0 << band;
    QTest::newRow("unknown threshold")
        << QStringList{"--threshold", "pf_low=0.4"} << 1 << 0.0 << 0.0 << band;
    // A minimum frequency above the maximum is refused.
    QTest::newRow("empty frequency range")
        << QStringList{"--threshold", "frequency_min_hz=70", "--threshold", "frequency_max_hz=60"}
        << 1 << 0.0 << 0.0 << band;
}

void TestExporterInput::wiringCheckOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, result);
    QFETCH(double, maxAngle);
    QFETCH(double, unloaded);
    QFETCH(QString, band);

    // The parser's texts come out in English here, whatever the environment's language.
    LanguageState::instance().setEnglish(true);
    ExporterOptions options;
    // Two lines, so the checks below show the options reach every line, not only the first.
    const QStringList line{"tm8215c-exporter", "--line", "/dev/ttyA:9600:1", "--line",
                           "/dev/ttyB:9600:2"};
    QCOMPARE(parseExporterOptions(line + arguments, options), result);
    if (result >= 0)
        return;
    QCOMPARE(options.lines.size(), 2);
    for (const LineConfig &config : options.lines) {
        // The angle is rounded to hundredths before comparing, so 36.87 can match the computed
        // value.
        QCOMPARE(std::round(config.checks.loadAngleMaxDeg * 100) / 100, maxAngle);
        QCOMPARE(config.checks.unloadedCurrentA, unloaded);
        QCOMPARE(loadBandText(config.checks), band);
    }
}

// A site file's lines beside a --line: its ports, rates and addresses, its
// line's own timeout, each meter's own load range on the command line's
// thresholds, and the period of the comparisons.
void TestExporterInput::siteLines()
{
    LanguageState::instance().setEnglish(true);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("site.toml"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // A serial line with a relative port, its own timeout and two meters, the first with its own
    // load range, then a gateway line with meter 9.
    file.write("name = \"Board\"\n"
               "[[line]]\nport = \"serial/ttyS\"\ntimeout_ms = 700\n"
               "[[line.meter]]\naddress = 1\nname = \"Chiller\"\nload_pf = \"0.5lag:0.7lag\"\n"
               "[[line.meter]]\naddress = 2\n"
               "[[line]]\nport = \"tcp://127.0.0.1:1502\"\n"
               "[[line.meter]]\naddress = 9\n");
    file.close();
    ExporterOptions options;
    // The --line comes first and the site file's lines follow in file order, so index 0 is the
    // command line's own.
    QCOMPARE(parseExporterOptions({"tm8215c-exporter", "--line", dir.filePath("other") + ":9600:5",
                                   "--site", path, "--load-band", "0.95lead:0.4lag",
                                   "--config-check", "90"},
                                  options),
             -1);
    // --config-check is in seconds: 90 gives 90000 ms.
    QCOMPARE(options.timing.configCheckMs, 90000);
    QCOMPARE(options.lines.size(), 3);
    // Only the site file's lines carry watched meters.
    QVERIFY(options.lines.at(0).watched.isEmpty());
    const LineConfig serial = options.lines.at(1);
    // The relative port is resolved against the site file's directory.
    QCOMPARE(serial.port, dir.filePath("serial/ttyS"));
    // The file names no rate, yet the serial line has 9600, while the gateway line keeps 0.
    QCOMPARE(serial.baud, 9600);
    QCOMPARE(serial.addresses, QVector<int>({1, 2}));
    QCOMPARE(serial.watched.keys(), QList<int>({1, 2}));
    QCOMPARE(serial.watched.value(1).site.name, QStringLiteral("Chiller"));
    QCOMPARE(loadPowerFactorsText(serial.watched.value(1).checks), QStringLiteral("0.5lag:0.7lag"));
    // Meter 2, with no load_pf of its own, gets the default thresholds' range.
    QCOMPARE(loadPowerFactorsText(serial.watched.value(2).checks),
             loadPowerFactorsText(CheckThresholds()));
    // The command line's --load-band reaches the site file's meters too.
    for (const WatchedMeter &meter : serial.watched)
        QCOMPARE(loadBandText(meter.checks), QStringLiteral("0.4lag:0.95lead"));
    const LineConfig gateway = options.lines.at(2);
    QCOMPARE(gateway.baud, 0);
    QCOMPARE(gateway.addresses, QVector<int>({9}));

    // The line's own timeout is the one its requests wait.
    MetricsStore store;
    // An empty port listing is enough, since only the client's response timeout is read, which
    // must be the line's 700 ms.
    FleetLine line(serial, options.timing, &store, [] { return QList<PortIdentity>(); });
    QCOMPARE(line.client()->responseTimeout(), 700);
}

namespace {

// exitCode stays -1 when the exporter did not finish within ten seconds or did not exit normally.
struct Run
{
    int exitCode = -1;
    QString out;
    QString err;
};

Run runExporter(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral(TM8215C_EXPORTER_PATH), arguments);
    Run run;
    // On a timeout the process is killed and nothing it printed is kept.
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

} // namespace

void TestExporterInput::commandLine_data()
{
    // %1 is a directory holding "node" and "link", a symbolic link to it; %2
    // a port that another socket listens on.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out"); // patterns for stdout and stderr
    QTest::addColumn<QString>("err");
    // ^$ requires an empty stream; the link and the node resolve to one device, so the second
    // --line is refused with code 1 naming the first.
    QTest::newRow("one adapter under two names")
        << QStringList{"--line", "%1/link:9600:1", "--line", "%1/node:9600:2"} << 1 << "^$"
        << "^tm8215c-exporter: invalid value '.*/node:9600:2' for --line: the port is "
           ".*/node, as in --line for .*/link\n$";
    QTest::newRow("two listeners in one")
        << QStringList{"--line", "%1/node:9600:1", "--listen", "19819,127.0.0.1:19820"} << 1 << "^$"
        << "^tm8215c-exporter: invalid value '19819,127.0.0.1:19820' for --listen: ";
    QTest::newRow("ipv4-mapped listener")
        << QStringList{"--line", "%1/node:9600:1", "--listen", "[::ffff:127.0.0.1]:0"} << 1 << "^$"
        << "^tm8215c-exporter: invalid value '\\[::ffff:127\\.0\\.0\\.1\\]:0' for --listen: ";
    // The one row where the exporter gets as far as listening: a test socket holds the port, and
    // the exit code is 2.
    QTest::newRow("port taken")
        << QStringList{"--line", "%1/node:9600:1", "--listen", "127.0.0.1:%2"} << 2 << "^$"
        << "^tm8215c-exporter: cannot listen on 127\\.0\\.0\\.1:%2 \\(--listen\\): .+\n$";
    // The site file's ./node is the node the --line link points at, so the clash is found across
    // --line and --site.
    QTest::newRow("a port in --line and in the site file")
        << QStringList{"--line", "%1/link:9600:1", "--site", "%1/site.toml"} << 1 << "^$"
        << "^tm8215c-exporter: invalid value '.*/site\\.toml' for --site: the port is "
           ".*/node, as in --line for .*/link\n$";
    // Zero seconds is refused for --config-check.
    QTest::newRow("comparisons too often")
        << QStringList{"--site", "%1/site.toml", "--config-check", "0"} << 1 << "^$"
        << "^tm8215c-exporter: invalid value '0' for --config-check: ";
    // No --line and no --site is refused.
    QTest::newRow("no line") << QStringList{} << 1 << "^$"
                             << "^tm8215c-exporter: at least one --line";
    // Help goes to stdout with exit code 0, and its text lists the exit codes 0, 1 and 2.
    QTest::newRow("help") << QStringList{"--help"} << 0
                          << "Exit codes:\n  0 .*\n  1 .*\n  2  cannot listen"
                          << "^$";
    // --help-all shows Qt's own options after the same exit-code section.
    QTest::newRow("help with Qt's options")
        << QStringList{"--help-all"} << 0 << "Exit codes:(.|\n)*--help-all"
        << "^$";
}

void TestExporterInput::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QTemporaryDir dir;
    // node is an empty file, and link a symbolic link to it.
    QFile node(dir.filePath(QStringLiteral("node")));
    QVERIFY(node.open(QIODevice::WriteOnly));
    QVERIFY(QFile::link(node.fileName(), dir.filePath(QStringLiteral("link"))));
    QFile site(dir.filePath(QStringLiteral("site.toml")));
    QVERIFY(site.open(QIODevice::WriteOnly));
    // The site file's port, ./node, is relative to the file's own directory.
    site.write("name = \"Board\"\n[[line]]\nport = \"./node\"\n[[line.meter]]\naddress = 2\n");
    site.close();
    // Held for the whole test, so a --listen on this port fails.
    QTcpServer taken;
    QVERIFY(taken.listen(QHostAddress::LocalHost));
    const QString takenPort = QString::number(taken.serverPort());
    for (QString &argument : arguments)
        argument.replace(QLatin1String("%1"), dir.path()).replace(QLatin1String("%2"), takenPort);
    // Only the stderr patterns hold %2.
    err.replace(QLatin1String("%2"), takenPort);
    const Run run = runExporter(arguments);
    // On a mismatch the actual output is printed.
    QVERIFY2(QRegularExpression(out).match(run.out).hasMatch(), qPrintable(run.out));
    QVERIFY2(QRegularExpression(err).match(run.err).hasMatch(), qPrintable(run.err));
    QCOMPARE(run.exitCode, exitCode);
}

void TestExporterInput::startsAndSaysWhere_data()
{
    QTest::addColumn<QString>("listen");
    QTest::addColumn<QString>("serving"); // the address of the start-up line
    QTest::newRow("ipv4") << "127.0.0.1:0"
                          << "127\\.0\\.0\\.1:[1-9][0-9]*";
    // The pattern allows no port 0, so the line must show the port actually bound, and localhost:0
    // shows up as 127.0.0.1.
    QTest::newRow("localhost") << "localhost:0"
                               << "127\\.0\\.0\\.1:[1-9][0-9]*";
    QTest::newRow("ipv6") << "[::1]:0"
                          << "\\[::1\\]:[1-9][0-9]*";
}

void TestExporterInput::startsAndSaysWhere()
{
    QFETCH(QString, listen);
    QFETCH(QString, serving);
    // IPv6 rows are skipped when the HTTP library was built without IPv6.
    if (listen.startsWith(QLatin1Char('[')) && !MetricsServer::supportsIpv6())
        QSKIP("this build of libmicrohttpd has no IPv6");
    // A line whose port is not there: the journal says why, once, although
    // the port is tried again every two seconds.
    QTemporaryDir dir;
    const QString port = dir.filePath(QStringLiteral("ttyAbsent"));
    QProcess exporter;
    exporter.start(QStringLiteral(TM8215C_EXPORTER_PATH),
                   {QStringLiteral("--line"), port + QStringLiteral(":9600:1"),
                    QStringLiteral("--listen"), listen});
    QVERIFY(exporter.waitForStarted(10000));
    QString err;
    // Anchored at both ends: the serving line and exactly one line about the missing port, so a
    // repeated complaint breaks the match.
    const QRegularExpression expected(
        QStringLiteral("^tm8215c-exporter: serving http://%1/metrics for 1 line\\(s\\)\\n"
                       "tm8215c-exporter: %2: .*\\n$")
            .arg(serving, QRegularExpression::escape(port)));
    // Stops early if the exporter exits, so a crash fails at once with its output shown.
    const bool settled = QTest::qWaitFor(
        [&] {
            err += QString::fromUtf8(exporter.readAllStandardError());
            return expected.match(err).hasMatch() || exporter.state() != QProcess::Running;
        },
        10000);
    QVERIFY2(settled && expected.match(err).hasMatch(), qPrintable(err));
    // Past two more tries.
    QTest::qWait(4500);
    err += QString::fromUtf8(exporter.readAllStandardError());
    // The same anchored pattern still matching after more tries shows the complaint was not
    // repeated.
    QVERIFY2(expected.match(err).hasMatch(), qPrintable(err));
    QCOMPARE(exporter.state(), QProcess::Running);
    // terminate() must end the exporter normally with code 0.
    exporter.terminate();
    QVERIFY(exporter.waitForFinished(10000));
    QCOMPARE(exporter.exitCode(), 0);
}

// A test main without a GUI application, so the tests run without a display.
QTEST_GUILESS_MAIN(TestExporterInput)
#include "tst_exporterinput.moc"
