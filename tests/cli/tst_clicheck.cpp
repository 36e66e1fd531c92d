// tm8215c-cli check run as a process against a simulated meter whose measurements come from
// phasors: a healthy site passes, a reversed CT on phase B is a fault (exit 6), each phase is
// judged by its angle against the load range --load-pf sets, every CT as wired with each
// phase's own load inside the band --load-band sets names no CT, and bad thresholds are refused
// before anything is sent.
#include "clirun.h"
#include "metersim.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

namespace {

// 50 A on CTs of ratio 40 (the static meter's): 1.25 A on the secondary side, loaded.
const QString healthySite = QStringLiteral("u=230 i=50 phi=25");

// The ids, in the order check must report them; every run lists all ten, and indexOf maps an id to
// its position in the findings array.
const QStringList checkIds = {"voltage_missing",    "voltage_unbalance", "voltage_reversed",
                              "current_missing",    "current_unbalance", "ct_reversed",
                              "power_all_negative", "ct_wrong_phase",    "meter_consistency",
                              "frequency"};

} // namespace

// Each test starts its own simulator, runs check as a process and reads its JSON or table output.
class TestCliCheck : public QObject
{
    Q_OBJECT

private slots:
    void judgesTheSite_data();
    void judgesTheSite();
    void reversedCtAsTable();
    void judgesEachPhaseByItsAngle_data();
    void judgesEachPhaseByItsAngle();
    void badThresholds_data();
    void badThresholds();
};

void TestCliCheck::judgesTheSite_data()
{
    // Sent to the simulator after it has started, so a row can change the site it began with.
    QTest::addColumn<QString>("simCommand"); // changes the healthy site, if given
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<int>("exitCode");
    // The value expected in the report's cycles field; one when --cycles is not given.
    QTest::addColumn<int>("cycles");
    QTest::addColumn<QString>("faultId"); // the one finding that is not ok, if any

    // A healthy site: exit 0, one cycle, and every finding ok.
    QTest::newRow("healthy") << QString() << QStringList() << 0 << 1 << QString();
    // Two cycles with no wait between them; the reversed CT must give exit 6 and the single fault
    // ct_reversed.
    QTest::newRow("CT B reversed, two cycles")
        << "electrical 1 " + healthySite + " fault=reversed-ct:B"
        << QStringList{"--cycles", "2", "--interval", "0"} << 6 << 2 << "ct_reversed";
}

void TestCliCheck::judgesTheSite()
{
    QFETCH(QString, simCommand);
    QFETCH(QStringList, extra);
    QFETCH(int, exitCode);
    QFETCH(int, cycles);
    QFETCH(QString, faultId);

    MeterSim sim({"--static", "--electrical", healthySite});
    QVERIFY2(sim.start(), qPrintable(sim.lastError()));
    if (!simCommand.isEmpty())
        QVERIFY2(sim.command(simCommand), qPrintable(sim.lastError()));
    // extra goes after --port, so a row's options are appended to the fixed ones.
    const CliRun run =
        runCli(QStringList{"check", "--format", "json", "--port", sim.portPath()} + extra);
    QVERIFY2(run.exited && run.exitCode == exitCode, run.describe());

    QJsonParseError error;
    // A failed parse yields an empty object, so error must be checked before any field is trusted.
    const QJsonObject root = QJsonDocument::fromJson(run.out.toUtf8(), &error).object();
    QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
    QCOMPARE(root.value("address").toInt(), 1);
    QVERIFY2(isIsoTimestamp(root.value("time").toString()), run.describe());
    QCOMPARE(root.value("cycles").toInt(), cycles);
    const QJsonArray findings = root.value("findings").toArray();
    QStringList ids;
    for (const QJsonValue &value : findings) {
        const QJsonObject finding = value.toObject();
        const QString id = finding.value("id").toString();
        ids << id;
        QVERIFY2(!finding.value("text").toString().isEmpty(), qPrintable(id));
        QVERIFY2(!finding.value("figures").toObject().isEmpty(), qPrintable(id));
        // With faultId empty, every finding must be ok.
        QCOMPARE(finding.value("severity").toString(), QString(id == faultId ? "fault" : "ok"));
    }
    // Compares ids in order, so a missing, duplicated or reordered finding fails here.
    QCOMPARE(ids, checkIds);
    // Only the fault row goes on to check figures and frame counts.
    if (faultId.isEmpty())
        return;

    // The reversed CT is named by its own figures: B's power against A's, C's and the total.
    const QJsonObject reversed = findings.at(checkIds.indexOf(faultId)).toObject();
    QVERIFY2(reversed.value("text").toString().contains("phase B"), run.describe());
    const QJsonObject figures = reversed.value("figures").toObject();
    // Each phase carries 230 V × 50 A × cos 25° ≈ 10422.5 W, so B at about −10422.5 and the others
    // at +10422.5 clear the ±10000 bounds with margin.
    QVERIFY2(figures.value("phase_b_active_power").toDouble() < -10000, run.describe());
    for (const char *positive :
         {"phase_a_active_power", "phase_c_active_power", "total_active_power"})
        QVERIFY2(figures.value(positive).toDouble() > 10000, positive);
    // Both cycles were read.
    int measurementReads = 0;
    // A frame counts as a measurement read when its third and fourth bytes are 0x01 and 0x00; the
    // size check keeps at() inside frames shorter than four bytes.
    for (const QByteArray &frame : sim.receivedFrames())
        measurementReads +=
            frame.size() >= 4 && quint8(frame.at(2)) == 0x01 && quint8(frame.at(3)) == 0x00;
    // One read per cycle: two cycles must give exactly 2.
    QCOMPARE(measurementReads, 2);
}

