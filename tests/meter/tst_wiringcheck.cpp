// The wiring check on sites built here from phasors (what a meter wired this
// way would read, rounded to its registers), independently of the simulator:
// each wiring fault trips its own checks and no other, and every threshold
// holds at its edge.
#include "meter/wiringcheck.h"
#include "registermap/measuredquantity.h"
#include "texts/languagestate.h"

#include <QtTest>

#include <cmath>
#include <complex>

namespace {

using K = QuantityKind;

// A three-phase site and how it reaches the meter's terminals.
struct Site
{
    double u[3] = {230, 230, 230}; // V, phase to neutral
    double i[3] = {50, 50, 50};    // A
    double phi[3] = {25, 25, 25};  // degrees each current lags its voltage
    double hz = 50;
    double voltageAtMeter[3] = {1, 1, 1}; // 1 as wired, -1 reversed, 0 missing
    double currentAtMeter[3] = {1, 1, 1}; // 1 as wired, -1 reversed CT, 0 open CT
    int ctOf[3] = {0, 1, 2};              // whose CT feeds each current input
    double sequence = 1;                  // 1 voltages A-B-C, -1 A-C-B
};

// What the meter would hold after one cycle on this site.
MeasurementMap reading(const Site &s)
{
    using C = std::complex<double>;
    const double degree = M_PI / 180;
    C v[3];
    C i[3];
    for (int k = 0; k < 3; ++k)
        v[k] = s.voltageAtMeter[k] * std::polar(s.u[k], -120 * s.sequence * k * degree);
    for (int k = 0; k < 3; ++k) {
        const int from = s.ctOf[k];
        i[k] = s.currentAtMeter[k] *
               std::polar(s.i[from], (-120 * s.sequence * from - s.phi[from]) * degree);
    }
    MeasurementMap m;
    const auto put = [&m](K kind, Phase phase, double value) {
        const MeasuredQuantity *q = findQuantity(kind, phase);
        m[QLatin1String(q->key)] = std::round(value * q->divisor) / q->divisor;
    };
    const Phase phases[3] = {Phase::A, Phase::B, Phase::C};
    const Phase lines[3] = {Phase::AB, Phase::BC, Phase::CA};
    double sum[6] = {}; // I, U, line, P, Q, S
    for (int k = 0; k < 3; ++k) {
        const C power = v[k] * std::conj(i[k]);
        const double apparent = std::abs(v[k]) * std::abs(i[k]);
        const double line = std::abs(v[k] - v[(k + 1) % 3]);
        put(K::Current, phases[k], std::abs(i[k]));
        put(K::PhaseVoltage, phases[k], std::abs(v[k]));
        put(K::LineVoltage, lines[k], line);
        put(K::ActivePower, phases[k], power.real());
        put(K::ReactivePower, phases[k], power.imag());
        put(K::ApparentPower, phases[k], apparent);
        put(K::PowerFactor, phases[k], apparent > 0 ? power.real() / apparent : 1.0);
        const double values[6] = {std::abs(i[k]), std::abs(v[k]), line,
                                  power.real(),   power.imag(),   apparent};
        for (int n = 0; n < 6; ++n)
            sum[n] += values[n];
    }
    put(K::Current, Phase::Aggregate, sum[0] / 3);
    put(K::PhaseVoltage, Phase::Aggregate, sum[1] / 3);
    put(K::LineVoltage, Phase::Aggregate, sum[2] / 3);
    put(K::ActivePower, Phase::Aggregate, sum[3]);
    put(K::ReactivePower, Phase::Aggregate, sum[4]);
    put(K::ApparentPower, Phase::Aggregate, sum[5]);
    put(K::PowerFactor, Phase::Aggregate, sum[5] > 0 ? sum[3] / sum[5] : 1.0);
    put(K::Frequency, Phase::None, s.hz);
    return m;
}

double angleOfPf(double pf)
{
    return std::acos(pf) * 180 / M_PI;
}

// How far the current on input k moves the angle of its power from the load
// angle of the phase it comes from, in whole degrees: 0 as wired, 180 for a
// reversed CT, ±120 for another phase's current.
int shiftAtInput(const Site &s, int k)
{
    using C = std::complex<double>;
    const double degree = M_PI / 180;
    const int from = s.ctOf[k];
    const C v = std::polar(1.0, -120 * s.sequence * k * degree);
    const C i =
        s.currentAtMeter[k] * std::polar(1.0, (-120 * s.sequence * from - s.phi[from]) * degree);
    const double moved = std::arg(v * std::conj(i)) / degree - s.phi[from];
    const int shift = (int(std::lround(moved / 60)) * 60 % 360 + 360) % 360; // 0 to 300
    return shift > 180 ? shift - 360 : shift;
}

QString key(K kind, Phase phase)
{
    return QLatin1String(findQuantity(kind, phase)->key);
}

// "ct_reversed fault B" for each finding that is not ok, in check order.
QStringList notOk(const QList<CheckFinding> &findings)
{
    QStringList out;
    for (const CheckFinding &f : findings) {
        if (f.severity == CheckSeverity::Ok)
            continue;
        QString line = f.id + QLatin1Char(' ') + severityKeyword(f.severity);
        if (!f.subjects.isEmpty())
            line += QLatin1Char(' ') + f.subjects.join(QLatin1Char(','));
        out << line;
    }
    return out;
}

bool isAscii(const QString &text)
{
    for (const QChar c : text)
        if (c.unicode() > 0x7f)
            return false;
    return true;
}

const TransformerRatios ct40{40, 1}; // 2.0 A primary is 0.05 A on the secondary side

const CheckFinding &findingOf(const QList<CheckFinding> &findings, const char *id)
{
    return findings.at(wiringCheckIds().indexOf(QLatin1String(id)));
}

// An input is told of by one CT finding, and one whose power runs forward is
// never called reversed.
bool namesEachPhaseOnce(const MeasurementMap &cycle, const QList<CheckFinding> &findings)
{
    const QStringList reversed = findingOf(findings, "ct_reversed").subjects;
    const QStringList wrong = findingOf(findings, "ct_wrong_phase").subjects;
    for (const QString &phase : reversed) {
        const Phase p = phase == "A" ? Phase::A : phase == "B" ? Phase::B : Phase::C;
        if (wrong.contains(phase) || cycle.value(key(K::ActivePower, p)) > 0)
            return false;
    }
    return true;
}

// No CT named: neither fault of the CT checks, nor the whole site read as
// exporting.
bool namesNoCt(const QList<CheckFinding> &findings)
{
    return findingOf(findings, "ct_reversed").severity == CheckSeverity::Ok &&
           findingOf(findings, "power_all_negative").severity == CheckSeverity::Ok &&
           findingOf(findings, "ct_wrong_phase").severity != CheckSeverity::Fault;
}

} // namespace

