// Applying a site to its line, one meter and one read or write at a time.
#include "siteapply.h"

#include "meterstep.h"
#include "texts/languagestate.h"

#include <QDateTime>
#include <QTimer>

namespace {

// EnergyControl, and any value outside the enum, maps to the energy-control write.
MeterStep::Kind writeOf(PlannedWrite::Group group)
{
    switch (group) {
    case PlannedWrite::Ratios:
        return MeterStep::WriteRatios;
    case PlannedWrite::Alarm:
        return MeterStep::WriteAlarm;
    case PlannedWrite::EnergyControl:
        break;
    }
    return MeterStep::WriteEnergyControl;
}

// Maps to the read that brings back the same group, so a write can be read back.
MeterStep::Kind readOf(PlannedWrite::Group group)
{
    switch (group) {
    case PlannedWrite::Ratios:
        return MeterStep::ReadRatios;
    case PlannedWrite::Alarm:
        return MeterStep::ReadAlarm;
    case PlannedWrite::EnergyControl:
        break;
    }
    return MeterStep::ReadEnergyControl;
}

// The reads a meter needs before its plan: the groups it wants, and its
// identity first when the site names one (a meter that reports another is
// not the one the site describes, and is not written).
QList<int> readsFor(const SiteMeter &meter)
{
    const WantedSettings &wanted = meter.settings;
    QList<int> reads;
    if (!meter.identity.model.isEmpty() || !meter.identity.software.isEmpty())
        reads << MeterStep::ReadIdentity;
    if (wanted.currentRatio || wanted.voltageRatio)
        reads << MeterStep::ReadRatios;
    if (!wanted.alarm.isEmpty())
        reads << MeterStep::ReadAlarm;
    if (wanted.energyControl)
        reads << MeterStep::ReadEnergyControl;
    return reads;
}

// True only when the group was read back and equals what was written; a group that was never read
// counts as not held.
bool holdsWritten(const PlannedWrite &write, const HeldSettings &held)
{
    switch (write.group) {
    case PlannedWrite::Ratios:
        return held.ratios && *held.ratios == write.ratios;
    case PlannedWrite::Alarm:
        return held.alarm && *held.alarm == write.alarm;
    case PlannedWrite::EnergyControl:
        return held.energyControl && *held.energyControl == write.energyControl;
    }
    return false;
}

// Lists each differing identity setting with the value the meter reported. An empty result means
// the identity matched or was not asked for, and planWrites then goes on.
QString identityMismatchText(const QList<SettingComparison> &comparisons)
{
    QStringList parts;
    for (const SettingComparison &c : comparisons)
        if (c.key.startsWith(QLatin1String("identity.")) && c.state == SettingComparison::Differs)
            parts << QStringLiteral("%1 = %2").arg(c.key, settingValueText(c.held));
    if (parts.isEmpty())
        return {};
    return translateText("仪表报告的身份与站点文件不符（%1），未写入")
        .arg(parts.join(QLatin1String(", ")));
}

} // namespace

// Fills only the line, the meter and the error, so the state stays NotReached.
MeterApply unreachedMeter(const SiteLine &line, const SiteMeter &meter, const QString &why)
{
    MeterApply result;
    result.line = line.port;
    result.meter = meter;
    result.error = why;
    return result;
}

// The single-shot settle timer leads to readBack(), which delays the read-back of an
// energy-control write by ControlSettleMs.
SiteApply::SiteApply(MeterSession *session, QObject *parent)
    : QObject(parent), step(new MeterStep(session, this)), settleTimer(new QTimer(this))
{
    settleTimer->setSingleShot(true);
    settleTimer->setInterval(ControlSettleMs);
    connect(settleTimer, &QTimer::timeout, this, &SiteApply::readBack);
    connect(step, &MeterStep::ended, this, &SiteApply::onStepEnded);
}

