// The exporter as a real process, scraped every second by Debian's real
// Prometheus server: what Prometheus stores equals what the simulated meters
// hold, on a serial line and behind a Modbus TCP gateway, a counter no sample
// can hold is left out, and a line whose adapter or gateway goes away and
// comes back shows in `up`.
#include "childprocess.h"
#include "metersim.h"
#include "staticprofile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

namespace {

// initTestCase skips the whole test when no executable file is at this path, so the test never
// falls back to another Prometheus found on PATH.
const char *const PrometheusPath = "/usr/bin/prometheus";
// Meters 1 to 3 on a serial line, 4 to 6 behind a Modbus TCP gateway.
const QVector<int> SerialAddresses{1, 2, 3};
const QVector<int> GatewayAddresses{4, 5, 6};
// Ascending order matters: the tests compare it with the keys of a QMap, which come out sorted.
const QVector<int> Addresses = SerialAddresses + GatewayAddresses;

// One sample of an instant query: its labels and its value.
struct Sample
{
    // The result's "metric" object: job, line, address and whatever else the exporter labelled the
    // series with.
    QJsonObject labels;
    // Prometheus sends an instant value as a [time, "text"] pair; query() parses the text into
    // this.
    double value = 0;
};

// The static value of a quantity as the exporter exports it: energies in
// joules, the register's 0.0001 kWh being 360 J.
double exportedStatic(int address, const char *key)
{
    // Four-word registers with divisor 10000 are converted in whole numbers, so the expected
    // joules are exact: raw 12345 (1.2345 kWh) gives 12345 * 360 = 4444200 J. Other quantities use
    // the profile's own value, and a key the meter's profile lacks gives NaN.
    for (const StaticQuantity &q : staticQuantities(address))
        if (qstrcmp(q.key, key) == 0)
            return q.divisor == 10000 && q.words == 4 ? double(q.raw * 360) : q.value();
    return qQNaN();
}

} // namespace

// Drives one shared setup, built once in initTestCase and kept across all test functions: a
// simulator on a pseudo-terminal link, a Modbus TCP gateway simulator, the exporter polling both,
// and Prometheus scraping it. The functions run in declaration order. Each one that changes a
// meter, kills a simulator or pulls the link waits until it is back to the static values with all
// six meters up, because the next function starts from that state.
class TestPrometheus : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void storedValuesAreTheMeters_data();
    void storedValuesAreTheMeters();
    void identificationIsStored();
    void energyNoCounterHoldsIsLeftOut();
    void upFollowsTheAdapter();
    void upFollowsTheGateway();

private:
    // Returns the body, or an empty array if no reply finished within 5 s; *status is then 0.
    QByteArray get(int port, const QByteArray &pathAndQuery, int *status = nullptr);
    // The samples of an instant query by meter address; empty, with ok
    // false, when Prometheus did not answer it.
    QMap<int, Sample> query(const QString &expression, bool *ok = nullptr);
    // Waits until the query has a sample of each of the meters and each
    // passes.
    bool awaitSamples(const QString &expression, const std::function<bool(const Sample &)> &pass,
                      int timeoutMs, const QVector<int> &addresses = Addresses);
    // Replaces any earlier simulator with a new one on the same link path, so the adapter can be
    // pulled and plugged in again.
    bool startSimulator();
    bool startGateway();
    // Both the exporter's --line address for meters 4 to 6 and the `line` label Prometheus stores
    // for them.
    QString gatewayLine() const { return QStringLiteral("tcp://127.0.0.1:%1").arg(gatewayPort); }

    // Holds the link, prometheus.yml and the TSDB, so each run starts with an empty Prometheus
    // store.
    QTemporaryDir dir;
    QString link;
    QNetworkAccessManager network;
    std::unique_ptr<MeterSim> sim;
    std::unique_ptr<MeterSim> gateway;
    // Picked once, so a restarted gateway listens at the address the exporter already knows.
    int gatewayPort = 0;
    std::unique_ptr<ChildProcess> exporter;
    std::unique_ptr<ChildProcess> prometheus;
    int exporterPort = 0;
    int prometheusPort = 0;
    // Started in initTestCase; the qInfo lines report times against it.
    QElapsedTimer sinceStart;
};