void TestCliCheck::reversedCtAsTable()
{
    MeterSim sim({"--static", "--electrical", healthySite + " fault=reversed-ct:B"});
    QVERIFY2(sim.start(), qPrintable(sim.lastError()));
    // No --format, so the output is the default table.
    const CliRun run = runCli({"check", "--port", sim.portPath()});
    QVERIFY2(run.exited && run.exitCode == 6, run.describe());
    // The total is 10422.5 + (−10422.5) + 10422.5 = 10422.5, and B's angle is 25 − 180 = −155 deg;
    // MultilineOption lets ^ and $ match at each line's ends.
    const QRegularExpression row(
        R"(^  ct_reversed\s+fault\s+CT of phase B reversed.*\n\s+phase_a_active_power=10422\.5 )"
        R"(phase_b_active_power=-10422\.5 phase_c_active_power=10422\.5 )"
        R"(total_active_power=10422\.5 phase_a_angle_deg=25\.0 phase_b_angle_deg=-155\.0 )"
        R"(phase_c_angle_deg=25\.0$)",
        QRegularExpression::MultilineOption);
    QVERIFY2(row.match(run.out).hasMatch(), run.describe());
    QVERIFY2(run.out.contains(QRegularExpression(R"(^  frequency\s+ok\s+frequency normal$)",
                                                 QRegularExpression::MultilineOption)),
             run.describe());
    // The last line summarises the table: one fault, no warnings.
    QVERIFY2(run.outLines().last() == "faults: 1, warnings: 0", run.describe());
}

