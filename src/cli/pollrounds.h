// Polls a list of meters in rounds that start a fixed period apart, so that
// each meter is logged once per period however many share the line. A round
// that takes longer than the period is an overrun: the next starts at once.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QVector>

class MeterSession;
class QTimer;

class PollRounds : public QObject
{
    Q_OBJECT

public:
    // periodMs 0: rounds back to back.
    // withEnergy: every cycle also reads the meter's energy block.
    PollRounds(MeterSession *session, const QVector<int> &addresses, int periodMs,
               bool withEnergy = false, QObject *parent = nullptr);

    void start();
    void stop();
    qint64 overruns() const { return overrunCount; }

private:
    void startRound();
    void onCycleEnded();

    MeterSession *session;
    QVector<int> addresses;
    int periodMs;
    bool withEnergy;
    QTimer *nextRound;
    QElapsedTimer roundClock;
    qint64 overrunCount = 0;
    bool running = false;
};
