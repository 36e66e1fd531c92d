#include "pollrounds.h"

#include "meter/metersession.h"

#include <QTimer>

PollRounds::PollRounds(MeterSession *session, const QVector<int> &addresses, int periodMs,
                       bool withEnergy, QObject *parent)
    : QObject(parent), session(session), addresses(addresses), periodMs(periodMs),
      withEnergy(withEnergy), nextRound(new QTimer(this))
{
    nextRound->setSingleShot(true);
    // A coarse timer may start a 1 s round 50 ms late, every round.
    nextRound->setTimerType(Qt::PreciseTimer);
    connect(nextRound, &QTimer::timeout, this, &PollRounds::startRound);
    connect(session, &MeterSession::sampleTaken, this, &PollRounds::onCycleEnded);
    connect(session, &MeterSession::addressSkipped, this, &PollRounds::onCycleEnded);
}

void PollRounds::start()
{
    running = true;
    startRound();
}

void PollRounds::stop()
{
    running = false;
    nextRound->stop();
    session->stopPolling();
}

void PollRounds::startRound()
{
    if (!running)
        return;
    roundClock.start();
    // Within a round the meters follow each other with no pause: the period
    // belongs to the round, not to the gap between two meters.
    session->startPolling({addresses, 0, false, withEnergy});
}

void PollRounds::onCycleEnded()
{
    // The session has moved on: back at the first address, the round is over.
    if (!running || session->nextPollingPosition() != 1)
        return;
    session->stopPolling();
    const qint64 elapsedMs = roundClock.elapsed();
    if (periodMs > 0 && elapsedMs > periodMs)
        ++overrunCount;
    // Through the event loop even when due at once: the cycle's own signal is
    // still being delivered.
    nextRound->start(int(qMax<qint64>(0, periodMs - elapsedMs)));
}
