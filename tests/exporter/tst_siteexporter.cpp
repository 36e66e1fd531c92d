// The exporter as a real process with a site file (--site) beside simulated
// meters: the file's names and locations label the series and the rows, a
// setting changed at a meter shows as drift at the next comparison and in the
// journal once, the alert rules name series it really exports, it never
// writes a meter, and a file with a mistake stops it before anything is sent.
#include "childprocess.h"
#include "metersim.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

#include <memory>

namespace {

// Passed to the exporter as --config-check, and it also scales the waits below: 20 × 2 s gives
// awaitRatio 40 s, and 10 × 2 s gives 20 s for a later comparison to appear.
constexpr int ConfigCheckSeconds = 2;

// Meter 1 wants what the static meter holds, identity included; meter 2
// only its ratios.
const char SiteText[] = "name = \"Test board\"\n"
                        "voltage_ratio = 1\n"
                        "[[line]]\n"
                        "port = \"%1\"\n"
                        "baud = 115200\n"
                        "[[line.meter]]\n"
                        "address = 1\n"
                        "name = \"Incomer\"\n"
                        "location = \"Panel A\"\n"
                        "current_ratio = 40\n"
                        "alarm = { parameter = 5, upper = 253.0 }\n"
                        "identity = { model = \"TM8215C\" }\n"
                        "[[line.meter]]\n"
                        "address = 2\n"
                        "name = \"Lighting\"\n"
                        "location = \"Panel B\"\n"
                        "current_ratio = 40\n";

bool writeFile(const QString &path, const QByteArray &text)
{
    QFile file(path);
    // Succeeds only if the file opens and every byte is written, so a short write fails the
    // caller's QVERIFY; QFile closes the file when it goes out of scope.
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

} // namespace

// Qt Test runs the private slots in declaration order against the one simulator and exporter
// started in initTestCase. So neverWritesAMeter sees the frames of every earlier test, and the
// drift test restores the ratio before it ends.
class TestSiteExporter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void seriesAndRowsAreNamedByTheFile();
    void driftShowsAtTheNextComparison();
    void alertRulesNameExportedSeries();
    void neverWritesAMeter();
    void mistakeInTheFileSendsNothing();

private:
    // Empty when the request has not finished within 5 s; the unique_ptr deletes the reply either
    // way. An empty answer parses to an empty object, so apiMeter then finds no meter.
    QByteArray get(const QByteArray &path);
    // Meter `address`'s object of /api/meters; empty when not there.
    QJsonObject apiMeter(int address);
    // The journal so far (the exporter's stderr).
    QString journal();

    QTemporaryDir dir;
    QNetworkAccessManager network;
    std::unique_ptr<MeterSim> sim;
    std::unique_ptr<ChildProcess> exporter;
    QString port;
    int httpPort = 0;
    // Everything read from the exporter's stderr so far. readAllStandardError drains the channel,
    // so lines read by one check would otherwise be missing when a later check counts them.
    QString told;
};

QByteArray TestSiteExporter::get(const QByteArray &path)
{
    std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(
        QUrl::fromEncoded("http://127.0.0.1:" + QByteArray::number(httpPort) + path))));
    if (!QTest::qWaitFor([&] { return reply->isFinished(); }, 5000))
        return QByteArray();
    return reply->readAll();
}

QJsonObject TestSiteExporter::apiMeter(int address)
{
    for (const QJsonValue &m :
         QJsonDocument::fromJson(get("/api/meters")).object().value("meters").toArray())
        if (m.toObject().value("address").toInt() == address)
            return m.toObject();
    return QJsonObject();
}

QString TestSiteExporter::journal()
{
    // Appends rather than replaces, so counts over the journal cover the whole run.
    told += QString::fromUtf8(exporter->readAllStandardError());
    return told;
}

void TestSiteExporter::initTestCase()
{
    QVERIFY(dir.isValid());
    network.setProxy(QNetworkProxy::NoProxy);
    // One static simulator answers at both addresses on the single port the site file names.
    sim = std::make_unique<MeterSim>(QStringList{"--static", "--address", "1,2"});
    QVERIFY2(sim->start(), qPrintable(sim->lastError()));
    port = sim->portPath();
    const QString site = dir.filePath(QStringLiteral("site.toml"));
    // The %1 in SiteText becomes the simulator's port path, so the file's one line points at the
    // simulator.
    QVERIFY(writeFile(site, QString::fromLatin1(SiteText).arg(port).toUtf8()));

    httpPort = freeLoopbackPort();
    QVERIFY(httpPort > 0);
    exporter = std::make_unique<ChildProcess>();
    // Keeps stderr, the journal, apart from anything the exporter writes to stdout.
    exporter->setProcessChannelMode(QProcess::SeparateChannels);
    exporter->start(QStringLiteral(TM8215C_EXPORTER_PATH),
                    {"--site", site, "--config-check", QString::number(ConfigCheckSeconds),
                     "--interval", "0.5", "--listen",
                     QStringLiteral("127.0.0.1:%1").arg(httpPort)});
    QVERIFY2(exporter->waitForStarted(10000), qPrintable(exporter->errorString()));
    // Both meters up and compared once.
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     // Both meters showing "matches" means each has been polled and compared with
                     // the file at least once, so later tests never see a meter before its first
                     // comparison.
                     return apiMeter(1).value("site").toObject().value("config") == "matches" &&
                            apiMeter(2).value("site").toObject().value("config") == "matches";
                 },
                 20000),
             qPrintable(journal()));
}