// Seeds one NotReached result per meter, so results() covers every meter even if the run stops
// early. The first meter is deferred to the event loop, so start() returns before any signal.
void SiteApply::start(const SiteLine &line, Mode runMode)
{
    if (running)
        return;
    siteLine = line;
    mode = runMode;
    meters.clear();
    for (const SiteMeter &meter : line.meters)
        meters << unreachedMeter(line, meter, QString());
    meterIndex = 0;
    cancelRequested = false;
    running = true;
    QTimer::singleShot(0, this, &SiteApply::nextMeter);
}

void SiteApply::cancel()
{
    if (running)
        cancelRequested = true;
}

void SiteApply::nextMeter()
{
    // Both running out of meters and a cancel end the run; `cancelled` is true only for the
    // cancel.
    if (cancelRequested || meterIndex >= meters.size())
        return end(cancelRequested);
    // Dropping the previous meter's data keeps held() and the copied statistics to this meter
    // alone.
    step->forget();
    phase = Phase::Reading;
    reads = readsFor(meters.at(meterIndex).meter);
    readIndex = 0;
    writeIndex = 0;
    emit meterStarted(meterIndex + 1, meters.size(), meters.at(meterIndex).meter.address);
    nextRead();
}

void SiteApply::nextRead()
{
    if (readIndex >= reads.size())
        return planWrites();
    // A cancel between reads leaves this meter NotReached with nothing written.
    if (cancelRequested) {
        meters[meterIndex].error = translateText("已取消");
        return finishMeter(MeterApply::NotReached);
    }
    step->start(MeterStep::Kind(reads.at(readIndex)), quint8(meters.at(meterIndex).meter.address));
}

void SiteApply::planWrites()
{
    MeterApply &result = meters[meterIndex];
    result.held = step->held();
    // Identity is checked before planning, so a mismatch ends the meter as NotWritten with no
    // plan. Without a journal path, even Write mode stops at Planned.
    result.comparisons = compareWithSite(result.meter, result.held);
    result.error = identityMismatchText(result.comparisons);
    if (!result.error.isEmpty())
        return finishMeter(MeterApply::NotWritten);
    result.plan = planSiteWrites(result.meter, result.held);
    if (result.plan.isEmpty())
        return finishMeter(MeterApply::AlreadyHeld);
    if (mode == Mode::PlanOnly || journalPath.isEmpty())
        return finishMeter(MeterApply::Planned);
    phase = Phase::Writing;
    nextWrite();
}

void SiteApply::nextWrite()
{
    MeterApply &result = meters[meterIndex];
    if (writeIndex >= result.plan.size())
        return finishMeter(MeterApply::Applied);
    // A cancel never splits a write from its read-back, only two writes.
    if (cancelRequested) {
        result.error = translateText("已取消");
        return finishMeter(MeterApply::Stopped);
    }
    // Set again because the previous read-back left the phase at ReadingBack.
    phase = Phase::Writing;
    const PlannedWrite &write = result.plan.at(writeIndex);
    step->start(writeOf(write.group), quint8(result.meter.address), write);
}

void SiteApply::readBack()
{
    const MeterApply &result = meters.at(meterIndex);
    phase = Phase::ReadingBack;
    step->start(readOf(result.plan.at(writeIndex).group), quint8(result.meter.address));
}

// The phase tells which step just ended. A failed read ends the meter as NotWritten, carrying the
// failing transaction and its text.
void SiteApply::onStepEnded(bool ok, const TransactionOutcome &failure)
{
    switch (phase) {
    case Phase::Reading:
        if (ok) {
            ++readIndex;
            return nextRead();
        }
        meters[meterIndex].failure = failure;
        meters[meterIndex].error = transactionFailureText(failure);
        return finishMeter(MeterApply::NotWritten);
    case Phase::Writing:
        return onWriteEnded(ok, failure);
    case Phase::ReadingBack:
        return onReadBackEnded(ok, failure);
    }
}

