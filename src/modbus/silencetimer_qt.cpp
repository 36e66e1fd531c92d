// Elsewhere: Qt's precise timer, rounded up to whole milliseconds so that the
// silence is never cut short.
#include "silencetimer.h"

#include <QTimer>

struct SilenceTimer::Platform
{
    QTimer *timer = nullptr;
};

SilenceTimer::SilenceTimer(QObject *parent) : QObject(parent), platform(new Platform)
{
    platform->timer = new QTimer(this);
    platform->timer->setSingleShot(true);
    platform->timer->setTimerType(Qt::PreciseTimer);
    connect(platform->timer, &QTimer::timeout, this, &SilenceTimer::fire);
}

SilenceTimer::~SilenceTimer()
{
    delete platform;
}

void SilenceTimer::start(qint64 us)
{
    platform->timer->start(int((us + 999) / 1000));
    active = true;
}

void SilenceTimer::stop()
{
    platform->timer->stop();
    active = false;
}

void SilenceTimer::fire()
{
    if (!active)
        return;
    active = false;
    emit timeout();
}
