// tm8215c-sim's electrical state (--electrical and the "electrical" command) read by
// libmodbus: every register of the measurement blocks equals the phasor arithmetic done here
// by hand, over the live profile that would otherwise move them.
#include "simline.h"
#include "staticprofile.h"

#include <QtTest>

#include <cmath>
#include <complex>

namespace {

// A site, its wiring at the meter's terminals, and what the meter must read from it.
struct Site
{
    // Per-phase voltage and current magnitudes, and phi, the angle in degrees by which each
    // phase's current lags its own voltage. expected() indexes all three by phase 0 to 2, so each
    // needs three entries even where the simulator was given a single value.
    QVector<double> u, i, phi;
    double hz = 50;
    QVector<double> voltageAtMeter{1, 1, 1}; // 1, -1 reversed, 0 missing
    QVector<int> ctOf{0, 1, 2};              // whose CT feeds each current input
    QVector<double> currentAtMeter{1, 1, 1}; // 1, -1 reversed, 0 open
    // The sign flips every 120-degree step in expected(), so input B sits at -120 degrees under
    // A-B-C and at +120 degrees under A-C-B.
    double sequence = 1;                     // 1 A-B-C, -1 A-C-B

    // Builds one voltage phasor and one current phasor per meter input, then derives each quantity
    // under the key staticQuantities() uses for it. The test fails on any key missing from this
    // map, so the names must match it letter for letter.
    QMap<QString, double> expected() const
    {
        using C = std::complex<double>;
        const double degree = M_PI / 180;
        C v[3], a[3];
        for (int k = 0; k < 3; ++k)
            v[k] = voltageAtMeter[k] * std::polar(u[k], -120 * sequence * k * degree);
        for (int k = 0; k < 3; ++k)
            a[k] = currentAtMeter[k] *
                   std::polar(i[ctOf[k]], (-120 * sequence * ctOf[k] - phi[ctOf[k]]) * degree);
        QMap<QString, double> m;
        const char *const names[3] = {"Phase A", "Phase B", "Phase C"};
        const char *const lines[3] = {"AB", "BC", "CA"};
        double sums[6] = {};
        for (int k = 0; k < 3; ++k) {
            const QString phase = QLatin1String(names[k]);
            // S = V * conj(I): the real part is active power and the imaginary part is reactive
            // power. For 230 V at 0 degrees and 5 A lagging by 30 degrees, S is 1150 at +30
            // degrees, which gives 995.9 W and +575 var.
            const C s = v[k] * std::conj(a[k]);
            const double apparent = std::abs(v[k]) * std::abs(a[k]);
            // Line voltage k runs from input k to the next input, wrapping C back to A. At a
            // balanced 230 V this is 230 * sqrt(3), about 398.4 V. With voltage A missing, AB = |0
            // - Vb| = 230 V.
            const double line = std::abs(v[k] - v[(k + 1) % 3]);
            m[phase + " Current"] = std::abs(a[k]);
            m[phase + " Voltage"] = std::abs(v[k]);
            m[QLatin1String(lines[k]) + " Line Voltage"] = line;
            m[phase + " Active Power"] = s.real();
            m[phase + " Reactive Power"] = s.imag();
            m[phase + " Apparent Power"] = apparent;
            // A zero apparent power, as on the open CT C or the missing voltage A of the defaults
            // row, yields 1 rather than 0/0.
            m[phase + " Power Factor"] = apparent > 0 ? s.real() / apparent : 1;
            // The order must match the sums[] indices read below: current, phase voltage, line
            // voltage, active, reactive, apparent.
            const double each[6] = {std::abs(a[k]), std::abs(v[k]), line,
                                    s.real(),       s.imag(),       apparent};
            for (int n = 0; n < 6; ++n)
                sums[n] += each[n];
        }
        m["Average Current"] = sums[0] / 3;
        m["Average Phase Voltage"] = sums[1] / 3;
        m["Average Line Voltage"] = sums[2] / 3;
        m["Total Active Power"] = sums[3];
        m["Total Reactive Power"] = sums[4];
        m["Total Apparent Power"] = sums[5];
        // Total apparent power is the plain sum of the phase magnitudes, not the magnitude of the
        // summed complex power, so the total factor is sum of active over that sum.
        m["Total Power Factor"] = sums[5] > 0 ? sums[3] / sums[5] : 1;
        m["Frequency"] = hz;
        return m;
    }
};

} // namespace