QByteArray TestPrometheus::get(int port, const QByteArray &pathAndQuery, int *status)
{
    QNetworkRequest request(
        QUrl::fromEncoded("http://127.0.0.1:" + QByteArray::number(port) + pathAndQuery));
    // The unique_ptr deletes the reply even when it has not finished by the timeout.
    std::unique_ptr<QNetworkReply> reply(network.get(request));
    // qWaitFor runs the event loop, which the network access manager needs to make progress.
    const bool finished = QTest::qWaitFor([&] { return reply->isFinished(); }, 5000);
    if (status)
        *status = finished ? reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
    return finished ? reply->readAll() : QByteArray();
}

QMap<int, Sample> TestPrometheus::query(const QString &expression, bool *ok)
{
    QMap<int, Sample> samples;
    if (ok)
        *ok = false;
    const QJsonObject answer =
        QJsonDocument::fromJson(
            get(prometheusPort, "/api/v1/query?query=" + QUrl::toPercentEncoding(expression)))
            .object();
    // An empty body from a timed-out get() parses to an empty object, so it lands here too, with
    // ok false.
    if (answer.value(QLatin1String("status")).toString() != QLatin1String("success"))
        return samples;
    if (ok)
        *ok = true;
    for (const QJsonValue &result :
         answer.value(QLatin1String("data")).toObject().value(QLatin1String("result")).toArray()) {
        Sample sample;
        sample.labels = result.toObject().value(QLatin1String("metric")).toObject();
        // at(1) is the value text of the [time, "value"] pair.
        sample.value =
            result.toObject().value(QLatin1String("value")).toArray().at(1).toString().toDouble();
        // Keyed by the address label. A later sample for the same address replaces an earlier one,
        // so expressions used with this must give one series per meter. Meter addresses differ
        // across the two lines, which keeps the key unique.
        samples.insert(sample.labels.value(QLatin1String("address")).toString().toInt(), sample);
    }
    return samples;
}

bool TestPrometheus::awaitSamples(const QString &expression,
                                  const std::function<bool(const Sample &)> &pass, int timeoutMs,
                                  const QVector<int> &addresses)
{
    // Queries again on every turn of qWaitFor. Extra addresses in the result are ignored, and
    // false comes back when the timeout passes first.
    return QTest::qWaitFor(
        [&] {
            const QMap<int, Sample> samples = query(expression);
            return std::all_of(addresses.cbegin(), addresses.cend(), [&](int address) {
                return samples.contains(address) && pass(samples.value(address));
            });
        },
        timeoutMs);
}

bool TestPrometheus::startSimulator()
{
    // Meters 1 to 3, with static values, behind a pseudo-terminal that appears at `link`.
    sim = std::make_unique<MeterSim>(
        QStringList{QStringLiteral("--static"), QStringLiteral("--address"),
                    QStringLiteral("1,2,3"), QStringLiteral("--link"), link});
    return sim->start();
}

bool TestPrometheus::startGateway()
{
    // Meters 4 to 6 served over Modbus TCP on the loopback port chosen in initTestCase.
    gateway = std::make_unique<MeterSim>(QStringList{
        QStringLiteral("--static"), QStringLiteral("--address"), QStringLiteral("4,5,6"),
        QStringLiteral("--tcp"), QString::number(gatewayPort)});
    return gateway->start();
}