void TestSiteExporter::seriesAndRowsAreNamedByTheFile()
{
    const QString metrics = QString::fromUtf8(get("/metrics"));
    const QString labels =
        QStringLiteral("{line=\"%1\",address=\"%2\",name=\"%3\",location=\"%4\"}");
    // Labels come in the order line, address, name, location, with name and location taken from
    // the file; the trailing " 1" is the up value.
    QVERIFY2(metrics.contains("tm8215c_up" + labels.arg(port, "1", "Incomer", "Panel A") + " 1"),
             qPrintable(metrics));
    QVERIFY(metrics.contains("tm8215c_up" + labels.arg(port, "2", "Lighting", "Panel B") + " 1"));
    // Meter 1 is compared on five settings: its own ratio, alarm and identity fields plus the
    // file-wide voltage_ratio. Meter 2 has only current_ratio and the inherited voltage_ratio,
    // hence the 2 below.
    for (const char *setting :
         {"current_ratio", "voltage_ratio", "alarm.parameter", "alarm.upper", "identity.model"})
        QVERIFY2(
            metrics.contains(
                QStringLiteral("tm8215c_config_matches{line=\"%1\",address=\"1\",name=\"Incomer\","
                               "location=\"Panel A\",setting=\"%2\"} 1")
                    .arg(port, QLatin1String(setting))),
            setting);
    const QJsonObject site = apiMeter(2).value("site").toObject();
    QCOMPARE(site.value("name").toString(), QStringLiteral("Lighting"));
    QCOMPARE(site.value("location").toString(), QStringLiteral("Panel B"));
    QCOMPARE(site.value("settings").toArray().size(), 2);
    // The journal says the watch runs, once per meter.
    const QString said = journal();
    // Exactly one match each, although a comparison runs every 2 s, shows the match is reported
    // once and not at each comparison.
    QCOMPARE(said.count(port + " address 1: holds what the site file wants (5 settings)\n"), 1);
    QCOMPARE(said.count(port + " address 2: holds what the site file wants (2 settings)\n"), 1);
}

void TestSiteExporter::driftShowsAtTheNextComparison()
{
    // Yields an empty string when the meter has no current_ratio entry, which never equals a state
    // being awaited.
    const auto ratioState = [](const QJsonObject &meter) {
        for (const QJsonValue &s : meter.value("site").toObject().value("settings").toArray())
            if (s.toObject().value("setting") == "current_ratio")
                return s.toObject().value("state").toString();
        return QString();
    };
    // The comparisons that end after the change: the first may have read the
    // ratio just before it, the next cannot have.
    const auto awaitRatio = [&](const QString &state) {
        // Only comparisons whose "checked" time is after this moment count. The set removes repeat
        // polls of the same comparison. For example, one at change + 0.3 s may have read the old
        // 40, but the next at + 2.3 s must read 50, so two comparisons without the state end the
        // wait as a failure.
        const qint64 changedMs = QDateTime::currentMSecsSinceEpoch();
        QSet<QString> comparisons;
        QJsonObject meter;
        const bool settled = QTest::qWaitFor(
            [&] {
                meter = apiMeter(1);
                const QString checked = meter.value("site").toObject().value("checked").toString();
                if (QDateTime::fromString(checked, Qt::ISODateWithMs).toMSecsSinceEpoch() >
                    changedMs)
                    comparisons << checked;
                return ratioState(meter) == state || comparisons.size() >= 2;
            },
            20 * ConfigCheckSeconds * 1000);
        qInfo("%s after %d comparison(s)", qPrintable(state), int(comparisons.size()));
        return settled && ratioState(meter) == state;
    };

    // The simulator command changes meter 1's stored value, which the journal line below reports
    // as current_ratio 50 against the file's 40.
    QVERIFY(sim->command(QStringLiteral("set 1 0x0923 50")));
    QVERIFY2(awaitRatio(QStringLiteral("differs")), qPrintable(journal()));
    const QString drifted = QStringLiteral("tm8215c_config_matches{line=\"%1\",address=\"1\","
                                           "name=\"Incomer\",location=\"Panel A\","
                                           "setting=\"current_ratio\"} 0")
                                .arg(port);
    // The per-setting series drops to 0 while the meter as a whole reads "differs".
    QVERIFY(QString::fromUtf8(get("/metrics")).contains(drifted));
    QCOMPARE(apiMeter(1).value("site").toObject().value("config").toString(),
             QStringLiteral("differs"));
    // Told once, however many comparisons find it again.
    const QString line = port + " address 1: current_ratio is 50, the site file wants 40\n";
    QVERIFY2(QTest::qWaitFor([&] { return journal().contains(line); }, 5000), qPrintable(told));
    // Remember the comparison that first found the drift, then wait for a newer one, so that the
    // count below covers at least one repeat finding.
    const QString firstFound = apiMeter(1).value("site").toObject().value("checked").toString();
    QVERIFY(QTest::qWaitFor(
        [&] { return apiMeter(1).value("site").toObject().value("checked") != firstFound; },
        10 * ConfigCheckSeconds * 1000));
    QCOMPARE(journal().count(line), 1);
    // The other meter and the other settings are untouched.
    QCOMPARE(apiMeter(2).value("site").toObject().value("config").toString(),
             QStringLiteral("matches"));

    // Putting 40 back returns meter 1 to the file's value for the tests that follow, and the
    // journal is expected to report the recovery.
    QVERIFY(sim->command(QStringLiteral("set 1 0x0923 40")));
    QVERIFY2(awaitRatio(QStringLiteral("matches")), qPrintable(journal()));
    QVERIFY(QTest::qWaitFor(
        [&] {
            return journal().contains(
                port + " address 1: current_ratio is 40 now, as the site file wants\n");
        },
        5000));
}