// Lets Site be carried in a QTest data column.
Q_DECLARE_METATYPE(Site)

class TestElectrical : public QObject
{
    Q_OBJECT

private slots:
    void registersFollowThePhasors_data();
    void registersFollowThePhasors();
    void badStatesAreRefused_data();
    void badStatesAreRefused();
};

void TestElectrical::registersFollowThePhasors_data()
{
    QTest::addColumn<QStringList>("simArgs"); // live profile underneath
    QTest::addColumn<QString>("command");     // on stdin, if any
    QTest::addColumn<Site>("site");

    Site unbalanced;
    unbalanced.u = {230, 231.5, 229};
    unbalanced.i = {5, 4, 6.5};
    unbalanced.phi = {30, 20, -10};
    unbalanced.hz = 50.02;
    // Option rows hand the state to the simulator at start. f= sets the frequency the meter must
    // report.
    QTest::newRow("option: unbalanced, one phase leading")
        << QStringList{"--electrical", "u=230,231.5,229 i=5,4,6.5 phi=30,20,-10 f=50.02"}
        << QString() << unbalanced;

    Site reversedCt;
    reversedCt.u = {230, 230, 230};
    reversedCt.i = {50, 50, 50};
    reversedCt.phi = {25, 25, 25};
    reversedCt.currentAtMeter = {1, -1, 1};
    // A single value in the command stands for all three phases, which is why the Site repeats
    // 230, 50 and 25.
    QTest::newRow("command: CT B reversed")
        << QStringList() << "electrical 1 u=230 i=50 phi=25 fault=reversed-ct:B" << reversedCt;

    Site swapped;
    swapped.u = {230, 230, 230};
    swapped.i = {10, 20, 30};
    swapped.phi = {10, 20, 30};
    swapped.ctOf = {2, 1, 0};
    swapped.voltageAtMeter = {1, -1, 1};
    swapped.hz = 59.9;
    // The command gives no u, so this row expects 230 V on every phase without it. The fault
    // letter b is given in lower case.
    QTest::newRow("command: CTs A and C swapped, voltage B reversed")
        << QStringList()
        << "electrical 1 i=10,20,30 phi=10,20,30 f=59.9 fault=swapped-ct:CA "
           "fault=reversed-voltage:b"
        << swapped;

    // In the sequence A-C-B the CTs of A and B exchanged show -120 and +120 degrees, where
    // under A-B-C they would show +120 and -120.
    Site reverse;
    reverse.u = {230, 230, 230};
    reverse.i = {50, 55, 45};
    reverse.phi = {25, 25, 25};
    reverse.ctOf = {1, 0, 2};
    reverse.sequence = -1;
    // phi=25 is a single value, expected on all three phases.
    QTest::newRow("option: voltages A-C-B, CTs A and B swapped")
        << QStringList{"--electrical", "i=50,55,45 phi=25 seq=acb fault=swapped-ct:AB"} << QString()
        << reverse;

    Site defaults;
    defaults.u = {230, 230, 230};
    defaults.i = {5, 5, 5};
    defaults.phi = {30, 30, 30};
    defaults.voltageAtMeter = {0, 1, 1};
    defaults.currentAtMeter = {1, 1, 0};
    // The whole state travels as one --electrical=... argument. Everything not named is expected
    // to be 230 V, 5 A, 30 degrees and 50 Hz.
    QTest::newRow("option: defaults, voltage A missing, CT C open")
        << QStringList{"--electrical=fault=missing-voltage:A fault=open-ct:C"} << QString()
        << defaults;
}