void TestPrometheus::initTestCase()
{
    if (!QFileInfo(QLatin1String(PrometheusPath)).isExecutable())
        QSKIP("Debian's prometheus server is not installed (/usr/bin/prometheus; "
              "scripts/deps.sh installs the package prometheus)");
    sinceStart.start();
    network.setProxy(QNetworkProxy::NoProxy);
    QVERIFY(dir.isValid());
    link = dir.filePath(QStringLiteral("ttyMeters"));
    QVERIFY2(startSimulator(), qPrintable(sim->lastError()));
    gatewayPort = freeLoopbackPort();
    QVERIFY(gatewayPort > 0);
    QVERIFY2(startGateway(), qPrintable(gateway->lastError()));

    exporterPort = freeLoopbackPort();
    prometheusPort = freeLoopbackPort();
    // Each free port is picked separately and is not yet bound, so two picks could coincide; these
    // checks catch that.
    QVERIFY(exporterPort > 0 && prometheusPort > 0 && exporterPort != prometheusPort);
    QVERIFY(exporterPort != gatewayPort && prometheusPort != gatewayPort);
    exporter = std::make_unique<ChildProcess>();
    // The line specs name the baud rate and the address range on the serial link (115200:1-3) and
    // the range behind the gateway (::4-6). The short --interval and --max-backoff values are
    // passed so that up/down changes show within the test's waits.
    exporter->start(QStringLiteral(TM8215C_EXPORTER_PATH),
                    {QStringLiteral("--line"), link + QStringLiteral(":115200:1-3"),
                     QStringLiteral("--line"), gatewayLine() + QStringLiteral("::4-6"),
                     QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(exporterPort),
                     QStringLiteral("--interval"), QStringLiteral("0.5"),
                     QStringLiteral("--max-backoff"), QStringLiteral("2")});
    QVERIFY2(exporter->waitForStarted(10000), qPrintable(exporter->errorString()));
    int status = 0;
    // Stops early if the exporter exits. The trailing status == 200 check tells that exit apart
    // from an answer.
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     get(exporterPort, "/metrics", &status);
                     return status == 200 || exporter->state() == QProcess::NotRunning;
                 },
                 10000) &&
                 status == 200,
             "the exporter does not answer /metrics");

    QFile config(dir.filePath(QStringLiteral("prometheus.yml")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    // Scraping every second keeps the waits below short. Prometheus refuses a scrape_timeout
    // longer than scrape_interval, so both are 1s.
    config.write(QStringLiteral("global:\n"
                                "  scrape_interval: 1s\n"
                                "  scrape_timeout: 1s\n"
                                "  evaluation_interval: 1s\n"
                                "scrape_configs:\n"
                                "  - job_name: tm8215c\n"
                                "    static_configs:\n"
                                "      - targets: ['127.0.0.1:%1']\n")
                     .arg(exporterPort)
                     .toUtf8());
    config.close();
    prometheus = std::make_unique<ChildProcess>();
    prometheus->start(
        QLatin1String(PrometheusPath),
        {QStringLiteral("--config.file=") + config.fileName(),
         QStringLiteral("--storage.tsdb.path=") + dir.filePath(QStringLiteral("tsdb")),
         QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(prometheusPort),
         QStringLiteral("--log.level=warn")});
    QVERIFY2(prometheus->waitForStarted(10000), qPrintable(prometheus->errorString()));
    // /-/ready answers 200 only once the server can serve queries; startup may take long, hence 60
    // s.
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     get(prometheusPort, "/-/ready", &status);
                     return status == 200 || prometheus->state() == QProcess::NotRunning;
                 },
                 60000) &&
                 status == 200,
             "Prometheus did not get ready");
    qInfo("Prometheus ready %lld ms after the test started", sinceStart.elapsed());
    // Until the first scrape has been stored for all six meters, the test functions would find
    // nothing to query.
    QVERIFY2(awaitSamples(
                 QStringLiteral("tm8215c_up"), [](const Sample &s) { return s.value == 1; }, 30000),
             "Prometheus has not stored tm8215c_up 1 for the six meters");
    qInfo("first scrape stored %lld ms after the test started", sinceStart.elapsed());
}