class TestWiringCheck : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { LanguageState::instance().setEnglish(true); }
    void sites_data();
    void sites();
    void ctWiring_data();
    void ctWiring();
    void explanationsTold_data();
    void explanationsTold();
    void mixedLoadsNameNoCt_data();
    void mixedLoadsNameNoCt();
    void randomSites();
    void loadBandByText_data();
    void loadBandByText();
    void severityHeldInEveryCycle();
    void thresholdsByName_data();
    void thresholdsByName();
};

void TestWiringCheck::sites_data()
{
    QTest::addColumn<MeasurementMap>("cycle");
    QTest::addColumn<TransformerRatios>("ratios");
    QTest::addColumn<QStringList>("thresholds"); // NAME=VALUE overrides
    QTest::addColumn<QStringList>("expected");   // every finding that is not ok

    const QStringList none;
    const auto site = [](auto change) {
        Site s;
        change(s);
        return reading(s);
    };
    const MeasurementMap healthy = reading(Site{});

    QTest::newRow("healthy, balanced") << healthy << ct40 << none << none;
    QTest::newRow("healthy, phases a little apart") << site([](Site &s) {
        s.u[0] = 229.5, s.u[1] = 231, s.u[2] = 230.2;
        s.i[0] = 48, s.i[1] = 52, s.i[2] = 50;
        s.phi[0] = 18, s.phi[1] = 30, s.phi[2] = -5;
        s.hz = 50.03;
    }) << ct40 << none << none;

    // One fault at a time.
    QTest::newRow("voltage B missing") << site([](Site &s) { s.voltageAtMeter[1] = 0; }) << ct40
                                       << none << QStringList{"voltage_missing fault B"};
    QTest::newRow("no voltage at all") << site([](Site &s) {
        s.voltageAtMeter[0] = s.voltageAtMeter[1] = s.voltageAtMeter[2] = 0;
        s.hz = 0;
    }) << ct40 << none << QStringList{"voltage_missing fault A,B,C"};
    QTest::newRow("voltage B reversed") << site([](Site &s) { s.voltageAtMeter[1] = -1; }) << ct40
                                        << none << QStringList{"voltage_reversed fault B"};
    QTest::newRow("CT B reversed") << site([](Site &s) { s.currentAtMeter[1] = -1; }) << ct40
                                   << none << QStringList{"ct_reversed fault B"};
    QTest::newRow("CT B reversed, B carrying most of the load") << site([](Site &s) {
        s.currentAtMeter[1] = -1;
        s.i[0] = s.i[2] = 10, s.i[1] = 60;
    }) << ct40 << none << QStringList{"current_unbalance warning B", "ct_reversed fault B"};
    QTest::newRow("every CT reversed") << site([](Site &s) {
        s.currentAtMeter[0] = s.currentAtMeter[1] = s.currentAtMeter[2] = -1;
    }) << ct40 << none << QStringList{"power_all_negative warning A,B,C"};
    // A's input carries B's current and B's A's: both are named, together.
    QTest::newRow("CTs A and B swapped, PF 0.87") << site([](Site &s) {
        s.ctOf[0] = 1, s.ctOf[1] = 0;
        s.phi[0] = s.phi[1] = s.phi[2] = 30;
    }) << ct40 << none << QStringList{"ct_wrong_phase fault A,B"};
    QTest::newRow("CTs A and B swapped, PF 0.97") << site([](Site &s) {
        s.ctOf[0] = 1, s.ctOf[1] = 0;
        s.phi[0] = s.phi[1] = s.phi[2] = 15;
    }) << ct40 << none << QStringList{"ct_wrong_phase fault A,B"};
    QTest::newRow("CT B open") << site([](Site &s) { s.currentAtMeter[1] = 0; }) << ct40 << none
                               << QStringList{"current_missing warning B"};

    // Unloaded phases: judged neither on power factor nor on direction.
    QTest::newRow("B reversed just below the unloaded current") << site([](Site &s) {
        s.currentAtMeter[1] = -1;
        s.i[1] = 1.99;
    }) << ct40 << none << QStringList{"current_missing warning B"};
    QTest::newRow("B reversed just above the unloaded current") << site([](Site &s) {
        s.currentAtMeter[1] = -1;
        s.i[1] = 2.01;
    }) << ct40 << none << QStringList{"current_unbalance warning B", "ct_reversed fault B"};
    QTest::newRow("no load, odd angles") << site([](Site &s) {
        s.i[0] = s.i[1] = s.i[2] = 0.5;
        s.phi[0] = 100, s.phi[1] = -150, s.phi[2] = 70;
    }) << ct40 << none << none;

    // Thresholds at their edges: just inside, just outside.
    QTest::newRow("voltage unbalance 1.95 %")
        << site([](Site &s) { s.u[2] = 236.8; }) << ct40 << none << none;
    QTest::newRow("voltage unbalance 2.07 %") << site([](Site &s) { s.u[2] = 237.2; }) << ct40
                                              << none << QStringList{"voltage_unbalance warning C"};
    QTest::newRow("voltage unbalance 1.95 %, limit 1.5 %")
        << site([](Site &s) { s.u[2] = 236.8; }) << ct40 << QStringList{"voltage_unbalance_pct=1.5"}
        << QStringList{"voltage_unbalance warning C"};
    QTest::newRow("B at 51 % of the median") << site([](Site &s) { s.u[1] = 117.3; }) << ct40
                                             << none << QStringList{"voltage_unbalance warning B"};
    QTest::newRow("B at 49 % of the median") << site([](Site &s) { s.u[1] = 112.7; }) << ct40
                                             << none << QStringList{"voltage_missing fault B"};
    // 10 kV PTs (ratio 100): 20 V on the secondary side is 2000 V here.
    QTest::newRow("20.1 V on every PT secondary")
        << site([](Site &s) { s.u[0] = s.u[1] = s.u[2] = 2010; }) << TransformerRatios{40, 100}
        << none << none;
    QTest::newRow("19.9 V on every PT secondary")
        << site([](Site &s) { s.u[0] = s.u[1] = s.u[2] = 1990; }) << TransformerRatios{40, 100}
        << none << QStringList{"voltage_missing fault A,B,C"};
    MeasurementMap line = healthy;
    line[key(K::LineVoltage, Phase::AB)] = 358.9; // 9.9 % below 1.73 x 230 V
    QTest::newRow("line AB 9.9 % short") << line << ct40 << none << none;
    line[key(K::LineVoltage, Phase::AB)] = 358.1; // 10.1 % below
    QTest::newRow("line AB 10.1 % short")
        << line << ct40 << none << QStringList{"voltage_reversed fault A,B"};
    QTest::newRow("current unbalance 19.9 %")
        << site([](Site &s) { s.i[2] = 66.55; }) << ct40 << none << none;
    QTest::newRow("current unbalance 20.1 %") << site([](Site &s) { s.i[2] = 66.8; }) << ct40
                                              << none << QStringList{"current_unbalance warning C"};
    // The load range at its edges: PF 0.8 lagging to 0.95 leading by default.
    const auto pfs = [&site](double a, double b, double c) {
        return site([=](Site &s) {
            const double pf[3] = {a, b, c};
            for (int k = 0; k < 3; ++k)
                s.phi[k] = pf[k] < 0 ? -angleOfPf(-pf[k]) : angleOfPf(pf[k]);
        });
    };
    QTest::newRow("PF 0.8 lagging, 0.95 leading, 1") << pfs(0.8, -0.95, 1) << ct40 << none << none;
    QTest::newRow("PF 0.95 leading on every phase")
        << pfs(-0.95, -0.95, -0.95) << ct40 << none << none;
    // Between the signatures of a good CT and of its neighbours: not judged.
    QTest::newRow("B at PF 0.75 lagging")
        << pfs(0.9, 0.75, 0.9) << ct40 << none << QStringList{"ct_wrong_phase warning B"};
    QTest::newRow("B at PF 0.93 leading")
        << pfs(0.9, -0.93, 0.9) << ct40 << none << QStringList{"ct_wrong_phase warning B"};
    // 45.6 degrees is where A's reversed current would show on B; but then B
    // would read A's current, and it does not.
    QTest::newRow("B at PF 0.7 lagging, B's current not A's") << site([](Site &s) {
        s.phi[0] = s.phi[2] = angleOfPf(0.9);
        s.phi[1] = angleOfPf(0.7);
        s.i[1] = 60;
    }) << ct40 << none << QStringList{"ct_wrong_phase warning B"};
    QTest::newRow("the same, the load range set for it") << site([](Site &s) {
        s.phi[0] = s.phi[2] = angleOfPf(0.9);
        s.phi[1] = angleOfPf(0.7);
        s.i[1] = 60;
    }) << ct40 << QStringList{"load_pf=0.65lag:1"} << none;
    // A motor on A beside lighter loads on B and C: every CT as wired explains
    // it with A's own load outside the range, so no CT is a fault, and A is
    // told once, not also as reversed.
    const auto motorOnA = [&site](double current) {
        return site([current](Site &s) {
            s.phi[0] = angleOfPf(0.7);
            s.phi[1] = s.phi[2] = angleOfPf(0.9);
            s.i[0] = current;
        });
    };
    QTest::newRow("motor on A at PF 0.70, B and C at 0.90")
        << motorOnA(50) << ct40 << none << QStringList{"ct_wrong_phase warning A"};
    QTest::newRow("the same, the load band no wider than the range")
        << motorOnA(50) << ct40 << QStringList{"load_band=0.8lag:0.95lead"}
        << QStringList{"ct_wrong_phase fault A"};
    QTest::newRow("the same, A's current not C's nor B's")
        << motorOnA(60) << ct40 << none << QStringList{"ct_wrong_phase warning A"};
    // The case: a motor load at PF 0.5 judged against its own range.
    QTest::newRow("CTs B and C exchanged at PF 0.5") << site([](Site &s) {
        s.ctOf[1] = 2, s.ctOf[2] = 1;
        s.phi[0] = s.phi[1] = s.phi[2] = 60;
    }) << ct40 << QStringList{"load_pf=0.4lag:0.6lag"}
                                                     << QStringList{"ct_wrong_phase fault B,C"};
    // A range wider than 60 degrees: the neighbouring signatures overlap.
    QTest::newRow("wide range, healthy at PF 0.6 lagging")
        << site([](Site &s) { s.phi[0] = s.phi[1] = s.phi[2] = angleOfPf(0.6); }) << ct40
        << QStringList{"load_pf=0.5lag:0.9lead"} << QStringList{"ct_wrong_phase warning A,B,C"};
    QTest::newRow("wide range, CT B reversed at PF 0.6 lagging") << site([](Site &s) {
        s.phi[0] = s.phi[1] = s.phi[2] = angleOfPf(0.6);
        s.currentAtMeter[1] = -1;
    }) << ct40 << QStringList{"load_pf=0.5lag:0.9lead"} << QStringList{"ct_wrong_phase fault B"};
    // The whole site one signature off the range: a load outside it reads as
    // every CT miswired alike, and the readings cannot tell the two apart.
    QTest::newRow("healthy at PF 0.7 lagging, the default range")
        << pfs(0.7, 0.7, 0.7) << ct40 << none << QStringList{"ct_wrong_phase warning A,B,C"};
    QTest::newRow("healthy at PF 0.8 leading, the default range")
        << pfs(-0.8, -0.8, -0.8) << ct40 << none << QStringList{"ct_wrong_phase warning A,B,C"};
    QTest::newRow("healthy at PF 0.7 lagging, C unloaded") << site([](Site &s) {
        s.phi[0] = s.phi[1] = s.phi[2] = angleOfPf(0.7);
        s.i[2] = 1;
    }) << ct40 << none << QStringList{"current_missing warning C", "ct_wrong_phase warning A,B"};
    // The case without its range: at PF 0.5 lagging B and C are
    // exchanged, at 0.5 leading A and B, inside the range all three are
    // wrong. Only B is wrong in each; the good A is not named.
    QTest::newRow("CTs B and C exchanged at PF 0.5, the default range") << site([](Site &s) {
        s.ctOf[1] = 2, s.ctOf[2] = 1;
        s.phi[0] = s.phi[1] = s.phi[2] = 60;
    }) << ct40 << none << QStringList{"ct_wrong_phase fault B"};
    // A and C agree with each other but not with the range, B is 180 degrees
    // off them: B is wrong whichever the load, reversed or another's current.
    QTest::newRow("CT B reversed at PF 0.7 lagging, the default range") << site([](Site &s) {
        s.phi[0] = s.phi[1] = s.phi[2] = angleOfPf(0.7);
        s.currentAtMeter[1] = -1;
    }) << ct40 << none << QStringList{"ct_wrong_phase fault B"};
    // A phase that fits no signature says nothing of the others, wherever its
    // angle lies: A and B read reversed, and C does not read as exporting.
    for (double c : {99.0, 159.0, 40.0}) {
        QTest::addRow("CTs A and B reversed, C at %.0f degrees", c) << site([c](Site &s) {
            s.currentAtMeter[0] = s.currentAtMeter[1] = -1;
            s.phi[2] = c;
        }) << ct40 << none << QStringList{"ct_reversed fault A,B", "ct_wrong_phase warning C"};
    }
    // Every loaded phase reads reversed: exporting, or both CTs reversed.
    QTest::newRow("CTs A and B reversed, C unloaded")
        << site([](Site &s) {
               s.currentAtMeter[0] = s.currentAtMeter[1] = -1;
               s.i[2] = 1;
           })
        << ct40 << none
        << QStringList{"current_missing warning C", "power_all_negative warning A,B"};
    // Generation on phase A alone reads as A's CT reversed; the text says so.
    QTest::newRow("phase A exporting") << site([](Site &s) { s.phi[0] = 180; }) << ct40 << none
                                       << QStringList{"ct_reversed fault A"};
    // The voltages in the sequence A-C-B: the meter cannot tell, and the
    // phases named are those of A-B-C.
    const auto acb = [&site](auto change) {
        return site([&](Site &s) {
            s.sequence = -1;
            change(s);
        });
    };
    QTest::newRow("A-C-B, healthy") << acb([](Site &) {}) << ct40 << none << none;
    QTest::newRow("A-C-B, CT B reversed") << acb([](Site &s) { s.currentAtMeter[1] = -1; }) << ct40
                                          << none << QStringList{"ct_reversed fault B"};
    QTest::newRow("A-C-B, CTs A and B exchanged, balanced")
        << acb([](Site &s) { s.ctOf[0] = 1, s.ctOf[1] = 0; }) << ct40 << none
        << QStringList{"ct_wrong_phase fault A,B"};
    QTest::newRow("A-C-B, CTs A and B exchanged, unequal loads") << acb([](Site &s) {
        s.ctOf[0] = 1, s.ctOf[1] = 0;
        s.i[0] = 50, s.i[1] = 55, s.i[2] = 45;
    }) << ct40 << none << QStringList{"ct_wrong_phase fault A,B"};
    QTest::newRow("A-C-B, CTs A and C exchanged, unequal loads") << acb([](Site &s) {
        s.ctOf[0] = 2, s.ctOf[2] = 0;
        s.i[0] = 50, s.i[1] = 55, s.i[2] = 45;
    }) << ct40 << none << QStringList{"ct_wrong_phase fault A,C"};
    QTest::newRow("A-C-B, voltage B reversed")
        << acb([](Site &s) { s.voltageAtMeter[1] = -1; }) << ct40 << none
        << QStringList{"voltage_reversed fault B"};
    // The phase sums of this site are all positive, so the tolerance is 1 %
    // of the sum itself, plus 0.2 W or VA of rounding.
    const QString totalP = key(K::ActivePower, Phase::Aggregate);
    const QString apparentB = key(K::ApparentPower, Phase::B);
    MeasurementMap sums = healthy;
    sums[totalP] = healthy[totalP] * 1.0095;
    QTest::newRow("total P 0.95 % off") << sums << ct40 << none << none;
    sums[totalP] = healthy[totalP] * 1.0105;
    QTest::newRow("total P 1.05 % off")
        << sums << ct40 << none << QStringList{"meter_consistency warning P"};
    sums = healthy;
    sums[apparentB] = healthy[apparentB] * 1.0095;
    QTest::newRow("SB 0.95 % off U x I") << sums << ct40 << none << none;
    sums[apparentB] = healthy[apparentB] * 1.0105;
    QTest::newRow("SB 1.05 % off U x I")
        << sums << ct40 << none << QStringList{"meter_consistency warning SB"};
    const auto hz = [&site](double value) { return site([=](Site &s) { s.hz = value; }); };
    QTest::newRow("44.99 Hz") << hz(44.99) << ct40 << none << QStringList{"frequency fault"};
    QTest::newRow("45.00 Hz, 10 % off 50")
        << hz(45) << ct40 << none << QStringList{"frequency warning"};
    QTest::newRow("50.49 Hz") << hz(50.49) << ct40 << none << none;
    QTest::newRow("50.51 Hz") << hz(50.51) << ct40 << none << QStringList{"frequency warning"};
    QTest::newRow("60.59 Hz") << hz(60.59) << ct40 << none << none;
    QTest::newRow("60.61 Hz") << hz(60.61) << ct40 << none << QStringList{"frequency warning"};
    QTest::newRow("65.01 Hz") << hz(65.01) << ct40 << none << QStringList{"frequency fault"};
}

