// A single-shot timer to the microsecond where the platform allows it, for
// the client's waits that are shorter than a millisecond or must not be
// longer than they need: the silence between two frames, the rest of an
// answer on the wire. Qt's timers count whole milliseconds, which stretches
// the 1750 us silence above 19200 baud to 2 ms on every request; where the
// system has a finer timer it is used instead.
#pragma once

#include <QObject>

class MicrosecondTimer : public QObject
{
    Q_OBJECT

public:
    explicit MicrosecondTimer(QObject *parent = nullptr);
    ~MicrosecondTimer() override;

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
