#include "interruptwatch.h"

#include <QTimer>

#include <csignal>

namespace {

// The only thing a signal handler may safely do in portable C++.
volatile std::sig_atomic_t interruptRequested = 0;

extern "C" void onInterrupt(int)
{
    interruptRequested = 1;
}

} // namespace

InterruptWatch::InterruptWatch(QObject *parent) : QObject(parent), poll(new QTimer(this))
{
    interruptRequested = 0;
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
    // A tenth of a second is quick enough for a person and costs nothing.
    poll->setInterval(100);
    connect(poll, &QTimer::timeout, this, [this] {
        if (interruptRequested) {
            poll->stop();
            emit interrupted();
        }
    });
    poll->start();
}

InterruptWatch::~InterruptWatch()
{
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
}

bool InterruptWatch::isInterrupted() const
{
    return interruptRequested != 0;
}