void TestWiringCheck::sites()
{
    QFETCH(MeasurementMap, cycle);
    QFETCH(TransformerRatios, ratios);
    QFETCH(QStringList, thresholds);
    QFETCH(QStringList, expected);

    CheckThresholds limits;
    QString error;
    for (const QString &assignment : thresholds) {
        const bool set = assignment.startsWith(QLatin1String("load_pf="))
                             ? setLoadPowerFactors(limits, assignment.mid(8), error)
                         : assignment.startsWith(QLatin1String("load_band="))
                             ? setLoadBand(limits, assignment.mid(10), error)
                             : setCheckThreshold(limits, assignment, error);
        QVERIFY2(set, qPrintable(error));
    }
    const QList<CheckFinding> findings = checkWiring(cycle, ratios, limits);
    QCOMPARE(notOk(findings), expected);

    QStringList ids;
    for (const CheckFinding &f : findings) {
        ids << f.id;
        QVERIFY2(f.severity == CheckSeverity::Ok || !f.figures.isEmpty(), qPrintable(f.id));
        // Every text the check can give has its English entry.
        const QString text = checkText(f);
        QVERIFY2(!text.isEmpty() && isAscii(text) && !text.contains(QLatin1Char('%')),
                 qPrintable(f.id + QLatin1String(": ") + text));
    }
    QCOMPARE(ids, wiringCheckIds());
    // A CT finding that names a phase shows the angle it was judged by.
    for (const char *id : {"ct_reversed", "power_all_negative", "ct_wrong_phase"}) {
        const CheckFinding &f = findings.at(wiringCheckIds().indexOf(id));
        for (const QString &phase : f.subjects) {
            const QString angle = QStringLiteral("phase_%1_angle_deg").arg(phase.toLower());
            QVERIFY2(std::any_of(f.figures.cbegin(), f.figures.cend(),
                                 [&](const CheckFigure &g) { return g.name == angle; }),
                     qPrintable(f.id + ' ' + angle));
        }
    }
}

