// The application object of the soak run: times each event the GUI thread
// handles, to name the work behind a late timer.
#pragma once

#include <QApplication>
#include <QHash>
#include <QPair>
#include <QString>
#include <QVector>

class TimedApplication : public QApplication
{
public:
    TimedApplication(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;

    struct Slowest
    {
        double cpuMs = 0;  // thread CPU time of the delivery
        double wallMs = 0; // its wall time
        QString what;      // receiver class, object name, parent class, event type
    };
    // The outermost delivery that used the most CPU time since reset().
    Slowest slowest() const { return worst; }
    qint64 deliveriesOver16Ms() const { return over16; }
    qint64 deliveriesOver20Ms() const { return over20; }
    qint64 deliveriesOver50Ms() const { return over50; }
    void resetTiming();
    // Forgets the slowest delivery and the CPU per kind; the counts go on.
    void resetSlowest();

    // CPU time of the outermost deliveries since resetSlowest(), per kind of
    // work (receiver class and event type), the largest first.
    struct Share
    {
        QString kind;
        double cpuMs = 0;
        qint64 count = 0;
    };
    QVector<Share> cpuByKind() const;

private:
    int depth = 0;
    Slowest worst;
    qint64 over16 = 0;
    qint64 over20 = 0;
    qint64 over50 = 0;
    using ShareKey = QPair<const QMetaObject *, QPair<const QMetaObject *, int>>;
    QHash<ShareKey, Share> shares;
};