void TestPrometheus::storedValuesAreTheMeters_data()
{
    // Each expression selects one phase. With several series per meter, query() would keep only
    // one sample per address.
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QByteArray>("key"); // the quantity in the static profile
    QTest::newRow("phase voltage")
        << "tm8215c_phase_voltage_volts{phase=\"A\"}" << QByteArray("Phase A Voltage");
    QTest::newRow("line voltage") << "tm8215c_line_voltage_volts{phase=\"CA\"}"
                                  << QByteArray("CA Line Voltage");
    QTest::newRow("current") << "tm8215c_current_amperes{phase=\"B\"}"
                             << QByteArray("Phase B Current");
    QTest::newRow("reactive power") << "tm8215c_reactive_power_volt_amperes_reactive{phase=\"A\"}"
                                    << QByteArray("Phase A Reactive Power");
    QTest::newRow("power factor") << "tm8215c_power_factor_ratio{phase=\"B\"}"
                                  << QByteArray("Phase B Power Factor");
    QTest::newRow("frequency") << "tm8215c_frequency_hertz" << QByteArray("Frequency");
    QTest::newRow("energy counter")
        << "tm8215c_import_active_energy_joules_total" << QByteArray("Input Active Energy");
    QTest::newRow("apparent energy")
        << "tm8215c_apparent_energy_volt_ampere_seconds_total" << QByteArray("Apparent Energy");
    QTest::newRow("net energy") << "tm8215c_net_reactive_energy_volt_ampere_reactive_seconds"
                                << QByteArray("Net Reactive Energy");
}

void TestPrometheus::storedValuesAreTheMeters()
{
    QFETCH(QString, expression);
    QFETCH(QByteArray, key);
    const QMap<int, Sample> samples = query(expression);
    // The samples come from both lines: addresses 1 to 6, in order.
    QCOMPARE(samples.keys().toVector(), Addresses);
    for (const Sample &sample : samples) {
        const int address = sample.labels.value(QLatin1String("address")).toString().toInt();
        QCOMPARE(sample.labels.value(QLatin1String("line")).toString(),
                 SerialAddresses.contains(address) ? link : gatewayLine());
        QCOMPARE(sample.labels.value(QLatin1String("job")).toString(), QString("tm8215c"));
        // Exact equality: the exporter's scaling must reproduce the static profile to the last
        // bit.
        QCOMPARE(sample.value, exportedStatic(address, key.constData()));
    }
}

void TestPrometheus::identificationIsStored()
{
    const QMap<int, Sample> info = query(QStringLiteral("tm8215c_meter_info"));
    QCOMPARE(info.keys().toVector(), Addresses);
    for (const Sample &sample : info) {
        QCOMPARE(sample.value, 1.0);
        QCOMPARE(sample.labels.value(QLatin1String("model")).toString(), QString(staticModelText));
        QCOMPARE(sample.labels.value(QLatin1String("software")).toString(),
                 QString(staticSoftwareText));
        QCOMPARE(sample.labels.value(QLatin1String("hardware")).toString(),
                 QString(staticHardwareText));
        QCOMPARE(sample.labels.value(QLatin1String("protocol")).toString(),
                 QString(staticProtocolText));
    }
    // Checked once per meter, like the info series above.
    const QMap<int, Sample> ratio = query(QStringLiteral("tm8215c_current_transformer_ratio"));
    QCOMPARE(ratio.keys().toVector(), Addresses);
    for (const Sample &sample : ratio)
        QCOMPARE(sample.value, double(staticCurrentRatio));
}