// Every placing of the three CTs on the meter's inputs (each single and double
// exchange, the two rotations of all three) with every choice of reversed
// inputs, on loads of each kind, with the voltages in either sequence. What
// the check may say follows from the wiring at the terminals:
// - no loaded input wrong: no CT finding;
// - one loaded input wrong: exactly that input, in the findings of its fault;
// - every loaded input moved by the same angle (all reversed, or all carrying
//   the next phase's current): a warning naming each, for a load outside the
//   range reads just so;
// - anything else: a fault that names no correct CT and tells of every wrong
//   one, and where it finds one explanation only, names exactly the wrong ones.
void TestWiringCheck::ctWiring_data()
{
    QTest::addColumn<MeasurementMap>("cycle");
    QTest::addColumn<QString>("loadRange");
    QTest::addColumn<QStringList>("unloaded");  // inputs carrying no load
    QTest::addColumn<QStringList>("reversed");  // loaded inputs carrying a reversed current
    QTest::addColumn<QStringList>("moved");     // loaded inputs carrying another phase's
    QTest::addColumn<QStringList>("exchanged"); // pairs carrying each other's, "AB"
    QTest::addColumn<int>("uniformShift");      // degrees every loaded input moves alike, or 0

    const int placings[6][3] = {{0, 1, 2}, {1, 0, 2}, {0, 2, 1}, {2, 1, 0}, {1, 2, 0}, {2, 0, 1}};
    const struct
    {
        const char *name;
        double phi;
        const char *loadRange; // the site's expected range, when not the default
    } pfs[] = {{"PF 1", 0, ""},
               {"PF 0.9 lagging", angleOfPf(0.9), ""},
               {"PF 0.8 leading", -angleOfPf(0.8), "1:0.7lead"}};
    const struct
    {
        const char *name;
        double i[3];
    } loads[] = {{"balanced", {50, 50, 50}},
                 {"unequal", {50, 55, 45}},
                 {"A unloaded", {0.5, 55, 45}},
                 {"B unloaded", {50, 0.5, 45}},
                 {"C unloaded", {50, 55, 0.5}}};
    const char *const names[3] = {"A", "B", "C"};
    for (double sequence : {1.0, -1.0}) {
        for (const auto &pf : pfs) {
            for (const auto &load : loads) {
                for (const auto &placing : placings) {
                    for (int reversedMask = 0; reversedMask < 8; ++reversedMask) {
                        Site s;
                        s.sequence = sequence;
                        QString wiring;
                        for (int k = 0; k < 3; ++k) {
                            s.phi[k] = pf.phi;
                            s.i[k] = load.i[k];
                            s.ctOf[k] = placing[k];
                            s.currentAtMeter[k] = reversedMask & (1 << k) ? -1 : 1;
                            wiring += QLatin1String(names[placing[k]]) +
                                      QLatin1String(s.currentAtMeter[k] < 0 ? "-" : "");
                        }
                        // What the wiring is, from the site: which inputs carry a
                        // loaded current, which of those are wrong, and by how much
                        // each moves its angle.
                        QStringList unloaded, reversed, moved, exchanged;
                        QVector<int> shifts;
                        for (int k = 0; k < 3; ++k) {
                            if (s.i[placing[k]] < 2) {
                                unloaded << names[k];
                                continue;
                            }
                            if (s.currentAtMeter[k] < 0)
                                reversed << names[k];
                            if (placing[k] != k)
                                moved << names[k];
                            const int other = placing[k];
                            if (other > k && placing[other] == k && s.i[k] >= 2)
                                exchanged << QString(names[k]) + names[other];
                            shifts << shiftAtInput(s, k);
                        }
                        const bool alike = std::all_of(shifts.cbegin(), shifts.cend(),
                                                       [&](int d) { return d == shifts.first(); });
                        QTest::addRow("%s, %s, %s, inputs %s", sequence > 0 ? "A-B-C" : "A-C-B",
                                      pf.name, load.name, qPrintable(wiring))
                            << reading(s) << QString(pf.loadRange) << unloaded << reversed << moved
                            << exchanged << (alike ? shifts.first() : 0);
                    }
                }
            }
        }
    }
}

