#include "timedapplication.h"
#include "threadcputime.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QThread>

#include <algorithm>

TimedApplication::TimedApplication(int &argc, char **argv) : QApplication(argc, argv) {}

void TimedApplication::resetTiming()
{
    worst = Slowest();
    over16 = 0;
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
    const QMetaObject *receiverMeta = receiver->metaObject();
    const char *className = receiverMeta->className();
    const QString objectName = receiver->objectName();
    const QObject *parent = receiver->parent();
    const QMetaObject *parentMeta = parent ? parent->metaObject() : nullptr;
    const char *parentClass = parentMeta ? parentMeta->className() : nullptr;
    const int type = int(event->type());

    QElapsedTimer wall;
    wall.start();
    const qint64 cpu0 = threadCpuNs();
    ++depth;
    const bool handled = QApplication::notify(receiver, event);
    --depth;
    const double cpuMs = (threadCpuNs() - cpu0) / 1e6;
    // Keyed by class pointers: a text per delivery would cost more than much
    // of the work it measures.
    Share &share = shares[ShareKey(receiverMeta, qMakePair(parentMeta, type))];
    if (share.kind.isEmpty()) {
        // A socket notifier or a timer says little; its owner says what ran.
        share.kind = QString::fromLatin1(className);
        if (parentClass)
            share.kind += QStringLiteral(" in %1").arg(QLatin1String(parentClass));
        share.kind += QStringLiteral(", event type %1").arg(type);
    }
    share.cpuMs += cpuMs;
    ++share.count;
    over16 += cpuMs > 16 ? 1 : 0;
    over20 += cpuMs > 20 ? 1 : 0;
    over50 += cpuMs > 50 ? 1 : 0;
    if (cpuMs > worst.cpuMs) {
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

void TimedApplication::resetSlowest()
{
    worst = Slowest();
    shares.clear();
}

QVector<TimedApplication::Share> TimedApplication::cpuByKind() const
{
    QVector<Share> all;
    for (const Share &share : shares)
        all << share;
    std::sort(all.begin(), all.end(),
              [](const Share &a, const Share &b) { return a.cpuMs > b.cpuMs; });
    return all;
}
