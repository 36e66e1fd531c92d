// One read or write of a group of a meter's registers over a session's line,
// run on the event loop: sent, then ended by its own answer or by the failure
// of any of its transactions. The site operations walk each meter through a
// list of these, so neither they nor their callers ever wait.
#pragma once

#include "meterconfiguration.h"
#include "modbus/linkstatistics.h"
#include "registermap/measurementmap.h"
#include "sitecomparison.h"

#include <QObject>

#include <optional>

class MeterSession;

// Why a transaction failed, as one line naming the address and the register,
// in the display language.
QString transactionFailureText(const TransactionOutcome &outcome);
// Whether a failure says the meter did not answer at all (as opposed to
// answering with a refusal).
bool isSilence(const TransactionOutcome &outcome);

class MeterStep : public QObject
{
    Q_OBJECT

public:
    enum Kind {
        ReadIdentity,
        ReadRatios,
        ReadAlarm,
        ReadEnergyControl,
        ReadMeasurements, // the chain: regular block, power factors, frequency
        ReadEnergy,
        WriteRatios,
        WriteAlarm,
        WriteEnergyControl
    };

    // The session's client is the line; the step reads the configuration
    // through the session, which keeps what it read.
    explicit MeterStep(MeterSession *session, QObject *parent = nullptr);

    // Sends the step to the meter at `address`; ended() follows from the
    // event loop in every case, also when nothing could be sent. A write step
    // writes the group of `write`. False, doing nothing, while a step runs.
    bool start(Kind kind, quint8 address, const PlannedWrite &write = {});
    bool isRunning() const { return running || ending; }

    // What the read steps returned since the last forget(): the meter's
    // groups as held, its measurement chain and its energy block; and what
    // became of every transaction of the steps since then, per address.
    const HeldSettings &held() const { return groups; }
    const std::optional<MeasurementMap> &measurements() const { return chain; }
    const std::optional<MeasurementMap> &energy() const { return energyBlock; }
    const LinkStatistics &statistics() const { return outcomes; }
    void forget();

signals:
    // ok: every transaction answered (a write: confirmed); otherwise `failure`
    // is the transaction that failed.
    void ended(bool ok, const TransactionOutcome &failure);

private:
    bool send(const PlannedWrite &write);
    void end(bool ok, const TransactionOutcome &failure = {});
    void succeed(Kind kind);
    void onTransactionFinished(const TransactionOutcome &outcome);
    void onLineIdle();
    // A failure of the step itself, for the transaction it would have sent.
    TransactionOutcome stepFailure(TransactionOutcome::Result result) const;

    MeterSession *session;
    bool running = false;
    // Ended, with ended() still to go out.
    bool ending = false;
    Kind current = ReadIdentity;
    quint8 target = 0;
    HeldSettings groups;
    std::optional<MeasurementMap> chain;
    std::optional<MeasurementMap> energyBlock;
    LinkStatistics outcomes;
};