void TestWiringCheck::ctWiring()
{
    QFETCH(MeasurementMap, cycle);
    QFETCH(QString, loadRange);
    QFETCH(QStringList, unloaded);
    QFETCH(QStringList, reversed);
    QFETCH(QStringList, moved);
    QFETCH(QStringList, exchanged);
    QFETCH(int, uniformShift);

    CheckThresholds limits;
    QString error;
    if (!loadRange.isEmpty())
        QVERIFY2(setLoadPowerFactors(limits, loadRange, error), qPrintable(error));
    const QList<CheckFinding> findings = checkWiring(cycle, ct40, limits);
    const auto byId = [&](const char *id) { return findings.at(wiringCheckIds().indexOf(id)); };
    const CheckFinding ctReversed = byId("ct_reversed");
    const CheckFinding wrongPhase = byId("ct_wrong_phase");
    const QString wrongPhaseText = checkText(wrongPhase);
    QVERIFY2(namesEachPhaseOnce(cycle, findings), qPrintable(notOk(findings).join(" / ")));

    QStringList wrong = reversed + moved;
    wrong.removeDuplicates();
    std::sort(wrong.begin(), wrong.end());
    QStringList expected;
    if (!unloaded.isEmpty())
        expected << "current_missing warning " + unloaded.join(',');
    if (wrong.isEmpty() || uniformShift != 0 || (wrong.size() == 1 && unloaded.isEmpty())) {
        if (uniformShift == 180)
            expected << "power_all_negative warning " + reversed.join(',');
        else if (uniformShift != 0)
            expected << "ct_wrong_phase warning " + moved.join(',');
        else if (!reversed.isEmpty())
            expected << "ct_reversed fault " + reversed.join(',');
        if (uniformShift == 0 && !moved.isEmpty())
            expected << "ct_wrong_phase fault " + moved.join(',');
        QCOMPARE(notOk(findings), expected);
    } else {
        QVERIFY2(ctReversed.severity == CheckSeverity::Fault ||
                     wrongPhase.severity == CheckSeverity::Fault,
                 qPrintable(notOk(findings).join(" / ")));
        // A CT named reversed is reversed; a CT named wrong is wrong; where
        // the readings cannot tell which, one of those named is.
        for (const QString &phase : ctReversed.subjects)
            QVERIFY2(reversed.contains(phase), qPrintable(phase + ": " + checkText(ctReversed)));
        if (wrongPhase.severity == CheckSeverity::Fault) {
            bool oneOf = false;
            for (const QString &phase : wrongPhase.subjects)
                oneOf = oneOf || wrong.contains(phase);
            QVERIFY2(oneOf, qPrintable(wrongPhaseText));
        }
        if (wrongPhaseText.contains(QLatin1String("CT wiring wrong on phase"))) {
            for (const QString &phase : wrongPhase.subjects)
                QVERIFY2(wrong.contains(phase), qPrintable(phase + ": " + wrongPhaseText));
        }
        // Every wrong CT is told of.
        for (const QString &phase : wrong)
            QVERIFY2(ctReversed.subjects.contains(phase) || wrongPhase.subjects.contains(phase) ||
                         wrongPhaseText.contains("phase " + phase + "'s "),
                     qPrintable(phase + ": " + wrongPhaseText));
        // One explanation: the wrong CTs exactly.
        if (!wrongPhaseText.contains(QLatin1String("With the load's angle"))) {
            QStringList named = ctReversed.subjects + wrongPhase.subjects;
            named.removeDuplicates();
            std::sort(named.begin(), named.end());
            QCOMPARE(ctReversed.subjects, reversed);
            QCOMPARE(named, wrong);
            QCOMPARE(wrongPhaseText.count(QLatin1String("exchanged")), exchanged.size());
            for (const QString &pair : exchanged)
                QVERIFY2(wrongPhaseText.contains(QStringLiteral("CTs of phases %1 and %2 exchanged")
                                                     .arg(pair.at(0))
                                                     .arg(pair.at(1))),
                         qPrintable(wrongPhaseText));
        }
    }
}

