#include "rundeadline.h"

#include <QTimer>

#include <cmath>

RunDeadline::RunDeadline(QObject *parent) : QObject(parent), timer(new QTimer(this))
{
    timer->setSingleShot(true);
    // A coarse timer may fire 5 % late, an hour's step three minutes late.
    timer->setTimerType(Qt::PreciseTimer);
    connect(timer, &QTimer::timeout, this, &RunDeadline::check);
}

void RunDeadline::start(double seconds)
{
    deadline = QDeadlineTimer(toMilliseconds(seconds), Qt::PreciseTimer);
    // Never at once: a listener may start its event loop after this call.
    timer->start(nextWaitMs(deadline.remainingTime()));
}

int RunDeadline::nextWaitMs(qint64 remainingMs)
{
    return int(qBound<qint64>(0, remainingMs, MaximumStepMs));
}

qint64 RunDeadline::toMilliseconds(double seconds)
{
    return qint64(std::llround(seconds * 1000.0));
}

void RunDeadline::check()
{
    if (deadline.hasExpired()) {
        emit expired();
        return;
    }
    timer->start(nextWaitMs(deadline.remainingTime()));
}
