// Surveying a site's line, one meter and one read at a time.
#include "sitesurvey.h"

#include "checkthresholds.h"
#include "meterstep.h"
#include "texts/languagestate.h"

#include <QTimer>

namespace {

// Identity first: a meter that does not answer it costs one timeout, not six.
const MeterStep::Kind configurationReads[] = {MeterStep::ReadIdentity, MeterStep::ReadRatios,
                                              MeterStep::ReadAlarm, MeterStep::ReadEnergyControl};
const MeterStep::Kind measurementReads[] = {MeterStep::ReadMeasurements, MeterStep::ReadEnergy};

// The configuration reads always come first; the measurement reads are added only when asked for.
QList<int> surveyReads(bool withMeasurements)
{
    QList<int> reads(std::begin(configurationReads), std::end(configurationReads));
    if (withMeasurements)
        reads.append(QList<int>(std::begin(measurementReads), std::end(measurementReads)));
    return reads;
}

// The wiring check as the site asks for it: the meter's own load range, or
// the check's default.
void judgeWiring(MeterSurvey &survey)
{
    // Both the measurements and the ratios are needed. Without either, wiringJudged stays false
    // and no findings are made.
    if (!survey.measurements || !survey.held.ratios)
        return;
    CheckThresholds thresholds;
    QString unused;
    const QString &range = survey.meter.settings.loadPowerFactors;
    // The range was already checked when the file was read, so its problem text is ignored here.
    // An empty range leaves the check's defaults in place.
    if (!range.isEmpty())
        setLoadPowerFactors(thresholds, range, unused);
    survey.loadPowerFactors = loadPowerFactorsText(thresholds);
    survey.findings = checkWiring(*survey.measurements, *survey.held.ratios, thresholds);
    survey.wiringJudged = true;
}

} // namespace

bool MeterSurvey::differs() const
{
    for (const SettingComparison &comparison : comparisons)
        if (comparison.state == SettingComparison::Differs)
            return true;
    return false;
}

// Keeps the highest severity among the findings; a meter with no findings gives Ok.
CheckSeverity MeterSurvey::wiringVerdict() const
{
    CheckSeverity worst = CheckSeverity::Ok;
    for (const CheckFinding &finding : findings)
        worst = std::max(worst, finding.severity);
    return worst;
}

MeterSurvey unsurveyedMeter(const SiteLine &line, const SiteMeter &meter, const QString &why)
{
    MeterSurvey survey;
    survey.line = line.port;
    survey.meter = meter;
    survey.error = why;
    return survey;
}

SiteSurvey::SiteSurvey(MeterSession *session, QObject *parent)
    : QObject(parent), step(new MeterStep(session, this))
{
    connect(step, &MeterStep::ended, this, &SiteSurvey::onStepEnded);
}

// A start while a survey is running is ignored. Each meter first gets an entry with no error, so
// the results line up one-to-one with line.meters.
void SiteSurvey::start(const SiteLine &line)
{
    if (running)
        return;
    siteLine = line;
    reads = surveyReads(withMeasurements);
    surveys.clear();
    for (const SiteMeter &meter : line.meters)
        surveys << unsurveyedMeter(line, meter, QString());
    meterIndex = 0;
    cancelRequested = false;
    running = true;
    // From the event loop, so that a caller connects to the signals first.
    QTimer::singleShot(0, this, &SiteSurvey::nextMeter);
}

void SiteSurvey::cancel()
{
    if (running)
        cancelRequested = true;
}

void SiteSurvey::nextMeter()
{
    // When cancelled, every meter not yet reached gets the cancelled message. On a normal end,
    // meterIndex equals the size and the loop does nothing.
    if (cancelRequested || meterIndex >= surveys.size()) {
        for (int i = meterIndex; i < surveys.size(); ++i)
            surveys[i].error = translateText("已取消");
        running = false;
        emit finished(cancelRequested);
        return;
    }
    step->forget();
    stepIndex = 0;
    clock.start();
    // The position is counted from 1 for display.
    emit meterStarted(meterIndex + 1, surveys.size(), surveys.at(meterIndex).meter.address);
    nextStep();
}

void SiteSurvey::nextStep()
{
    // A cancel is seen between reads; the reads done so far are kept by finishMeter.
    if (stepIndex >= reads.size() || cancelRequested)
        return finishMeter();
    step->start(MeterStep::Kind(reads.at(stepIndex)), quint8(surveys.at(meterIndex).meter.address));
}

void SiteSurvey::onStepEnded(bool ok, const TransactionOutcome &failure)
{
    MeterSurvey &survey = surveys[meterIndex];
    // The step is counted before the outcome is judged, and only the meter's first failure is kept
    // as its error.
    ++stepIndex;
    if (ok)
        return nextStep();
    if (!survey.failure) {
        survey.failure = failure;
        survey.error = transactionFailureText(failure);
    }
    // A refusal concerns one group; a meter that stopped answering (or a line
    // that took no frame) would cost a timeout for every read still to come.
    if (failure.result != TransactionOutcome::Exception)
        stepIndex = reads.size();
    nextStep();
}

void SiteSurvey::finishMeter()
{
    MeterSurvey &survey = surveys[meterIndex];
    survey.held = step->held();
    survey.measurements = step->measurements();
    survey.energy = step->energy();
    survey.statistics = step->statistics().forAddress(survey.meter.address);
    survey.time = QDateTime::currentDateTime();
    survey.elapsedMs = clock.elapsed();
    // Any answer or exception reply shows the meter is present. A failed meter is then Incomplete
    // rather than Silent.
    const bool answeredAny = survey.statistics.answers + survey.statistics.exceptionCount() > 0;
    if (survey.failure)
        survey.state = answeredAny ? MeterSurvey::Incomplete : MeterSurvey::Silent;
    else if (stepIndex < reads.size()) {
        survey.state = MeterSurvey::Incomplete;
        survey.error = translateText("已取消");
    } else
        survey.state = MeterSurvey::Answered;
    // Comparisons are made even after partial reads; a group not read shows as NotRead.
    survey.comparisons = compareWithSite(survey.meter, survey.held);
    judgeWiring(survey);
    ++meterIndex;
    emit meterSurveyed(survey);
    // Queued, so the next meter starts from the event loop after every handler of meterSurveyed
    // has returned.
    QTimer::singleShot(0, this, &SiteSurvey::nextMeter);
}
