// One line of the fleet (a serial port, or a gateway reached over TCP): its
// meters polled in turn, each cycle (the measurement chain, the energy block,
// now and then the ratios and the identification) published only when
// complete. A meter that fails backs off; a line whose adapter goes away, or
// whose gateway's connection drops, reports its meters down and finds the
// adapter or makes the connection again by itself, a gateway's later and
// later while it stays away.
#pragma once

#include "meter/checkthresholds.h"
#include "meter/meterconfiguration.h"
#include "meter/wiringcheck.h"
#include "meterstate.h"
#include "modbus/linkstatistics.h"
#include "portlocator.h"
#include "registermap/measurementmap.h"

#include <QElapsedTimer>
#include <QObject>
#include <QVector>

#include <optional>

class MeterSession;
class MetricsStore;
class ModbusRtuClient;
class QTimer;

struct LineConfig
{
    QString port;    // also the line's label
    int baud = 9600; // 0 through a gateway
    QVector<int> addresses;
    CheckThresholds checks = {}; // what its meters' wiring is judged by
};

struct PollTiming
{
    int intervalMs = 5000;       // from the start of a meter's cycle to its next
    int timeoutMs = 0;           // 0: the largest answer's wire time plus a margin
    int maxBackoffMs = 60000;    // longest wait before a silent meter is tried again
    int ratioRefreshMs = 600000; // the ratios change rarely; caps a missing identity's retry
    int portCheckMs = 2000; // how often a missing adapter is looked for; a gateway's first retry
};

class FleetLine : public QObject
{
    Q_OBJECT

public:
    FleetLine(const LineConfig &config, const PollTiming &timing, MetricsStore *store,
              PortLister lister = systemPorts, QObject *parent = nullptr);

    // Opens the port and starts polling. A port that cannot be opened now is
    // tried again every portCheckMs; its meters are reported down meanwhile.
    void start();
    ModbusRtuClient *client() const { return link; }
    const LineConfig &config() const { return line; }

signals:
    // One line for the service's journal when something changes: the port
    // opens, cannot be opened (once per reason), goes away or comes back; a
    // meter goes up, or down and why. Never one per cycle.
    void reported(const QString &text);
    // A meter's state as the store has it now, after each cycle and each
    // change of health, for publishers beside the store.
    void published(const MeterState &state);

private:
    enum class Told { Nothing, Up, Down }; // what the journal last heard of a meter
    enum class Step { Measurements, Energy, Ratios, Identity };
    struct Slot
    {
        int address = 0;
        qint64 dueMs = 0;
        int failures = 0;
        bool up = false;
        Told told = Told::Nothing;
        double lastGoodTime = 0;
        double cycleSeconds = 0;
        qint64 ratiosDueMs = 0;  // 0: at the next cycle
        bool identityDue = true; // read at the first cycle and after a meter was down
        // While it is wanted, a failed read is tried again at identityDueMs,
        // the wait doubling from the interval up to the ratios' refresh.
        qint64 identityDueMs = 0;
        qint64 identityRetryMs = 0;
        quint64 energyRejected = 0; // energy values left out so far
        QStringList rejectionsTold; // the energies the journal heard were left out
        MeasurementMap values;
        std::optional<TransformerRatios> ratios;
        std::optional<DeviceIdentity> identity;
        QList<CheckFinding> checks;
    };

    void scheduleNext();
    void startCycle(int index);
    void sendStep();
    void nextStep();
    void completeCycle();
    void failCycle(const QString &reason);
    void skipOptionalStep();
    void leaveOutUnexportableEnergies(Slot &slot);
    void checkPort();
    void checkConnection();
    void backOffRetry();
    void catchUp();
    bool openPort(const QString &name);
    void tellIfBack();
    static QString failureReason(const TransactionOutcome &outcome);
    void publish(const Slot &slot);
    void markDown(Slot &slot);
    void allDown();
    int defaultTimeoutMs() const;

    LineConfig line;
    PollTiming timing;
    MetricsStore *store;
    bool network; // a gateway's line over TCP
    PortLocator locator;
    ModbusRtuClient *link;
    MeterSession *session;
    QTimer *wake;
    QTimer *portCheck;
    QElapsedTimer clock;
    QVector<Slot> meters;

    int current = -1; // the meter whose cycle is on the line
    Step step = Step::Measurements;
    qint64 cycleStartMs = 0;
    MeasurementMap cycleValues;
    std::optional<TransformerRatios> cycleRatios;
    std::optional<DeviceIdentity> cycleIdentity;
    bool reportedAway = false;
    bool toldAway = false; // the journal heard the port went away, not yet that it is back
    QString openFailure;   // the reason last told for the port not opening
    bool opening = false;  // a connection is being made (the event loop runs meanwhile)
    // A gateway's connection is tried again at retryDueMs; the wait doubles
    // from portCheckMs up to maxBackoffMs while it stays away.
    qint64 retryDueMs = 0;
    qint64 retryBackoffMs = 0;
};
