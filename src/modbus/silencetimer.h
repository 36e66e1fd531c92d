// A single-shot timer for the silence between two frames, to the
// microsecond where the platform allows it. Qt's timers count whole
// milliseconds, which stretches the 1750 us silence above 19200 baud to 2 ms
// on every request; where the system has a finer timer it is used instead.
#pragma once

#include <QObject>

class SilenceTimer : public QObject
{
    Q_OBJECT

public:
    explicit SilenceTimer(QObject *parent = nullptr);
    ~SilenceTimer() override;

    // (Re)starts the timer to fire once after `us` microseconds.
    void start(qint64 us);
    void stop();
    bool isActive() const { return active; }

signals:
    void timeout();

private:
    void fire();

    struct Platform;
    Platform *platform;
    bool active = false;
};
