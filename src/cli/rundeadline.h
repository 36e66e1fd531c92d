// The end of a run given as --duration, which may be a year away: a monotonic
// deadline, checked by a timer re-armed in steps a QTimer can hold.
#pragma once

#include <QDeadlineTimer>
#include <QObject>

class QTimer;

class RunDeadline : public QObject
{
    Q_OBJECT

public:
    // The longest single wait: QTimer counts in int milliseconds, which end
    // at 24.8 days, so a longer run is waited for in steps of this.
    static constexpr int MaximumStepMs = 3600 * 1000;

    explicit RunDeadline(QObject *parent = nullptr);

    // Counts from now; expired() follows from the event loop once the
    // seconds have passed.
    void start(double seconds);
    qint64 remainingMs() const { return deadline.remainingTime(); }

    // How long to wait before looking at the deadline again.
    static int nextWaitMs(qint64 remainingMs);
    // Seconds as given on the command line to whole milliseconds, without
    // narrowing: a year is 31,536,000,000 ms.
    static qint64 toMilliseconds(double seconds);

signals:
    void expired();

private:
    void check();

    QDeadlineTimer deadline;
    QTimer *timer;
};
