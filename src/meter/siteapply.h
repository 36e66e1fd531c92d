// Bringing a site's line to what the site wants: each meter the site names
// is read for the groups it wants, and each group that differs is written
// and read back, every write journalled as it is read back. A meter whose
// write fails or reads back otherwise stops there; the others go on. Only
// the meters of the site are ever written. Runs on the event loop over one
// session's line, so a window can show its progress and cancel it.
#pragma once

#include "modbus/linkstatistics.h"
#include "site.h"
#include "sitecomparison.h"
#include "sitejournal.h"

#include <QList>
#include <QObject>

#include <optional>

class MeterSession;
class MeterStep;
class QTimer;

struct MeterApply
{
    enum State {
        NotReached,  // cancelled before it, or its line not opened
        NotWritten,  // a read failed, or it reports another identity: nothing written
        AlreadyHeld, // holds every wanted setting: nothing to write
        Planned,     // a plan only: `plan` is what would be written
        Applied,     // every write of the plan made and read back as written
        Stopped      // a write failed or was not confirmed: the rest skipped
    };

    QString line; // the line's port as the site names it
    SiteMeter meter;
    State state = NotReached;
    // The read or the write that failed; unset when the write went through
    // and its read-back failed or showed other values (`unconfirmed`).
    std::optional<TransactionOutcome> failure;
    bool unconfirmed = false;
    QString error;

    // Before any write.
    HeldSettings held;
    QList<SettingComparison> comparisons;
    QList<PlannedWrite> plan;
    // How many writes of the plan were made and read back as written.
    int written = 0;
    // The journal rows of this meter's writes.
    QList<JournalEntry> journal;
    AddressStatistics statistics;
};

// A meter of a line that was not reached, and why.
MeterApply unreachedMeter(const SiteLine &line, const SiteMeter &meter, const QString &why);

class SiteApply : public QObject
{
    Q_OBJECT

public:
    enum class Mode { PlanOnly, Write };

    explicit SiteApply(MeterSession *session, QObject *parent = nullptr);

    // Where every write's rows go, appended as soon as it is read back.
    // Without one nothing is written (a plan is still made).
    void setJournal(const QString &path) { journalPath = path; }

    // Walks the meters of the line in the site's order, on the session's line
    // as it is open, with polling stopped. Signals go out from the event
    // loop. Ignored while a run is going on.
    void start(const SiteLine &line, Mode mode);
    // Ends after the read or write on the line (a meter is never left between
    // a write and its read-back); finished(true, ...) follows.
    void cancel();
    bool isRunning() const { return running; }
    // One per meter of the line, in its order.
    const QList<MeterApply> &results() const { return meters; }

signals:
    // About to read meter number `index` (1-based) of `count`.
    void meterStarted(int index, int count, int address);
    void meterApplied(const MeterApply &result);
    // error: the journal could not be written, which ends the run at once.
    void finished(bool cancelled, const QString &error);

private:
    enum class Phase { Reading, Writing, ReadingBack };

    void nextMeter();
    void nextRead();
    void planWrites();
    void nextWrite();
    void readBack();
    void onStepEnded(bool ok, const TransactionOutcome &failure);
    void onWriteEnded(bool ok, const TransactionOutcome &failure);
    void onReadBackEnded(bool ok, const TransactionOutcome &failure);
    // Journals the current write with the read-back's values (none when it
    // failed) and says whether the meter now holds what was written.
    bool journalWrite(const QString &result, const QString &error);
    void finishMeter(MeterApply::State state);
    void end(bool cancelled, const QString &error = {});

    MeterStep *step;
    QTimer *settleTimer;
    QString journalPath;
    Mode mode = Mode::PlanOnly;
    bool running = false;
    bool cancelRequested = false;
    QString journalError;
    SiteLine siteLine;
    QList<MeterApply> meters;
    int meterIndex = 0;
    Phase phase = Phase::Reading;
    QList<int> reads; // MeterStep::Kind of the reads the current meter needs
    int readIndex = 0;
    int writeIndex = 0;
};
