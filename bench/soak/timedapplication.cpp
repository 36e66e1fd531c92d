#include "timedapplication.h"
#include "threadcputime.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QThread>

TimedApplication::TimedApplication(int &argc, char **argv) : QApplication(argc, argv) {}

void TimedApplication::resetTiming()
{
    worst = Slowest();
    over20 = 0;
    over50 = 0;
}

bool TimedApplication::notify(QObject *receiver, QEvent *event)
{
    if (QThread::currentThread() != thread())
        return QApplication::notify(receiver, event);
    // Only the outermost delivery counts: a nested one (a modal box's loop,
    // a sent event) is part of the work of the one around it.
    if (depth > 0) {
        ++depth;
        const bool handled = QApplication::notify(receiver, event);
        --depth;
        return handled;
    }
    // Taken before delivery: a deferred delete destroys its receiver.
    const char *className = receiver->metaObject()->className();
    const QString objectName = receiver->objectName();
    const QObject *parent = receiver->parent();
    const char *parentClass = parent ? parent->metaObject()->className() : nullptr;
    const int type = int(event->type());

    QElapsedTimer wall;
    wall.start();
    const qint64 cpu0 = threadCpuNs();
    ++depth;
    const bool handled = QApplication::notify(receiver, event);
    --depth;
    const double cpuMs = (threadCpuNs() - cpu0) / 1e6;
    over20 += cpuMs > 20 ? 1 : 0;
    over50 += cpuMs > 50 ? 1 : 0;
    if (cpuMs > worst.cpuMs) {
        // A socket notifier or a timer says little; its owner says what ran.
        QString what = QString::fromLatin1(className);
        if (!objectName.isEmpty())
            what += QLatin1Char(' ') + objectName;
        if (parentClass)
            what += QStringLiteral(" in %1").arg(QLatin1String(parentClass));
        worst = {cpuMs, wall.nsecsElapsed() / 1e6,
                 what + QStringLiteral(", event type %1").arg(type)};
    }
    return handled;
}