void TestCliCheck::judgesEachPhaseByItsAngle_data()
{
    QTest::addColumn<QString>("site");
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<int>("exitCode");
    // Compared in the order the findings appear, and each entry only as a prefix of the found
    // text.
    QTest::addColumn<QStringList>("notOk"); // "id severity text" of each finding not ok

    // Exchanged and one reversed: at PF 0.9 lagging A and B are wrong, at PF
    // 0.83 leading (outside the range) B and C; the readings are the same, and
    // only B is wrong in both.
    QTest::newRow("CTs A and B exchanged, the one on A reversed")
        << healthySite + " fault=swapped-ct:AB fault=reversed-ct:A" << QStringList() << 6
        << QStringList{"ct_wrong_phase fault CT wiring wrong on phase B: phase A at -35.0 deg, "
                       "phase B at -95.0 deg, phase C at 25.0 deg. With the load's angle in the "
                       "range (-18.2 to 36.9 deg): phase A's input carries phase B's current "
                       "reversed; phase B's input carries phase A's current. With the load's "
                       "angle outside the range, at -78.2 to -23.1 deg: phase B's input carries "
                       "phase C's current reversed; phase C's input carries phase B's current "
                       "reversed. The readings cannot tell these apart"};
    // PF 0.64 lagging: 60 degrees past the default range on every phase, where
    // a reversed current of the previous phase would show; the readings cannot
    // tell the two.
    QTest::newRow("motor load, default range")
        << "u=230 i=50 phi=50" << QStringList() << 0
        << QStringList{"ct_wrong_phase warning every loaded phase's angle lies +60 deg off the "
                       "load range alike: the load runs outside the range, or every CT is "
                       "miswired alike: phase A at 50.0 deg"};
    // cos 50° ≈ 0.64, which lies between 0.5 and 0.7 lagging, so with this range every finding is
    // ok and nothing is listed.
    QTest::newRow("motor load, its own range")
        << "u=230 i=50 phi=50" << QStringList{"--load-pf", "0.5lag:0.7lag"} << 0 << QStringList();
    // cos 36.87° = 0.8 leading: the same site on the other side of the range, 60 deg the other
    // way.
    QTest::newRow("capacitive load, default range")
        << "u=230 i=50 phi=-36.87" << QStringList() << 0
        << QStringList{"ct_wrong_phase warning every loaded phase's angle lies -60 deg off"};
    // Exchanged CTs at PF 0.5 are still a fault, named on phase B.
    QTest::newRow("CTs B and C exchanged at PF 0.5, default range")
        << "u=230 i=50 phi=60 fault=swapped-ct:BC" << QStringList() << 6
        << QStringList{"ct_wrong_phase fault CT wiring wrong on phase B: "};
    // Phase B alone at 40 deg lies between the angles that would mark it as wired or miswired, so
    // it only gets a warning.
    QTest::newRow("B between two signatures")
        << "u=230 i=50 phi=25,40,25" << QStringList() << 0
        << QStringList{"ct_wrong_phase warning wiring of phase B not told by its angle: angle of "
                       "phase B (40.0 deg) fits no wiring signature"};
    QTest::newRow("CTs A and B reversed, C at 99 degrees")
        << "u=230 i=50 phi=25,25,99 fault=reversed-ct:AB" << QStringList() << 6
        << QStringList{"ct_reversed fault CT of phase A,B reversed",
                       "ct_wrong_phase warning wiring of phase C not told by its angle"};
    // With C at 1 A it is treated as unloaded, so the two reversed CTs produce only warnings and
    // exit 0.
    QTest::newRow("CTs A and B reversed, C unloaded")
        << "u=230 i=50,50,1 phi=25 fault=reversed-ct:AB" << QStringList() << 0
        << QStringList{"current_missing warning",
                       "power_all_negative warning active power negative on every loaded phase "
                       "(A,B)"};
    // 180 deg on A makes its active power negative while B and C stay at 25 deg, which is judged a
    // reversed CT.
    QTest::newRow("phase A exporting")
        << "u=230 i=50 phi=180,25,25" << QStringList() << 6
        << QStringList{"ct_reversed fault CT of phase A reversed: the current on its input runs "
                       "against its voltage; negative active power on phase A"};
    // A motor on A beside lighter loads: every CT as wired explains it with
    // A's own load inside the band, so no CT is a fault and A is told once.
    QTest::newRow("motor on A at PF 0.70, B and C at 0.90")
        << "u=230 i=50 phi=45.57,25.84,25.84" << QStringList() << 0
        << QStringList{"ct_wrong_phase warning phase A: every CT as wired with a different load on "
                       "each phase explains the readings, and so does a miswiring: phase A at "
                       "45.6 deg, phase B at 25.8 deg, phase C at 25.8 deg. With the load's angle "
                       "in the range (-18.2 to 36.9 deg): phase A's input carries another phase's "
                       "current reversed: phase C's if the voltages run A-B-C, phase B's if "
                       "A-C-B. With every CT as wired and each phase's own load in the load band "
                       "(-25.8 to 60.0 deg): phase A's load at 45.6 deg (PF 0.70 lagging)"};
    // This band matches the default load range of −18.2 to 36.9 deg, which leaves out A's 45.6
    // deg, so the as-wired explanation is gone and A becomes a fault.
    QTest::newRow("the same, the band no wider than the load range")
        << "u=230 i=50 phi=45.57,25.84,25.84" << QStringList{"--load-band", "0.8lag:0.95lead"} << 6
        << QStringList{"ct_wrong_phase fault CT wiring wrong on phase A: phase A's input carries "
                       "another phase's current reversed"};
    // Unequal currents let the exchange with voltages in A-C-B be told apart; the balanced row
    // below expects the same finding.
    QTest::newRow("voltages A-C-B, CTs A and B exchanged, unequal loads")
        << "u=230 i=50,55,45 phi=25 seq=acb fault=swapped-ct:AB" << QStringList() << 6
        << QStringList{"ct_wrong_phase fault CT wiring wrong on phase A,B: CTs of phases A and B "
                       "exchanged (each input carries the other's current), with the voltages in "
                       "the sequence A-C-B"};
    QTest::newRow("voltages A-C-B, CTs A and B exchanged, balanced")
        << "u=230 i=50 phi=25 seq=acb fault=swapped-ct:AB" << QStringList() << 6
        << QStringList{"ct_wrong_phase fault CT wiring wrong on phase A,B: CTs of phases A and B "
                       "exchanged"};
    // A reversed CT is still named as such when the voltages run A-C-B.
    QTest::newRow("voltages A-C-B, CT C reversed")
        << "u=230 i=50,55,45 phi=25 seq=acb fault=reversed-ct:C" << QStringList() << 6
        << QStringList{"ct_reversed fault CT of phase C reversed"};
}

