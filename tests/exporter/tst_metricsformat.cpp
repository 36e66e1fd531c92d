// The exposition text of the exporter: families, names, labels, values to
// the register's resolution, nothing of a meter that is down, no energy a
// counter cannot hold, and the text accepted by Prometheus's own linter.
#include "exportedenergy.h"
#include "meterstatefixture.h"
#include "metricsformat.h"
#include "modbus/registerdecoding.h"

#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <limits>

namespace {

// Splits the rendered text at newlines and drops empty pieces, so a trailing newline leaves no
// empty entry and each test compares whole lines.
QStringList lines(const QByteArray &text)
{
    return QString::fromUtf8(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

class TestMetricsFormat : public QObject
{
    Q_OBJECT

private slots:
    void samples_data();
    void samples();
    void downMeterShowsOnlyHealth();
    void familiesAreWholeAndTyped();
    void labelValuesAreEscaped();
    void energyACounterCannotHold_data();
    void energyACounterCannotHold();
    void promtoolAccepts();
};

// Each row is one whole line expected in the rendering of upMeter("/dev/ttyUSB0", 3). l leaves the
// label set open so that a family's own labels, such as phase or code, can be appended before the
// closing brace.
void TestMetricsFormat::samples_data()
{
    QTest::addColumn<QString>("line");
    const QString l = QStringLiteral("{line=\"/dev/ttyUSB0\",address=\"3\"");
    QTest::newRow("up") << "tm8215c_up" + l + "} 1";
    QTest::newRow("last sample") << "tm8215c_last_sample_timestamp_seconds" + l +
                                        "} 1765792800.250";
    QTest::newRow("cycle") << "tm8215c_cycle_duration_seconds" + l + "} 0.037500";
    QTest::newRow("requests") << "tm8215c_requests_total" + l + "} 12";
    QTest::newRow("timeouts") << "tm8215c_timeouts_total" + l + "} 1";
    QTest::newRow("exception") << "tm8215c_exceptions_total" + l + ",code=\"02\"} 1";
    QTest::newRow("energy rejected") << "tm8215c_energy_values_rejected_total" + l + "} 0";
    QTest::newRow("current") << "tm8215c_current_amperes" + l + ",phase=\"A\"} 1.234";
    QTest::newRow("voltage") << "tm8215c_phase_voltage_volts" + l + ",phase=\"B\"} 230.2";
    QTest::newRow("line voltage") << "tm8215c_line_voltage_volts" + l + ",phase=\"AB\"} 400.1";
    QTest::newRow("total power") << "tm8215c_active_power_three_phase_watts" + l + "} 1351.5";
    QTest::newRow("reactive") << "tm8215c_reactive_power_volt_amperes_reactive" + l +
                                     ",phase=\"C\"} -120.3";
    QTest::newRow("power factor") << "tm8215c_power_factor_three_phase_ratio" + l + "} 0.900";
    QTest::newRow("frequency") << "tm8215c_frequency_hertz" + l + "} 49.98";
    // Energy is written in joules: one register step of 0.0001 kWh is 360 J, so 4444444408320 J is
    // 12345678912 steps, and -44444160 below is -123456 steps.
    QTest::newRow("energy counter")
        << "tm8215c_import_active_energy_joules_total" + l + "} 4444444408320";
    QTest::newRow("net energy") << "tm8215c_net_reactive_energy_volt_ampere_reactive_seconds" + l +
                                       "} -44444160";
    QTest::newRow("ratio") << "tm8215c_current_transformer_ratio" + l + "} 40";
    QTest::newRow("info") << "tm8215c_meter_info" + l +
                                 ",model=\"TM8215C\",software=\"V1.03\",hardware=\"V2.1\","
                                 "protocol=\"C2.02\"} 1";
    QTest::newRow("check fault") << "tm8215c_check" + l + ",check=\"ct_reversed\"} 2";
    QTest::newRow("check ok") << "tm8215c_check" + l + ",check=\"frequency\"} 0";
}

// The expected line must match a whole rendered line, so extra labels, another label order or
// another number of decimals fail the row.
void TestMetricsFormat::samples()
{
    QFETCH(QString, line);
    QVERIFY2(lines(renderMetrics({upMeter("/dev/ttyUSB0", 3)})).contains(line), qPrintable(line));
}

// Family names are cut from each sample line at its first brace, and removeDuplicates keeps the
// first occurrence, so the comparison checks both which families remain and their order.
void TestMetricsFormat::downMeterShowsOnlyHealth()
{
    MeterState down = upMeter("/dev/ttyUSB0", 5);
    down.up = false;
    down.values.clear();
    const QStringList text = lines(renderMetrics({down}));
    QStringList families;
    for (const QString &line : text)
        if (!line.startsWith(QLatin1Char('#')))
            families << line.left(line.indexOf(QLatin1Char('{')));
    families.removeDuplicates();
    // Its values are gone, not stale; when it last answered and what it cost stay.
    QCOMPARE(families, QStringList({"tm8215c_up", "tm8215c_last_sample_timestamp_seconds",
                                    "tm8215c_cycle_duration_seconds", "tm8215c_requests_total",
                                    "tm8215c_answers_total", "tm8215c_timeouts_total",
                                    "tm8215c_garbled_answers_total", "tm8215c_exceptions_total",
                                    "tm8215c_energy_values_rejected_total"}));
    QVERIFY(text.contains("tm8215c_up{line=\"/dev/ttyUSB0\",address=\"5\"} 0"));
}

// Walks the text as it comes: a HELP line starts a family that must not have been seen before, the
// TYPE line must name that family and be counter exactly when the name ends in _total, and every
// sample line must belong to it. Two meters therefore share one header per family rather than
// repeating it.
void TestMetricsFormat::familiesAreWholeAndTyped()
{
    const QStringList text =
        lines(renderMetrics({upMeter("/dev/ttyUSB0", 1), upMeter("/dev/ttyUSB1", 2)}));
    QString family;
    QStringList seen;
    for (const QString &line : text) {
        if (line.startsWith(QLatin1String("# HELP "))) {
            family = line.section(QLatin1Char(' '), 2, 2);
            QVERIFY2(!seen.contains(family), qPrintable(family + " appears twice"));
            seen << family;
            continue;
        }
        if (line.startsWith(QLatin1String("# TYPE "))) {
            const QString type = line.section(QLatin1Char(' '), 3, 3);
            QCOMPARE(line.section(QLatin1Char(' '), 2, 2), family);
            QCOMPARE(type, family.endsWith(QLatin1String("_total")) ? QString("counter")
                                                                    : QString("gauge"));
            continue;
        }
        QVERIFY2(line.startsWith(family + QLatin1Char('{')), qPrintable(line));
    }
    // Nine health families, nine of the values given, two ratios, the
    // identification, the wiring check.
    QCOMPARE(seen.size(), 22);
}

void TestMetricsFormat::labelValuesAreEscaped()
{
    MeterState m = upMeter("COM3", 1);
    m.identity->model = QStringLiteral("A\"B\\C\nD");
    QVERIFY(QString::fromUtf8(renderMetrics({m})).contains("model=\"A\\\"B\\\\C\\nD\""));
}

// Rows give the raw signed 64-bit register value and the sample expected for it. Values below zero
// are rejected for every quantity except net ones, and so is any value whose joules reach 2^53.
void TestMetricsFormat::energyACounterCannotHold_data()
{
    QTest::addColumn<QString>("id");     // of the energy quantity
    QTest::addColumn<qint64>("raw");     // its register, in steps of 0.0001 kWh
    QTest::addColumn<QString>("sample"); // the value exported; empty: none
    const QString import = QStringLiteral("import_active_energy");
    const QString net = QStringLiteral("net_active_energy");
    const qint64 largest = (Q_INT64_C(1) << 53) / 360; // the last step below 2^53 J
    QTest::newRow("import 2^63-1") << import << std::numeric_limits<qint64>::max() << QString();
    QTest::newRow("import 2^53") << import << (Q_INT64_C(1) << 53) << QString();
    QTest::newRow("import -1") << import << Q_INT64_C(-1) << QString();
    QTest::newRow("import -2^63") << import << std::numeric_limits<qint64>::min() << QString();
    // largest is 9007199254740992 / 360 = 25019997929836 steps, and 25019997929836 × 360 =
    // 9007199254740960 J. One more step gives 9007199254741320 J, which is beyond 2^53.
    QTest::newRow("import last step below 2^53 J") << import << largest << "9007199254740960";
    QTest::newRow("import first step beyond") << import << largest + 1 << QString();
    QTest::newRow("import 0") << import << Q_INT64_C(0) << "0";
    QTest::newRow("apparent -1") << "apparent_energy" << Q_INT64_C(-1) << QString();
    // A net value is a difference and may fall below zero, never beyond the bound.
    QTest::newRow("net -1") << net << Q_INT64_C(-1) << "-360";
    QTest::newRow("net -(last step)") << net << -largest << "-9007199254740960";
    QTest::newRow("net 2^63-1") << net << std::numeric_limits<qint64>::max() << QString();
    QTest::newRow("net -2^63") << net << std::numeric_limits<qint64>::min() << QString();
}

// The test fails if the id names no energy quantity. It then rebuilds the meter's register block
// so the value goes through the same decoding a line applies.
void TestMetricsFormat::energyACounterCannotHold()
{
    QFETCH(QString, id);
    QFETCH(qint64, raw);
    QFETCH(QString, sample);
    const MeasuredQuantity *quantity = nullptr;
    for (const MeasuredQuantity &q : energyQuantities())
        if (id == QLatin1String(q.id))
            quantity = &q;
    QVERIFY(quantity);
    // The value as the line decodes it from the meter's four registers.
    QVector<quint16> block(EnergyBlockSize, 0);
    // Word 0 holds the most significant 16 bits. The cast to quint64 makes the shift logical, so a
    // raw value of -1 fills all four words with 0xFFFF.
    for (int word = 0; word < 4; ++word)
        block[quantity->offset + word] = quint16(quint64(raw) >> (16 * (3 - word)));
    const QString key = QLatin1String(quantity->key);
    MeterState m = upMeter("/dev/ttyUSB0", 3);
    // Only this one quantity is replaced; the fixture's other values stay, and they account for
    // the size check at the end.
    m.values.insert(key, decodeEnergyBlock(block).value(key));

    // The renderer writes no sample it cannot write exactly, whatever it is given.
    QStringList samples;
    // A sample is a non-comment line that contains the id, and its value is the last
    // space-separated field.
    for (const QString &line : lines(renderMetrics({m})))
        if (!line.startsWith(QLatin1Char('#')) && line.contains(id))
            samples << line.section(QLatin1Char(' '), -1);
    QCOMPARE(samples, sample.isEmpty() ? QStringList() : QStringList{sample});
    // The line takes out of its cycle the same values, so that JSON and MQTT
    // leave them out too.
    MeasurementMap values = m.values;
    // The rejected energies are removed from values and returned, so the map must shrink by
    // exactly the number that were rejected.
    const QList<RejectedEnergy> rejected = takeOutUnexportableEnergies(values);
    QCOMPARE(rejected.size(), sample.isEmpty() ? 1 : 0);
    QCOMPARE(values.contains(key), !sample.isEmpty());
    QCOMPARE(values.size(), m.values.size() - rejected.size());
}

// The test is skipped when promtool is not on PATH. The up meter and the down meter with rejected
// energies cover both the full set of families and the health-only set.
void TestMetricsFormat::promtoolAccepts()
{
    const QString promtool = QStandardPaths::findExecutable(QStringLiteral("promtool"));
    if (promtool.isEmpty())
        QSKIP("promtool (Debian package prometheus) is not installed");
    MeterState down = upMeter("/dev/ttyUSB1", 9);
    down.up = false;
    down.energyRejected = 7;
    QProcess lint;
    lint.start(promtool, {QStringLiteral("check"), QStringLiteral("metrics")});
    QVERIFY(lint.waitForStarted());
    // The text is sent on stdin; closeWriteChannel gives promtool end of input, and without it the
    // wait below would run to its timeout.
    lint.write(renderMetrics({upMeter("/dev/ttyUSB0", 1), down}));
    lint.closeWriteChannel();
    QVERIFY(lint.waitForFinished(30000));
    const QByteArray said = lint.readAllStandardOutput() + lint.readAllStandardError();
    // Any output fails the test even with exit code 0, so warnings from the linter count as well.
    QVERIFY2(lint.exitCode() == 0 && said.trimmed().isEmpty(), said.constData());
}

// Runs the slots under a QCoreApplication, with no GUI needed.
QTEST_GUILESS_MAIN(TestMetricsFormat)
#include "tst_metricsformat.moc"