// Every metric the shipped alert rules use is a family the exporter serves
// for a site's meters.
void TestSiteExporter::alertRulesNameExportedSeries()
{
    QFile rules(QStringLiteral(TM8215C_ALERT_RULES));
    QVERIFY(rules.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(rules.readAll());
    QSet<QString> names;
    // Collects every tm8215c_ name the rules text mentions; the set keeps each name once, however
    // many rules use it.
    QRegularExpressionMatchIterator it =
        QRegularExpression(QStringLiteral("\\btm8215c_[a-z_]+")).globalMatch(text);
    while (it.hasNext())
        names << it.next().captured();
    // A minimum of six names stops the check from passing when the pattern matches little or
    // nothing.
    QVERIFY(names.size() >= 6);
    const QString metrics = QString::fromUtf8(get("/metrics"));
    for (const QString &name : qAsConst(names))
        QVERIFY2(metrics.contains(QStringLiteral("\n# TYPE %1 ").arg(name)), qPrintable(name));
}

void TestSiteExporter::neverWritesAMeter()
{
    // Frames gathered over the whole run so far; more than 20 shows that polling really happened
    // before the function codes are judged.
    const QList<QByteArray> frames = sim->receivedFrames();
    QVERIFY(frames.size() > 20);
    QSet<int> functions;
    // Byte 1 is the function code following the address byte; frames too short to have one are
    // skipped.
    for (const QByteArray &frame : frames)
        if (frame.size() > 1)
            functions << quint8(frame.at(1));
    // Holding registers and the identification are read alike: with 0x03.
    QCOMPARE(functions, QSet<int>{0x03});
}

void TestSiteExporter::mistakeInTheFileSendsNothing()
{
    // A separate simulator starts at zero received frames, unaffected by the shared one.
    MeterSim quiet({"--static", "--address", "1"});
    QVERIFY2(quiet.start(), qPrintable(quiet.lastError()));
    const QString path = dir.filePath(QStringLiteral("mistake.toml"));
    QByteArray text = QString::fromLatin1(SiteText).arg(quiet.portPath()).toUtf8();
    text.replace("current_ratio = 40\n", "curent_ratio = 40\n");
    QVERIFY(writeFile(path, text));
    QProcess run;
    // Port 0 and no --config-check: the run should stop while reading the file, before it listens
    // or polls.
    run.start(QStringLiteral(TM8215C_EXPORTER_PATH),
              {"--site", path, "--listen", QStringLiteral("127.0.0.1:0")});
    QVERIFY(run.waitForFinished(10000));
    QCOMPARE(run.exitCode(), 1);
    const QString err = QString::fromUtf8(run.readAllStandardError());
    // One line: the file, line and column, the key, why.
    const QRegularExpression expected(QStringLiteral("^tm8215c-exporter: %1:10:1: "
                                                     "line\\.meter\\.curent_ratio: [^\\n]+\\n$")
                                          .arg(QRegularExpression::escape(path)));
    QVERIFY2(expected.match(err).hasMatch(), qPrintable(err));
    QCOMPARE(run.readAllStandardOutput(), QByteArray());
    // No frame at this simulator proves the exporter stopped before opening the line.
    QCOMPARE(quiet.receivedFrames().size(), 0);
}

// A core application with no GUI; qWaitFor spins its event loop so that network replies and
// process output arrive.
QTEST_GUILESS_MAIN(TestSiteExporter)
#include "tst_siteexporter.moc"