void TestCliCheck::judgesEachPhaseByItsAngle()
{
    QFETCH(QString, site);
    QFETCH(QStringList, extra);
    QFETCH(int, exitCode);
    QFETCH(QStringList, notOk);

    MeterSim sim({"--static", "--electrical", site});
    QVERIFY2(sim.start(), qPrintable(sim.lastError()));
    const CliRun run =
        runCli(QStringList{"check", "--format", "json", "--port", sim.portPath()} + extra);
    QVERIFY2(run.exited && run.exitCode == exitCode, run.describe());
    const QJsonArray findings =
        QJsonDocument::fromJson(run.out.toUtf8()).object().value("findings").toArray();
    // Collects each finding that is not ok as "id severity text", in report order, for prefix
    // comparison.
    QStringList found;
    for (const QJsonValue &value : findings) {
        const QJsonObject finding = value.toObject();
        if (finding.value("severity").toString() != "ok")
            found << finding.value("id").toString() + ' ' + finding.value("severity").toString() +
                         ' ' + finding.value("text").toString();
    }
    // Equal counts first, so an extra or missing warning fails even when every prefix matches.
    QCOMPARE(found.size(), notOk.size());
    for (int n = 0; n < notOk.size(); ++n)
        QVERIFY2(found[n].startsWith(notOk[n]), qPrintable(found[n]));
    // Each judged phase's angle is among the figures it was judged on.
    const QJsonObject wrongPhase = findings.at(checkIds.indexOf("ct_wrong_phase")).toObject();
    QVERIFY2(wrongPhase.value("figures").toObject().contains("phase_b_angle_deg"), run.describe());
}

// Each row must be refused with exit 1 before any frame reaches the simulator.
void TestCliCheck::badThresholds_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("named"); // what the error line must name

    QTest::newRow("unknown threshold") << QStringList{"--threshold", "pf_lo=0.4"} << "pf_lo";
    QTest::newRow("out of range") << QStringList{"--threshold", "unloaded_current_a=200"}
                                  << "unloaded_current_a";
    QTest::newRow("not a number") << QStringList{"--threshold", "missing_voltage_v=high"} << "high";
    QTest::newRow("empty frequency range")
        << QStringList{"--threshold", "frequency_min_hz=70", "--threshold", "frequency_max_hz=60"}
        << "frequency_min_hz";
    // The load range replaced the power factor thresholds of earlier versions.
    QTest::newRow("pf_low, gone") << QStringList{"--threshold", "pf_low=0.4"} << "pf_low";
    QTest::newRow("load range of one end") << QStringList{"--load-pf", "0.8lag"} << "0.8lag";
    // The named text is the error's own wording, so a lone 1 must be rejected as a range with one
    // end.
    QTest::newRow("unity alone") << QStringList{"--load-pf", "1"} << "range '1': expected two ends";
    QTest::newRow("power factor above 1") << QStringList{"--load-pf", "1.2lag:1"} << "1.2lag:1";
    QTest::newRow("load band of one end")
        << QStringList{"--load-band", "0.5lag"} << "invalid load band '0.5lag'";
    QTest::newRow("load band above 1") << QStringList{"--load-band", "2lag:1"} << "2lag:1";
    // Zero cycles is refused as well, and the error must name --cycles.
    QTest::newRow("no cycles") << QStringList{"--cycles", "0"} << "--cycles";
}

void TestCliCheck::badThresholds()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, named);

    // A default simulator is enough, since no row may ever talk to it.
    MeterSim sim;
    QVERIFY2(sim.start(), qPrintable(sim.lastError()));
    const CliRun run = runCli(QStringList{"check", "--port", sim.portPath()} + arguments);
    QVERIFY2(run.exited && run.exitCode == 1, run.describe());
    // A single stderr line naming the bad value, and nothing on stdout.
    QVERIFY2(run.out.isEmpty() && run.errLines().size() == 1 && run.err.contains(named),
             run.describe());
    // An empty log shows the options were checked before the port was used.
    QVERIFY(sim.receivedFrames().isEmpty());
}

QTEST_GUILESS_MAIN(TestCliCheck)
#include "tst_clicheck.moc"