// Where the readings leave more than one wiring open, the text names each
// with the load it needs, and says what settles it.
void TestWiringCheck::explanationsTold_data()
{
    QTest::addColumn<MeasurementMap>("cycle");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QStringList>("said");   // in its English text
    QTest::addColumn<QStringList>("unsaid"); // not in it

    const auto site = [](auto change) {
        Site s;
        change(s);
        return reading(s);
    };
    const QString loadPf = QStringLiteral("set the load range with --load-pf");
    QTest::newRow("healthy at PF 0.7 lagging")
        << site([](Site &s) { s.phi[0] = s.phi[1] = s.phi[2] = angleOfPf(0.7); })
        << "ct_wrong_phase"
        << QStringList{"every loaded phase's angle lies +60 deg off the load range alike",
                       "phase A at 45.6 deg, phase B at 45.6 deg, phase C at 45.6 deg",
                       "With the load's angle in the range (-18.2 to 36.9 deg): phase A's input "
                       "carries another phase's current reversed",
                       "With the load's angle outside the range, at 41.8 to 96.9 deg: every CT "
                       "as wired",
                       loadPf}
        << QStringList{"CT wiring wrong"};
    QTest::newRow("healthy at PF 0.8 leading")
        << site([](Site &s) { s.phi[0] = s.phi[1] = s.phi[2] = -angleOfPf(0.8); })
        << "ct_wrong_phase"
        << QStringList{"-60 deg off the load range alike",
                       "outside the range, at -78.2 to -23.1 deg: every CT as wired", loadPf}
        << QStringList();
    QTest::newRow("CTs B and C exchanged at PF 0.5")
        << site([](Site &s) {
               s.ctOf[1] = 2, s.ctOf[2] = 1;
               s.phi[0] = s.phi[1] = s.phi[2] = 60;
           })
        << "ct_wrong_phase"
        << QStringList{"CT wiring wrong on phase B: ",
                       "at 41.8 to 96.9 deg: CTs of phases B and C exchanged",
                       "at -78.2 to -23.1 deg: CTs of phases A and B exchanged",
                       "the load's actual power factor decides which holds"}
        << QStringList{loadPf};
    QTest::newRow("CTs A and B exchanged, A's reversed, PF 0.9")
        << site([](Site &s) {
               s.ctOf[0] = 1, s.ctOf[1] = 0;
               s.currentAtMeter[0] = -1;
           })
        << "ct_wrong_phase"
        << QStringList{"CT wiring wrong on phase B: ",
                       "(-18.2 to 36.9 deg): phase A's input carries phase B's current reversed; "
                       "phase B's input carries phase A's current",
                       "at -78.2 to -23.1 deg: phase B's input carries phase C's current "
                       "reversed; phase C's input carries phase B's current reversed"}
        << QStringList();
    QTest::newRow("A-C-B, CTs A and B exchanged, balanced")
        << site([](Site &s) {
               s.sequence = -1;
               s.ctOf[0] = 1, s.ctOf[1] = 0;
           })
        << "ct_wrong_phase"
        << QStringList{"CTs of phases A and B exchanged", "with the voltages in the sequence A-C-B"}
        << QStringList{"phase C's current", "With the load's angle"};
    QTest::newRow("A-C-B, CTs A and B exchanged, unequal loads")
        << site([](Site &s) {
               s.sequence = -1;
               s.ctOf[0] = 1, s.ctOf[1] = 0;
               s.i[0] = 50, s.i[1] = 55, s.i[2] = 45;
           })
        << "ct_wrong_phase"
        << QStringList{"CT wiring wrong on phase A,B: CTs of phases A and B exchanged"}
        << QStringList{"fits no wiring signature", "phase C's current"};
    // B's CT on A's conductor: whose current B reads depends on the sequence.
    QTest::newRow("A's current on B's input, balanced")
        << site([](Site &s) { s.ctOf[1] = 0; }) << "ct_wrong_phase"
        << QStringList{"CT wiring wrong on phase B: phase B's input carries another phase's "
                       "current: phase A's if the voltages run A-B-C, phase C's if A-C-B"}
        << QStringList();
    // Every CT as wired explains it too, with A's own load outside the range.
    QTest::newRow("motor on A at PF 0.70, B and C at 0.90")
        << site([](Site &s) {
               s.phi[0] = angleOfPf(0.7);
               s.phi[1] = s.phi[2] = angleOfPf(0.9);
           })
        << "ct_wrong_phase"
        << QStringList{"phase A: every CT as wired with a different load on each phase explains "
                       "the readings, and so does a miswiring: phase A at 45.6 deg, phase B at "
                       "25.8 deg, phase C at 25.8 deg",
                       "With the load's angle in the range (-18.2 to 36.9 deg): phase A's input "
                       "carries another phase's current reversed",
                       "With every CT as wired and each phase's own load in the load band (-25.8 "
                       "to 60.0 deg): phase A's load at 45.6 deg (PF 0.70 lagging)",
                       "the actual power factor of the load on phase A decides which holds"}
        << QStringList{"CT wiring wrong"};
    QTest::newRow("the same, its current not C's nor B's")
        << site([](Site &s) {
               s.phi[0] = angleOfPf(0.7);
               s.phi[1] = s.phi[2] = angleOfPf(0.9);
               s.i[0] = 60;
           })
        << "ct_wrong_phase"
        << QStringList{"wiring of phase A not told by its angle: angle of phase A (45.6 deg) fits "
                       "no wiring signature",
                       "With every CT as wired and each phase's own load in the load band (-25.8 "
                       "to 60.0 deg): phase A's load at 45.6 deg (PF 0.70 lagging)"}
        << QStringList{"With the load's angle"};
    QTest::newRow("phase A exporting")
        << site([](Site &s) { s.phi[0] = 180; }) << "ct_reversed"
        << QStringList{"CT of phase A reversed",
                       "negative active power on phase A: a phase with generation of its own "
                       "that feeds power out reads just the same, so check again with the "
                       "generation off"}
        << QStringList();
    QTest::newRow("CTs A and B reversed, C unloaded")
        << site([](Site &s) {
               s.currentAtMeter[0] = s.currentAtMeter[1] = -1;
               s.i[2] = 1;
           })
        << "power_all_negative"
        << QStringList{"active power negative on every loaded phase (A,B): the site exports, or "
                       "the CTs of phase A,B are all reversed; check again with the generation "
                       "off"}
        << QStringList();
}

