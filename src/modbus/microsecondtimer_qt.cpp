// Elsewhere: Qt's precise timer, rounded up to whole milliseconds so that the
// silence is never cut short.
#include "microsecondtimer.h"

#include <QTimer>

struct MicrosecondTimer::Platform
{
    QTimer *timer = nullptr;
};

MicrosecondTimer::MicrosecondTimer(QObject *parent) : QObject(parent), platform(new Platform)
{
    platform->timer = new QTimer(this);
    platform->timer->setSingleShot(true);
    platform->timer->setTimerType(Qt::PreciseTimer);
    connect(platform->timer, &QTimer::timeout, this, &MicrosecondTimer::fire);
}

MicrosecondTimer::~MicrosecondTimer()
{
    delete platform;
}

void MicrosecondTimer::start(qint64 us)
{
    platform->timer->start(int((us + 999) / 1000));
    active = true;
}

void MicrosecondTimer::stop()
{
    platform->timer->stop();
    active = false;
}

void MicrosecondTimer::fire()
{
    if (!active)
        return;
    active = false;
    emit timeout();
}