void TestPrometheus::energyNoCounterHoldsIsLeftOut()
{
    // Meter 1's import counter at 2^63-1 steps of 0.0001 kWh, far beyond
    // what a sample holds to the joule.
    qint64 raw = 0;
    // Meter 1's raw import counter is kept so it can be written back at the end of this function.
    for (const StaticQuantity &q : staticQuantities(1))
        if (qstrcmp(q.key, "Input Active Energy") == 0)
            raw = q.raw;
    // Splits the 64-bit value into four 16-bit words, most significant first. For example,
    // 0x7FFFFFFFFFFFFFFF gives 0x7fff 0xffff 0xffff 0xffff; the simulator writes them from the
    // given register on.
    const auto setImport = [this](quint64 value) {
        QStringList words;
        for (int word = 0; word < 4; ++word)
            words << QStringLiteral("0x%1").arg(quint16(value >> (16 * (3 - word))), 4, 16,
                                                QLatin1Char('0'));
        return sim->command(QStringLiteral("set 1 0x0600 ") + words.join(QLatin1Char(' ')));
    };
    QVERIFY2(setImport(0x7FFFFFFFFFFFFFFFull), qPrintable(sim->lastError()));
    QVERIFY2(awaitSamples(QStringLiteral("tm8215c_energy_values_rejected_total"),
                          [](const Sample &s) { return s.value >= 2; }, 30000, {1}),
             "Prometheus has not stored left-out values of meter 1");

    // Its series ends, the others' go on; nothing else of meter 1 is lost.
    const QString import = QStringLiteral("tm8215c_import_active_energy_joules_total");
    bool answered = false;
    // Prometheus marks a series stale as soon as it leaves a scrape, so meter 1 drops out of the
    // instant query at once. Mid(1) is meters 2 to 6.
    QTRY_VERIFY_WITH_TIMEOUT(
        query(import, &answered).keys().toVector() == Addresses.mid(1) && answered, 10000);
    QCOMPARE(query(QStringLiteral("tm8215c_export_active_energy_joules_total")).keys().toVector(),
             Addresses);
    const QByteArray metrics = get(exporterPort, "/metrics");
    // The exact series text the exporter would write for meter 1 on the serial link, with line
    // before address.
    QVERIFY(!metrics.contains(import.toUtf8() + "{line=\"" + link.toUtf8() + "\",address=\"1\"}"));
    // Every counter line must have a value that is not negative, that is, no "} -" after its
    // labels.
    for (const QByteArray &line : metrics.split('\n'))
        if (line.left(line.indexOf('{')).endsWith("_total"))
            QVERIFY2(!line.contains("} -"), line.constData());
    // Run only when promtool is installed. It must exit 0 and print nothing, so a warning also
    // fails the test.
    const QString promtool = QStandardPaths::findExecutable(QStringLiteral("promtool"));
    if (!promtool.isEmpty()) {
        QProcess lint;
        lint.start(promtool, {QStringLiteral("check"), QStringLiteral("metrics")});
        QVERIFY(lint.waitForStarted());
        lint.write(metrics);
        lint.closeWriteChannel();
        QVERIFY(lint.waitForFinished(30000));
        const QByteArray said = lint.readAllStandardOutput() + lint.readAllStandardError();
        QVERIFY2(lint.exitCode() == 0 && said.trimmed().isEmpty(), said.constData());
    }
    // The JSON the status page reads leaves it out as well.
    for (const QJsonValue &meter : QJsonDocument::fromJson(get(exporterPort, "/api/meters"))
                                       .object()
                                       .value(QLatin1String("meters"))
                                       .toArray()) {
        const QJsonObject energy = meter.toObject().value(QLatin1String("energy")).toObject();
        // Only meter 1 on the serial link lacks the import counter; every other meter keeps it.
        const bool first = meter.toObject().value(QLatin1String("address")).toInt() == 1 &&
                           meter.toObject().value(QLatin1String("line")).toString() == link;
        QCOMPARE(energy.contains(QLatin1String("import_active_energy")), !first);
        QVERIFY(energy.contains(QLatin1String("export_active_energy")));
    }

    // Set back, the counter is stored again.
    QVERIFY2(setImport(quint64(raw)), qPrintable(sim->lastError()));
    // Waits for all six meters, which also leaves meter 1 at its static value for the functions
    // that follow.
    QVERIFY(awaitSamples(
        import,
        [](const Sample &s) {
            return s.value ==
                   exportedStatic(s.labels.value(QLatin1String("address")).toString().toInt(),
                                  "Input Active Energy");
        },
        30000));
}

