// The site survey and the site apply as the window drives them: on the event loop over
// one session's line, progress per meter, a refusal costing one group and silence one
// timeout, and Cancel ending at a clean point.
#include "meter/siteapply.h"
#include "meter/sitesurvey.h"
#include "sessionfixture.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Every meter on the line gets the same wanted settings; the port is the simulator's, so all
// requests reach it.
SiteLine lineOf(const QString &port, const QList<int> &addresses, const WantedSettings &wanted = {})
{
    SiteLine line;
    line.port = port;
    for (const int address : addresses) {
        SiteMeter meter;
        meter.address = address;
        meter.settings = wanted;
        line.meters << meter;
    }
    return line;
}

// The reads a survey makes of one meter, in order, as readsSeen names them.
QStringList surveyOf(int address)
{
    // Seven group reads, then the cycle reads, then 0600: with cycleReads giving 3, a meter that
    // answers costs 7 + 3 + 1 = 11 reads.
    QStringList reads;
    for (const char *start : {"0900", "0910", "0913", "0916", "0923", "0a20", "0934"})
        reads << QStringLiteral("%1:%2").arg(address).arg(QLatin1String(start));
    return reads + cycleReads(address) + QStringList{QStringLiteral("%1:0600").arg(address)};
}

} // namespace

class TestSiteOperations : public QObject
{
    Q_OBJECT

private slots:
    void surveyReadsEachMeterInTurn();
    void surveyCancelled();
    void applyCancelledBetweenMeters();
};

void TestSiteOperations::surveyReadsEachMeterInTurn()
{
    Line line;
    QVERIFY(line.open());
    // The simulator is set to refuse reads at 0x0A20, which the second result shows as an
    // Exception at that address.
    QVERIFY(line.sim.command("exception 0x0A20:2@2"));
    SiteSurvey survey(&line.session);
    QSignalSpy started(&survey, &SiteSurvey::meterStarted);
    QSignalSpy finished(&survey, &SiteSurvey::finished);
    survey.start(lineOf(line.sim.portPath(), {1, 2, 4}));
    QVERIFY(finished.wait(20000));
    // The first argument of finished is false when the survey ran to its end, and true after
    // Cancel.
    QCOMPARE(finished.first().first().toBool(), false);
    QCOMPARE(started.size(), 3);
    // The third meterStarted signal carries 3, 3 and the address 4.
    QCOMPARE(started.at(2), QList<QVariant>({3, 3, 4}));

    const QList<MeterSurvey> &results = survey.results();
    QCOMPARE(results.size(), 3);
    const MeterSurvey &first = results.at(0);
    QCOMPARE(first.state, MeterSurvey::Answered);
    QVERIFY(first.held.identity && first.held.ratios && first.held.alarm &&
            first.held.energyControl);
    QCOMPARE(first.held.ratios->current, quint16(40));
    // An empty differences text means the values read equal the simulator's static values for
    // address 1.
    QCOMPARE(differences(*first.measurements, staticValues(1, false)), QString());
    QCOMPARE(differences(*first.energy, staticValues(1, true)), QString());
    QVERIFY(first.wiringJudged);
    QCOMPARE(first.findings.size(), wiringCheckIds().size());
    // 11 requests match the 11 reads surveyOf lists for one meter.
    QCOMPARE(first.statistics.requests, quint64(11));

    // A refused group costs that group alone.
    const MeterSurvey &refused = results.at(1);
    // Losing the alarm group marks the meter Incomplete, while the other groups and the
    // measurements are still read.
    QCOMPARE(refused.state, MeterSurvey::Incomplete);
    QVERIFY(!refused.held.alarm);
    QVERIFY(refused.held.energyControl && refused.measurements && refused.energy);
    QCOMPARE(refused.failure->result, TransactionOutcome::Exception);
    QCOMPARE(refused.failure->startAddress, quint16(0x0A20));

    // Silence costs one timeout, and nothing more is sent to that meter.
    const MeterSurvey &silent = results.at(2);
    QCOMPARE(silent.state, MeterSurvey::Silent);
    QCOMPARE(silent.failure->result, TransactionOutcome::TimedOut);
    // The silent meter gets one request that times out, and nothing further.
    QCOMPARE(silent.statistics.requests, quint64(1));
    QVERIFY(!silent.held.identity && !silent.measurements);

    // QTRY waits until the simulator has logged all 23 reads: two full surveys and the single
    // unanswered 0900 of address 4.
    QTRY_COMPARE(readsSeen(line.sim).size(), 11 + 11 + 1);
    QCOMPARE(readsSeen(line.sim), surveyOf(1) + surveyOf(2) + QStringList{"4:0900"});
}

void TestSiteOperations::surveyCancelled()
{
    Line line;
    QVERIFY(line.open());
    SiteSurvey survey(&line.session);
    QSignalSpy finished(&survey, &SiteSurvey::finished);
    // Cancelling once the first meter is surveyed must stop the survey before any request reaches
    // the next meter.
    connect(&survey, &SiteSurvey::meterSurveyed, &survey, &SiteSurvey::cancel);
    survey.start(lineOf(line.sim.portPath(), {1, 2, 3}));
    QVERIFY(finished.wait(20000));
    QCOMPARE(finished.first().first().toBool(), true);
    QCOMPARE(survey.results().at(0).state, MeterSurvey::Answered);
    for (const int i : {1, 2}) {
        QCOMPARE(survey.results().at(i).state, MeterSurvey::NotSurveyed);
        QVERIFY(!survey.results().at(i).error.isEmpty());
    }
    // The client must end idle, with no transaction left open on the line.
    QVERIFY(!line.client.isBusy());
    QCOMPARE(readsSeen(line.sim), surveyOf(1));
}

void TestSiteOperations::applyCancelledBetweenMeters()
{
    Line line;
    QVERIFY(line.open());
    QTemporaryDir dir;
    const QString journal = dir.filePath("journal.jsonl");
    WantedSettings wanted;
    wanted.currentRatio = 50;
    SiteApply apply(&line.session);
    apply.setJournal(journal);
    QSignalSpy finished(&apply, &SiteApply::finished);
    // Cancelling once the first meter is applied must leave meter 2 untouched.
    connect(&apply, &SiteApply::meterApplied, &apply, &SiteApply::cancel);
    apply.start(lineOf(line.sim.portPath(), {1, 2}, wanted), SiteApply::Mode::Write);
    QVERIFY(finished.wait(20000));
    // Cancelled with no error text.
    QCOMPARE(finished.first(), QList<QVariant>({true, QString()}));

    const MeterApply &written = apply.results().at(0);
    QCOMPARE(written.state, MeterApply::Applied);
    // Only the current ratio differs from the wanted 50, so one setting is written; its read-back
    // of 50 goes into the journal.
    QCOMPARE(written.written, 1);
    QCOMPARE(written.journal.size(), 1);
    QCOMPARE(written.journal.first().readBack.toInt(), 50);
    QCOMPARE(apply.results().at(1).state, MeterApply::NotReached);
    QFile file(journal);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // One journal line per written setting, so the file holds exactly one.
    QCOMPARE(file.readAll().count('\n'), 1);
    // Read, written (both halves of the ratios), read back; nothing reached meter 2.
    QTRY_COMPARE(line.sim.receivedFrames().size(), 4);
    // The first byte of each frame is the meter address, so all four frames went to meter 1.
    for (const QByteArray &frame : line.sim.receivedFrames())
        QCOMPARE(int(frame.at(0)), 1);
}

QTEST_GUILESS_MAIN(TestSiteOperations)
#include "tst_siteoperations.moc"