// A failed write is journalled as failed and stops the meter. A confirmed write is read back at
// once, except for energy control, which waits for the settle timer first.
void SiteApply::onWriteEnded(bool ok, const TransactionOutcome &failure)
{
    MeterApply &result = meters[meterIndex];
    if (!ok) {
        result.failure = failure;
        result.error = transactionFailureText(failure);
        journalWrite(QStringLiteral("failed"), result.error);
        return finishMeter(MeterApply::Stopped);
    }
    // The meter takes an energy-control command a moment after confirming it.
    if (result.plan.at(writeIndex).group == PlannedWrite::EnergyControl)
        settleTimer->start();
    else
        readBack();
}

// After a failed read-back, the write is journalled as unconfirmed. After a good read-back, the
// journal is written first: a journal failure stops the meter and, through finishMeter, the run.
// Otherwise a differing value stops the meter, and a match moves on to the next write.
void SiteApply::onReadBackEnded(bool ok, const TransactionOutcome &failure)
{
    MeterApply &result = meters[meterIndex];
    if (!ok) {
        result.unconfirmed = true;
        result.error =
            translateText("写入已确认，但回读失败：%1").arg(transactionFailureText(failure));
        journalWrite(QStringLiteral("unconfirmed"), result.error);
        return finishMeter(MeterApply::Stopped);
    }
    const bool holds = journalWrite(QString(), QString());
    if (!journalError.isEmpty())
        return finishMeter(MeterApply::Stopped);
    if (!holds) {
        result.unconfirmed = true;
        result.error = translateText("回读与写入不符");
        return finishMeter(MeterApply::Stopped);
    }
    ++result.written;
    ++writeIndex;
    nextWrite();
}

// An empty `result` means the read-back succeeded: each change then takes its read-back value and
// "ok" or "differs" from comparing the site with the groups just held. Otherwise the rows carry
// the given result and error, with no read-back value.
bool SiteApply::journalWrite(const QString &result, const QString &error)
{
    MeterApply &meter = meters[meterIndex];
    const PlannedWrite &write = meter.plan.at(writeIndex);
    const bool readBackDone = result.isEmpty();
    const QList<SettingComparison> after =
        readBackDone ? compareWithSite(meter.meter, step->held()) : QList<SettingComparison>();
    QList<JournalEntry> entries;
    for (const SettingComparison &change : write.changes) {
        JournalEntry entry;
        // Each row gets its own time stamp.
        entry.time = QDateTime::currentDateTime();
        entry.line = meter.line;
        entry.address = meter.meter.address;
        entry.setting = change.key;
        entry.before = change.held;
        entry.after = change.wanted;
        entry.result = result;
        entry.error = error;
        for (const SettingComparison &now : after) {
            if (now.key != change.key)
                continue;
            const bool holds = now.state == SettingComparison::Matches;
            entry.readBack = now.held;
            entry.result = holds ? QStringLiteral("ok") : QStringLiteral("differs");
            if (!holds)
                entry.error = translateText("回读与写入不符");
        }
        entries << entry;
    }
    meter.journal << entries;
    // The rows stay on the meter even when the append fails; the meter's error then shows
    // journalError.
    if (!appendToJournal(journalPath, entries, journalError))
        meter.error = journalError;
    // Always false for a journal made without a read-back, whatever the append did.
    return readBackDone && holdsWritten(write, step->held());
}

// The index moves on before meterApplied goes out, so a journal error ends the run marking only
// the meters after this one. Otherwise the next meter starts from the event loop.
void SiteApply::finishMeter(MeterApply::State state)
{
    MeterApply &result = meters[meterIndex];
    result.state = state;
    result.statistics = step->statistics().forAddress(result.meter.address);
    ++meterIndex;
    emit meterApplied(result);
    if (!journalError.isEmpty())
        return end(false, journalError);
    QTimer::singleShot(0, this, &SiteApply::nextMeter);
}

// Marks every meter from meterIndex on with the error, or with the cancelled text when there is
// none. When the run completes, meterIndex equals the count and no meter is marked.
void SiteApply::end(bool cancelled, const QString &error)
{
    for (int i = meterIndex; i < meters.size(); ++i)
        meters[i].error = error.isEmpty() ? translateText("已取消") : error;
    running = false;
    emit finished(cancelled, error);
}