void TestPrometheus::upFollowsTheAdapter()
{
    // The adapter pulled: the simulator goes and its node with it.
    QElapsedTimer clock;
    clock.start();
    sim->kill();
    // The simulator's node is removed as well, so the exporter finds no device at the path, as
    // with an unplugged adapter.
    QFile::remove(link);
    QVERIFY2(awaitSamples(
                 QStringLiteral("tm8215c_up"), [](const Sample &s) { return s.value == 0; }, 30000,
                 SerialAddresses),
             "tm8215c_up did not go to 0 for the three meters");
    qInfo("up 0 in Prometheus %lld ms after the adapter was pulled", clock.elapsed());
    // The values went with them rather than staying on as stale ones; the
    // gateway's line polls on.
    bool answered = false;
    // Without a phase selector several series share an address, but only the keys are compared:
    // just the gateway's meters 4 to 6 remain.
    QTRY_VERIFY_WITH_TIMEOUT(
        query(QStringLiteral("tm8215c_phase_voltage_volts"), &answered).keys().toVector() ==
                GatewayAddresses &&
            answered,
        10000);
    QCOMPARE(exporter->state(), QProcess::Running);

    clock.restart();
    // The new simulator appears at the same path, and the exporter must reopen it on its own.
    QVERIFY2(startSimulator(), qPrintable(sim->lastError()));
    QVERIFY2(awaitSamples(
                 QStringLiteral("tm8215c_up"), [](const Sample &s) { return s.value == 1; }, 30000),
             "tm8215c_up did not come back to 1 for the six meters");
    qInfo("up 1 in Prometheus %lld ms after the adapter came back", clock.elapsed());
    // Back to the static values, as the next function expects.
    QVERIFY(awaitSamples(
        QStringLiteral("tm8215c_phase_voltage_volts{phase=\"A\"}"),
        [](const Sample &s) {
            return s.value ==
                   exportedStatic(s.labels.value(QLatin1String("address")).toString().toInt(),
                                  "Phase A Voltage");
        },
        10000));
}

void TestPrometheus::upFollowsTheGateway()
{
    // The gateway goes (a power cut in the cabinet): its meters go down
    // together and the serial line's stay up.
    QElapsedTimer clock;
    clock.start();
    gateway->kill();
    QVERIFY2(awaitSamples(
                 QStringLiteral("tm8215c_up"), [](const Sample &s) { return s.value == 0; }, 30000,
                 GatewayAddresses),
             "tm8215c_up did not go to 0 for the gateway's meters");
    qInfo("up 0 in Prometheus %lld ms after the gateway went", clock.elapsed());
    // The serial meters must still be up while the gateway is gone.
    QVERIFY(awaitSamples(
        QStringLiteral("tm8215c_up"), [](const Sample &s) { return s.value == 1; }, 10000,
        SerialAddresses));

    // Back at the same address, it is connected to again without a restart.
    clock.restart();
    // The gateway is back on the same port as before, so the exporter reconnects with no change to
    // its options.
    QVERIFY2(startGateway(), qPrintable(gateway->lastError()));
    QVERIFY2(awaitSamples(
                 QStringLiteral("tm8215c_up"), [](const Sample &s) { return s.value == 1; }, 30000),
             "tm8215c_up did not come back to 1 for the gateway's meters");
    qInfo("up 1 in Prometheus %lld ms after the gateway came back", clock.elapsed());
    QCOMPARE(exporter->state(), QProcess::Running);
    qInfo("whole run %lld ms", sinceStart.elapsed());
}

// Runs the slots in declaration order under a QCoreApplication; the shared setup above depends on
// that order.
QTEST_GUILESS_MAIN(TestPrometheus)
#include "tst_prometheus.moc"