void TestWiringCheck::explanationsTold()
{
    QFETCH(MeasurementMap, cycle);
    QFETCH(QString, id);
    QFETCH(QStringList, said);
    QFETCH(QStringList, unsaid);

    const QList<CheckFinding> findings = checkWiring(cycle, ct40);
    const QString text = checkText(findings.at(wiringCheckIds().indexOf(id)));
    for (const QString &part : said)
        QVERIFY2(text.contains(part), qPrintable(text));
    for (const QString &part : unsaid)
        QVERIFY2(!text.contains(part), qPrintable(text));
}

// Sites whose CTs are all correct and whose phases each carry a load of their
// own anywhere inside the load band (PF 0.5 lagging to 0.9 leading), with
// unequal currents: no CT is named, whichever the sequence.
void TestWiringCheck::mixedLoadsNameNoCt_data()
{
    QTest::addColumn<MeasurementMap>("cycle");

    const struct
    {
        const char *name;
        double pf[3]; // negative: leading
        double i[3];
    } loads[] = {
        {"the issue's: motor on A at 0.70, 0.90 beside it", {0.7, 0.9, 0.9}, {50, 50, 50}},
        {"0.51 lagging, 1, 0.91 leading", {0.51, 1, -0.91}, {30, 80, 55}},
        {"0.95 leading, 0.6 lagging, 0.8 lagging", {-0.95, 0.6, 0.8}, {70, 20, 45}},
        {"0.85 lagging, 0.55 lagging, 0.97 leading", {0.85, 0.55, -0.97}, {40, 41, 90}},
        {"0.65, 0.75 lagging, 0.92 leading", {0.65, 0.75, -0.92}, {60, 25, 60.2}},
        {"near-equal currents, 0.52 and 0.99 lagging", {0.52, 0.99, 0.99}, {50, 50.2, 49.9}},
        {"two motors, one phase leading", {0.6, 0.58, -0.93}, {80, 35, 12}},
        {"B unloaded, 0.6 lagging and 0.95 leading", {0.6, 0.9, -0.95}, {50, 0.5, 45}},
    };
    for (double sequence : {1.0, -1.0}) {
        for (const auto &load : loads) {
            Site s;
            s.sequence = sequence;
            for (int k = 0; k < 3; ++k) {
                s.phi[k] = load.pf[k] < 0 ? -angleOfPf(-load.pf[k]) : angleOfPf(load.pf[k]);
                s.i[k] = load.i[k];
            }
            QTest::addRow("%s, %s", sequence > 0 ? "A-B-C" : "A-C-B", load.name) << reading(s);
        }
    }
}

void TestWiringCheck::mixedLoadsNameNoCt()
{
    QFETCH(MeasurementMap, cycle);

    const QList<CheckFinding> findings = checkWiring(cycle, ct40);
    QVERIFY2(namesNoCt(findings), qPrintable(notOk(findings).join(" / ")));
    QVERIFY2(namesEachPhaseOnce(cycle, findings), qPrintable(notOk(findings).join(" / ")));
    // What is left is a warning that tells both readings apart by the load.
    const CheckFinding &wrongPhase = findingOf(findings, "ct_wrong_phase");
    if (wrongPhase.severity != CheckSeverity::Ok)
        QVERIFY2(checkText(wrongPhase).contains("With every CT as wired and each phase's own load"),
                 qPrintable(checkText(wrongPhase)));
}

// Random sites built from phasors, seeded so that a failure is met again:
// all CTs correct with each phase's load anywhere in the band name no CT; one
// reversed CT among three loads each inside the load range is named exactly.
void TestWiringCheck::randomSites()
{
    QRandomGenerator random(20270527);
    const CheckThresholds limits;
    const auto uniform = [&random](double from, double to) {
        return from + (to - from) * random.generateDouble();
    };
    const auto randomSite = [&](double minDeg, double maxDeg) {
        Site s;
        s.sequence = random.bounded(2) ? 1 : -1;
        // One site in five with equal currents, where another phase's
        // current is not ruled out by its size.
        const bool equal = random.bounded(5) == 0;
        const double current = uniform(5, 100);
        for (int k = 0; k < 3; ++k) {
            s.u[k] = uniform(229, 231);
            s.i[k] = equal ? current : uniform(5, 100);
            s.phi[k] = uniform(minDeg, maxDeg);
        }
        return s;
    };
    const int count = 3000;
    QStringList misnamed;
    // Inside the band by more than the registers' rounding (at most 0.005
    // degrees at 5 A): a phase on its very end does not clear a CT, for a
    // current at unity PF moved by 60 degrees lands exactly on PF 0.5.
    const double margin = 0.01;
    for (int n = 0; n < count; ++n) {
        const Site s = randomSite(limits.loadBandMinDeg + margin, limits.loadBandMaxDeg - margin);
        const MeasurementMap cycle = reading(s);
        const QList<CheckFinding> findings = checkWiring(cycle, ct40);
        if (!namesNoCt(findings) || !namesEachPhaseOnce(cycle, findings))
            misnamed << QStringLiteral("all correct, phi %1 %2 %3: %4")
                            .arg(s.phi[0])
                            .arg(s.phi[1])
                            .arg(s.phi[2])
                            .arg(notOk(findings).join(" / "));
    }
    for (int n = 0; n < count; ++n) {
        Site s = randomSite(limits.loadAngleMinDeg, limits.loadAngleMaxDeg);
        const int wrong = random.bounded(3);
        s.currentAtMeter[wrong] = -1;
        const MeasurementMap cycle = reading(s);
        const QList<CheckFinding> findings = checkWiring(cycle, ct40);
        const QStringList expected{"ct_reversed fault " + QString(QChar('A' + wrong))};
        QStringList found = notOk(findings);
        found.removeAll("current_unbalance warning A");
        found.removeAll("current_unbalance warning B");
        found.removeAll("current_unbalance warning C");
        if (found != expected || !namesEachPhaseOnce(cycle, findings))
            misnamed << QStringLiteral("CT %1 reversed, phi %2 %3 %4: %5")
                            .arg(QChar('A' + wrong))
                            .arg(s.phi[0])
                            .arg(s.phi[1])
                            .arg(s.phi[2])
                            .arg(notOk(findings).join(" / "));
    }
    QVERIFY2(misnamed.isEmpty(), qPrintable(QString::number(misnamed.size()) +
                                            " misnamed, first: " + misnamed.value(0)));
}

