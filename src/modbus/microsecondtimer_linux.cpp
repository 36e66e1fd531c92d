// Linux: a timerfd, woken through the event loop like any socket.
#include "microsecondtimer.h"

#include <QSocketNotifier>

#include <sys/timerfd.h>
#include <unistd.h>

#include <cstdint>

struct MicrosecondTimer::Platform
{
    int fd = -1;
    QSocketNotifier *notifier = nullptr;
};

MicrosecondTimer::MicrosecondTimer(QObject *parent) : QObject(parent), platform(new Platform)
{
    platform->fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    platform->notifier = new QSocketNotifier(platform->fd, QSocketNotifier::Read, this);
    connect(platform->notifier, &QSocketNotifier::activated, this, [this] {
        std::uint64_t expirations = 0;
        // Nothing to read: the expiry was taken off by a restart or a stop.
        if (::read(platform->fd, &expirations, sizeof expirations) > 0)
            fire();
    });
}

MicrosecondTimer::~MicrosecondTimer()
{
    delete platform->notifier;
    if (platform->fd >= 0)
        ::close(platform->fd);
    delete platform;
}

namespace {

// Takes an expiry the event loop has not seen yet off the timer, so that it
// cannot end the wait started next.
void drain(int fd)
{
    std::uint64_t expirations = 0;
    const ssize_t n = ::read(fd, &expirations, sizeof expirations);
    Q_UNUSED(n)
}

} // namespace

void MicrosecondTimer::start(qint64 us)
{
    drain(platform->fd);
    itimerspec setting{};
    // A zero it_value would disarm the timer: the shortest wait is 1 ns.
    const qint64 ns = qMax<qint64>(1, us * 1000);
    setting.it_value.tv_sec = time_t(ns / 1000000000);
    setting.it_value.tv_nsec = long(ns % 1000000000);
    timerfd_settime(platform->fd, 0, &setting, nullptr);
    active = true;
}

void MicrosecondTimer::stop()
{
    // Not armed and nothing left to take off: a stop on every transaction
    // would otherwise cost two system calls each time.
    if (!active)
        return;
    itimerspec setting{};
    timerfd_settime(platform->fd, 0, &setting, nullptr);
    drain(platform->fd);
    active = false;
}

void MicrosecondTimer::fire()
{
    if (!active)
        return;
    active = false;
    emit timeout();
}