void TestElectrical::registersFollowThePhasors()
{
    QFETCH(QStringList, simArgs);
    QFETCH(QString, command);
    QFETCH(Site, site);

    // An empty simArgs starts the simulator with no options at all, not with Line's default
    // --static, so the command rows also run over the live profile.
    Line line(simArgs);
    QVERIFY2(line.open(), qPrintable(line.sim.lastError()));
    if (!command.isEmpty())
        QVERIFY2(line.sim.command(command), qPrintable(line.sim.lastError()));

    QMap<int, quint16> wire;
    // The three measurement blocks, each read whole. 0x0100 with 124 registers spans 0x0100 to
    // 0x017B.
    for (const auto &[start, count] : {std::pair{0x0100, 124}, {0x0180, 8}, {0x01B0, 2}}) {
        QVector<quint16> regs;
        QCOMPARE(line.master->read(1, start, count, &regs), 0);
        for (int n = 0; n < count; ++n)
            wire[start + n] = regs[n];
    }
    const QMap<QString, double> expected = site.expected();
    int compared = 0;
    for (const StaticQuantity &q : staticQuantities(1)) {
        if (q.reg >= 0x0600)
            continue; // energy counters are not part of the state
        // Every electrical quantity is taken as two words, high word first, and sign-extended. For
        // example 0xFFFF, 0xFB4D gives -1203.
        const qint64 raw = combine({wire.value(q.reg), wire.value(q.reg + 1)}, 0, 2);
        QVERIFY2(expected.contains(q.key), q.key);
        // The divisor turns the physical value into register units. For example, with a divisor of
        // 1000, 5 A must read 5000.
        const double want = expected.value(q.key) * q.divisor;
        // One step of slack: the last digit may round either way.
        QVERIFY2(
            std::abs(double(raw) - want) <= 1.0,
            qPrintable(QStringLiteral("%1: raw %2, phasors %3").arg(q.key).arg(raw).arg(want)));
        ++compared;
    }
    // expected() fills 29 keys, 7 per phase and 8 overall, so reaching 29 proves each one was
    // matched by some served quantity.
    QCOMPARE(compared, 29);
}

void TestElectrical::badStatesAreRefused_data()
{
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<QString>("command"); // empty: the start itself must fail

    QTest::newRow("option: unknown item") << QStringList{"--electrical", "v=230"} << QString();
    QTest::newRow("option: two values") << QStringList{"--electrical", "u=230,230"} << QString();
    QTest::newRow("option: angle out of range")
        << QStringList{"--electrical", "phi=181"} << QString();
    // 100000 V times 100000 A gives 1e10 VA per phase, which the simulator must refuse at start.
    QTest::newRow("option: power beyond the registers")
        << QStringList{"--electrical", "u=100000 i=100000"} << QString();
    QTest::newRow("command: no address") << QStringList() << "electrical";
    QTest::newRow("command: no such meter") << QStringList() << "electrical 2 u=230";
    QTest::newRow("command: not a number") << QStringList() << "electrical 1 i=abc";
    QTest::newRow("command: unknown fault") << QStringList() << "electrical 1 fault=open-pt:A";
    QTest::newRow("command: one phase to swap")
        << QStringList() << "electrical 1 fault=swapped-ct:B";
    QTest::newRow("command: no such phase") << QStringList() << "electrical 1 fault=open-ct:N";
    QTest::newRow("command: no such sequence") << QStringList() << "electrical 1 seq=bca";
}

void TestElectrical::badStatesAreRefused()
{
    QFETCH(QStringList, simArgs);
    QFETCH(QString, command);

    // --static is always prepended so that the surviving value is known. 1234 at 0x0100 is static
    // meter 1's phase A current.
    MeterSim sim(QStringList{"--static"} + simArgs);
    if (command.isEmpty()) {
        QVERIFY(!sim.start());
        return;
    }
    QVERIFY2(sim.start(), qPrintable(sim.lastError()));
    QVERIFY(!sim.command(command));
    // Refused with a reason, not left unanswered.
    QVERIFY2(sim.lastError().contains("\": error "), qPrintable(sim.lastError()));
    // The meter kept serving its former values.
    ModbusMaster master(sim.portPath());
    QVector<quint16> regs;
    // Read over a fresh libmodbus connection after the refused command.
    QCOMPARE(master.read(1, 0x0100, 2, &regs), 0);
    QCOMPARE(combine(regs, 0, 2), qint64(1234));
}

QTEST_GUILESS_MAIN(TestElectrical)
#include "tst_electrical.moc"