void TestWiringCheck::loadBandByText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<double>("minDeg");
    QTest::addColumn<double>("maxDeg");

    QTest::newRow("the default, either end first") << "0.9lead:0.5lag" << true << -25.84 << 60.0;
    QTest::newRow("lagging only") << "1:0.4lag" << true << 0.0 << 66.42;
    QTest::newRow("one end") << "0.5lag" << false << 0.0 << 0.0;
    QTest::newRow("unity alone") << "1" << false << 0.0 << 0.0;
    QTest::newRow("above 1") << "1.2lag:1" << false << 0.0 << 0.0;
    QTest::newRow("no lag or lead") << "0.5:0.9lead" << false << 0.0 << 0.0;
}

void TestWiringCheck::loadBandByText()
{
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QFETCH(double, minDeg);
    QFETCH(double, maxDeg);

    CheckThresholds limits;
    QCOMPARE(loadBandText(limits), QStringLiteral("0.5lag:0.9lead"));
    QString error;
    QCOMPARE(setLoadBand(limits, text, error), accepted);
    // The band is its own: the load range stays as it was.
    QCOMPARE(loadPowerFactorsText(limits), QStringLiteral("0.8lag:0.95lead"));
    if (!accepted) {
        QVERIFY2(error.contains("invalid load band '" + text + "'"), qPrintable(error));
        QCOMPARE(loadBandText(limits), QStringLiteral("0.5lag:0.9lead"));
        return;
    }
    QCOMPARE(std::round(limits.loadBandMinDeg * 100) / 100, minDeg);
    QCOMPARE(std::round(limits.loadBandMaxDeg * 100) / 100, maxDeg);
}

void TestWiringCheck::severityHeldInEveryCycle()
{
    QCOMPARE(
        wiringCheckIds(),
        QStringList({"voltage_missing", "voltage_unbalance", "voltage_reversed", "current_missing",
                     "current_unbalance", "ct_reversed", "power_all_negative", "ct_wrong_phase",
                     "meter_consistency", "frequency"}));
    Site reversed;
    reversed.currentAtMeter[1] = -1;
    Site offFrequency;
    offFrequency.hz = 50.8;
    Site both = reversed;
    both.hz = 50.8;
    const auto judge = [](const Site &s) { return checkWiring(reading(s), ct40); };

    // The reversed CT holds in both cycles; the frequency only in the second.
    const QList<CheckFinding> held = persistentFindings({judge(reversed), judge(both)});
    QCOMPARE(notOk(held), QStringList{"ct_reversed fault B"});
    // A fault in one cycle and a warning in the other is a warning.
    QCOMPARE(notOk(persistentFindings({judge(both), judge(offFrequency)})),
             QStringList{"frequency warning"});
    // The figures are those of the cycle whose severity was kept.
    const CheckFinding frequency =
        persistentFindings({judge(offFrequency), judge(reversed)}).last();
    QCOMPARE(frequency.figures.first().value, 50.0);
    QVERIFY(persistentFindings({}).isEmpty());
}

void TestWiringCheck::thresholdsByName_data()
{
    QTest::addColumn<QStringList>("assignments");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("defaults") << QStringList() << true;
    QTest::newRow("every name")
        << QStringList{"missing_voltage_pct=40",      "missing_voltage_v=10",
                       "voltage_unbalance_pct=3",     "line_ratio_tolerance_pct=15",
                       "unloaded_current_a=0.01",     "current_unbalance_pct=150",
                       "consistency_tolerance_pct=2", "frequency_min_hz=40",
                       "frequency_max_hz=70",         "frequency_deviation_pct=0.5"}
        << true;
    QTest::newRow("unknown name") << QStringList{"pf_low=0.4"} << false;
    QTest::newRow("no value") << QStringList{"missing_voltage_v"} << false;
    QTest::newRow("empty value") << QStringList{"missing_voltage_v="} << false;
    QTest::newRow("not a number") << QStringList{"missing_voltage_v=abc"} << false;
    QTest::newRow("nan") << QStringList{"missing_voltage_v=nan"} << false;
    QTest::newRow("exponent") << QStringList{"missing_voltage_v=1e1"} << false;
    QTest::newRow("negative") << QStringList{"missing_voltage_v=-1"} << false;
    QTest::newRow("above its range") << QStringList{"current_unbalance_pct=1000.1"} << false;
    QTest::newRow("empty frequency range")
        << QStringList{"frequency_min_hz=70", "frequency_max_hz=70"} << false;
}

void TestWiringCheck::thresholdsByName()
{
    QFETCH(QStringList, assignments);
    QFETCH(bool, accepted);

    CheckThresholds limits;
    QString error;
    bool ok = true;
    for (const QString &assignment : assignments)
        ok = ok && setCheckThreshold(limits, assignment, error);
    if (ok)
        error = checkThresholdsProblem(limits);
    QCOMPARE(error.isEmpty(), accepted);
    QVERIFY2(isAscii(error), qPrintable(error));
    if (accepted && !assignments.isEmpty()) {
        // Each name reached its own member, in the order of the list.
        const QVector<CheckThresholdInfo> &list = checkThresholdList();
        QCOMPARE(list.size(), assignments.size());
        for (int n = 0; n < list.size(); ++n)
            QCOMPARE(QString::number(limits.*list[n].member),
                     assignments[n].section(QLatin1Char('='), 1));
    }
}

QTEST_GUILESS_MAIN(TestWiringCheck)
#include "tst_wiringcheck.moc"
