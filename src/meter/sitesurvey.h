// The survey of a site's line: every meter the site names on it read in
// turn (its identity, ratios, alarm, energy control, measurements and energy
// counters), compared with what the site wants of it and its wiring judged.
// Runs on the event loop over one session's line without ever waiting, so a
// window can show its progress and cancel it; what it gives per meter is
// what every face renders (a check's table, a report's page).
#pragma once

#include "modbus/linkstatistics.h"
#include "registermap/measurementmap.h"
#include "site.h"
#include "sitecomparison.h"
#include "wiringcheck.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QObject>

#include <optional>

class MeterSession;
class MeterStep;

struct MeterSurvey
{
    enum State {
        NotSurveyed, // not reached: the survey was cancelled, or the line not opened
        Answered,    // every read answered
        Incomplete,  // some reads failed (see failure); the rest are kept
        Silent       // nothing answered
    };

    QString line; // the line's port as the site names it
    SiteMeter meter;
    State state = NotSurveyed;
    // The first read that failed, and why in words (also why a meter was not
    // surveyed at all).
    std::optional<TransactionOutcome> failure;
    QString error;

    HeldSettings held;
    QList<SettingComparison> comparisons;
    std::optional<MeasurementMap> measurements;
    std::optional<MeasurementMap> energy;
    // The wiring check of the measurements, judged with the ratios the meter
    // holds and the load range the site gives it; only when both were read.
    bool wiringJudged = false;
    QList<CheckFinding> findings;
    QString loadPowerFactors; // the range judged against, as --load-pf takes it

    // What became of the meter's own transactions, and when its reads ended.
    AddressStatistics statistics;
    QDateTime time;
    qint64 elapsedMs = 0;

    // A setting or identity field read and found otherwise than wanted.
    bool differs() const;
    // Read in full and every wanted setting held.
    bool matches() const { return state == Answered && allMatch(comparisons); }
    // The weakest finding the wiring check had to make: Ok when not judged.
    CheckSeverity wiringVerdict() const;
};

// A meter of a line that was not surveyed, and why.
MeterSurvey unsurveyedMeter(const SiteLine &line, const SiteMeter &meter, const QString &why);

class SiteSurvey : public QObject
{
    Q_OBJECT

public:
    explicit SiteSurvey(MeterSession *session, QObject *parent = nullptr);

    // Without the measurements the survey reads each meter's identity and
    // configuration only (what a capture needs), and judges no wiring.
    void setReadsMeasurements(bool reads) { withMeasurements = reads; }

    // Surveys the meters of the line in the site's order, on the session's
    // line as it is open and with polling stopped (the survey's reads are the
    // only traffic). Signals go out from the event loop. Ignored while a
    // survey runs.
    void start(const SiteLine &line);
    // Ends after the read on the line; the meters not reached stay
    // NotSurveyed, and finished(true) follows.
    void cancel();
    bool isRunning() const { return running; }
    // One per meter of the line, in its order.
    const QList<MeterSurvey> &results() const { return surveys; }

signals:
    // About to read meter number `index` (1-based) of `count`.
    void meterStarted(int index, int count, int address);
    void meterSurveyed(const MeterSurvey &survey);
    void finished(bool cancelled);

private:
    void nextMeter();
    void nextStep();
    void onStepEnded(bool ok, const TransactionOutcome &failure);
    void finishMeter();

    MeterStep *step;
    bool withMeasurements = true;
    bool running = false;
    bool cancelRequested = false;
    SiteLine siteLine;
    QList<int> reads; // MeterStep::Kind, in order
    QList<MeterSurvey> surveys;
    int meterIndex = 0;
    int stepIndex = 0;
    QElapsedTimer clock;
};
