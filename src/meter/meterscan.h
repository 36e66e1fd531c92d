// Finding the meters on a line: every address of a list at every baud rate of
// a list, each probed with a read of its address register and a short wait
// from the probe's wire time, and each meter that answers (even with an
// exception) identified. Runs on the event loop; the command line waits for
// it, the window shows its progress.
#pragma once

#include "meterconfiguration.h"

#include <QList>
#include <QObject>
#include <QVector>

#include <functional>

class ModbusRtuClient;
struct TransactionOutcome;

struct FoundMeter
{
    int address = 0;
    int baud = 0;
    DeviceIdentity identity;
    bool identified = false;
};

class MeterScan : public QObject
{
    Q_OBJECT

public:
    // Opens (or reopens) the line at a baud rate; false with a message when it
    // cannot.
    using LineOpener = std::function<bool(int baud, QString &error)>;

    MeterScan(ModbusRtuClient *client, LineOpener openLine, QObject *parent = nullptr);

    // The wait for a probe's answer at a baud rate: the request's and the
    // answer's wire time at 10 bits a byte, the silence the meter keeps before
    // answering, and 50 ms for the meter to start. Baud 0 is a line through a
    // TCP gateway, whose wire speed is its own business: GatewayProbeTimeoutMs.
    static int probeTimeoutMs(int baud);
    // A gateway serves its one RS-485 line a request at a time and gives up on
    // an absent meter only after its own serial timeout, often half a second
    // to a second; a shorter wait would send the next address while the
    // gateway still waits for the last and miss the meter behind it.
    static constexpr int GatewayProbeTimeoutMs = 1000;

    // Addresses outside 1 to 247 are left out: 0 is the broadcast, which no
    // meter answers, and the rest are not meter addresses.
    // probeMs 0 waits probeTimeoutMs(baud); identifyMs 0 keeps the client's
    // own timeouts for the identification reads.
    void start(const QVector<int> &addresses, const QVector<int> &bauds, int probeMs = 0,
               int identifyMs = 0);
    // Ends after the request on the line; finished() follows.
    void cancel();
    bool isRunning() const { return running; }
    const QList<FoundMeter> &found() const { return meters; }

signals:
    // About to probe address number `index` (1-based) of `count` at baud.
    void progress(int baud, int index, int count, int found);
    void meterFound(FoundMeter meter);
    // The sweep ended: all done, cancelled, or the line could not be opened at
    // a baud rate (error then says why).
    void finished(bool cancelled, QString error);

private:
    void next();
    void onTransactionFinished(const TransactionOutcome &outcome);
    void onAddressRead();
    void onDeviceInfoRead(const QString &model, const QString &software, const QString &hardware,
                          const QString &protocol);
    void probeDone(bool answered);
    void identifyDone(bool identified, const DeviceIdentity &identity = {});
    void end(bool cancelled, const QString &error = {});

    enum class Step { Idle, Probing, Identifying };

    ModbusRtuClient *client;
    LineOpener openLine;
    QVector<int> addresses;
    QVector<int> bauds;
    int probeOverrideMs = 0;
    int identifyTimeoutMs = 0;
    int savedTimeoutMs = 0;
    int baudIndex = 0;
    int addressIndex = 0;
    bool running = false;
    bool cancelRequested = false;
    Step step = Step::Idle;
    QList<FoundMeter> meters;
};
