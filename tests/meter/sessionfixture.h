// The line the session tests run on (three static simulated meters, one client, one
// session) and a recorder of everything the session announces.
#pragma once

#include "meter/metersession.h"
#include "metersim.h"
#include "modbus/modbusrtuclient.h"
#include "staticprofile.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <QTimer>

// Long enough for a loaded machine, short enough that an absent meter costs little.
constexpr int ShortTimeoutMs = 300;

struct Line
{
    Line() : sim({"--static", "--address", "1,2,3"}), session(&client) {}
    bool open()
    {
        if (!sim.start() || !client.openPort(sim.portPath(), 115200))
            return false;
        client.setResponseTimeout(ShortTimeoutMs);
        return true;
    }
    MeterSim sim;
    ModbusRtuClient client;
    MeterSession session;
};

// Everything the session announces, in order, as short texts.
class Recorder : public QObject
{
public:
    explicit Recorder(MeterSession &session)
    {
        connect(&session, &MeterSession::measurementsMerged, this, [this](const MeasurementMap &m) {
            events << QStringLiteral("merged %1").arg(m.size());
            merges << m;
        });
        connect(&session, &MeterSession::measurementsRead, this, [this] { events << "read"; });
        connect(&session, &MeterSession::energyStepStarted, this,
                [this] { events << "energy step"; });
        connect(&session, &MeterSession::energyStepRefused, this,
                [this](int a) { events << QStringLiteral("energy refused %1").arg(a); });
        connect(&session, &MeterSession::energyRead, this, [this](const MeasurementMap &m) {
            events << "energy";
            energies << m;
        });
        connect(&session, &MeterSession::pollingStepStarted, this,
                [this](int a) { events << QStringLiteral("step %1").arg(a); });
        connect(&session, &MeterSession::sampleTaken, this, [this](const MeterSample &s) {
            events << QStringLiteral("sample %1").arg(s.address);
            samples << s;
        });
        connect(&session, &MeterSession::addressSkipped, this,
                [this](int a) { events << QStringLiteral("skipped %1").arg(a); });
        connect(&session, &MeterSession::pollingStopped, this,
                [this](MeterSession::PollingStop reason, int a) {
                    events << QStringLiteral("stopped %1 %2")
                                  .arg(reason == MeterSession::PollingStop::Disconnected
                                           ? "disconnected"
                                           : "refused")
                                  .arg(a);
                });
        connect(&session, &MeterSession::requestTimedOut, this, [this](ushort start, uchar a) {
            events << QStringLiteral("timeout %1:%2").arg(a).arg(start, 4, 16, QLatin1Char('0'));
        });
    }
    // Every event but the merges, which each read chain announces twice.
    QStringList outcomes() const
    {
        QStringList kept;
        for (const QString &e : events)
            if (!e.startsWith(QLatin1String("merged")))
                kept << e;
        return kept;
    }

    QStringList events;
    QList<MeasurementMap> merges;
    QList<MeasurementMap> energies;
    QList<MeterSample> samples;
};

// What a static meter at the address serves: its cycle's values or its energy counters.
inline MeasurementMap staticValues(int address, bool energy)
{
    MeasurementMap values;
    for (const StaticQuantity &q : staticQuantities(address))
        if ((q.reg >= 0x0600) == energy)
            values.insert(QString::fromLatin1(q.key), q.value());
    return values;
}

// Keys missing, extra or different between two maps; empty when they are equal.
inline QString differences(const MeasurementMap &actual, const MeasurementMap &expected)
{
    QStringList found;
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        if (!actual.contains(it.key()) || actual.value(it.key()) != it.value())
            found << QStringLiteral("%1: %2 instead of %3")
                         .arg(it.key())
                         .arg(actual.contains(it.key()) ? QString::number(actual.value(it.key()))
                                                        : QStringLiteral("nothing"))
                         .arg(it.value());
    for (auto it = actual.cbegin(); it != actual.cend(); ++it)
        if (!expected.contains(it.key()))
            found << QStringLiteral("%1 not expected").arg(it.key());
    return found.join(QLatin1String("; "));
}

// A read request as "address:start" (start in hex).
inline QString readName(const QByteArray &frame)
{
    if (frame.size() < 4 || quint8(frame.at(1)) != 0x03)
        return QStringLiteral("other");
    const int start = quint8(frame.at(2)) << 8 | quint8(frame.at(3));
    return QStringLiteral("%1:%2").arg(quint8(frame.at(0))).arg(start, 4, 16, QLatin1Char('0'));
}

// The reads that reached the meters, in order.
inline QStringList readsSeen(const MeterSim &sim)
{
    QStringList reads;
    for (const QByteArray &frame : sim.receivedFrames())
        reads << readName(frame);
    return reads;
}

inline QStringList cycleReads(int address)
{
    return {QStringLiteral("%1:0100").arg(address), QStringLiteral("%1:0180").arg(address),
            QStringLiteral("%1:01b0").arg(address)};
}

inline QTimer *pauseTimerOf(MeterSession &session)
{
    return session.findChild<QTimer *>(QStringLiteral("pollingPauseTimer"));
}
