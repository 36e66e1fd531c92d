// The meter engine shared by the window, the command line and the exporter:
// runs the measurement read chain, the polling cycle and the configuration
// read after connecting over one client, keeps what they read and announces
// what came of them.
#pragma once

#include "meterconfiguration.h"
#include "metersample.h"
#include "modbus/linkstatistics.h"
#include "registermap/measurementmap.h"
#include "samplehistory.h"

#include <QObject>
#include <QVector>

class ModbusRtuClient;
class QTimer;

// What continuous polling walks through.
struct PollingPlan
{
    // Polled in turn, from the first. Empty: every cycle polls the session's
    // meter address as it is at that moment.
    QVector<int> addresses;
    // From the end of one cycle to the start of the next; 0 polls back to back.
    int pauseMs = 1000;
    // An error reported by the client ends polling (the window); otherwise the
    // meter that caused it is skipped like a silent one.
    bool stopOnError = true;
    // Each cycle also reads the meter's energy block after the frequency, and
    // its sample carries the nine counters beside the measurements.
    bool withEnergy = false;
};

class MeterSession : public QObject
{
    Q_OBJECT

public:
    enum class PollingStop { Disconnected, AddressRefused };
    Q_ENUM(PollingStop)
    enum class ConfigurationRead { NotPending, Sent, AddressRefused };

    // Takes the client's measurement results and paces polling with a timer of
    // its own.
    explicit MeterSession(ModbusRtuClient *client, QObject *parent = nullptr);
    // For an owner that receives the client's measurement results and the
    // ticks of pollingTimer in slots of its own and hands each on (take...,
    // continuePolling); the session only starts and stops that timer.
    MeterSession(ModbusRtuClient *client, QTimer *pollingTimer, QObject *parent);

    ModbusRtuClient *client() const { return link; }

    // The meter the operator works with: the target of the energy step of a
    // read of everything and of polling without an address list.
    quint16 meterAddress() const { return operatorAddress; }
    void setMeterAddress(quint16 address) { operatorAddress = address; }

    // The merged values of the latest measurement chain (regular block, power
    // factors, frequency) and the latest energy block.
    const MeasurementMap &measurements() const { return merged; }
    const MeasurementMap &energy() const { return energyValues; }
    // The latest chain has merged its last step (the frequency); false from a
    // new chain's regular block until then. Tells a listener of
    // measurementsMerged whether more of this chain is to come.
    bool measurementsComplete() const { return chainComplete; }
    // Address of the measurement chain in flight, or of the last one.
    int chainAddress() const { return chainTarget; }
    bool isReadAllPending() const { return readAllPending; }

    // The meter's configuration as last read: ratios 1, alarm settings 0 and
    // energy control 1 (counting) until a read reports them.
    const TransformerRatios &ratios() const { return lastRatios; }
    const AlarmSettings &alarmSettings() const { return lastAlarm; }
    quint16 energyControl() const { return lastEnergyControl; }

    // One read of a group of the meter's configuration at `address`: false,
    // having sent nothing, when the address is not one the tool sends to or
    // the client refuses the request. What the meter reports is kept (above)
    // and announced (ratiosRead, ...).
    bool readRatios(quint8 address);
    bool readAlarmSettings(quint8 address);
    bool readEnergyControl(quint8 address);

    // Writes a new communication address to the meter at `address`; once the
    // meter confirms it, it is the meter address. False when refused.
    bool writeDeviceAddress(quint8 address, quint16 newAddress);
    // The address of the last address write sent, 0 before any.
    quint16 addressWriteTarget() const { return writeTarget; }

    // Every connection announces that the ratios, the alarm settings and the
    // energy control are to be read once, after the first complete read of
    // everything (automaticReadDue asks for one a moment after connecting).
    bool isConfigurationReadPending() const { return configReadPending; }
    // Sends those three reads to the meter address when they are pending.
    ConfigurationRead readPendingConfiguration();

    // One-shot reads. Each returns false, having sent nothing, when the
    // address is not one the tool sends to or the client refuses the request;
    // the measurement chain also while a polling cycle is on the line.
    // The measurement chain: regular block, then power factors, then frequency.
    bool readMeasurements(quint8 address);
    // The chain, then the energy block of meterAddress().
    bool readAll(quint8 address);
    bool readEnergy(quint8 address);

    // Starts polling; its first cycle goes out at once, or as soon as the line
    // is free. Only one cycle is ever in flight and only its own failures skip
    // an address.
    void startPolling(const PollingPlan &plan);
    void stopPolling();
    bool isPolling() const { return polling; }
    // The next polling step, when the owner's polling timer fired.
    void continuePolling() { pollingStep(); }
    // The samples of the current polling run (or of the last one), newest
    // last; the run's start empties it.
    const SampleHistory &history() const { return samples; }
    // Keeps the sample of a finished cycle and announces it.
    void recordSample(const MeterSample &sample);

    // The client's measurement results, for an owner that receives them.
    void takeRegularData(const MeasurementMap &data);
    void takePowerFactorData(const MeasurementMap &data);
    void takeFrequencyData(const MeasurementMap &data);
    void takeEnergyData(const MeasurementMap &data);
    const PollingPlan &pollingPlan() const { return plan; }
    // The address the next cycle polls, and its 1-based position in the plan.
    int nextPollingAddress() const;
    int nextPollingPosition() const { return position + 1; }
    // Whether a read starting at this register is a step of the measurement
    // chain (regular block, power factors, frequency).
    static bool isMeasurementChainStep(quint16 startAddress);

signals:
    // The chain's merged values changed (after the power factors and after the
    // frequency were merged).
    void measurementsMerged(MeasurementMap values);
    // A one-shot measurement chain ended with its frequency step.
    void measurementsRead();
    // A read of everything moved on to the energy block.
    void energyStepStarted();
    // A read of everything could not send its energy step: the meter address
    // is not one the tool sends to. The chain ends there.
    void energyStepRefused(int address);
    void energyRead(MeasurementMap values);
    // A configuration read answered; the values are kept as well.
    void ratiosRead(TransformerRatios ratios);
    void alarmSettingsRead(AlarmSettings settings);
    void energyControlRead(quint16 value);

    void pollingStepStarted(int address);
    void sampleTaken(MeterSample sample);
    // The meter at address failed its cycle (no answer, a garbled one or, when
    // polling goes on after errors, a refusal) and polling moved on.
    void addressSkipped(int address);
    // Polling ended by itself.
    void pollingStopped(MeterSession::PollingStop reason, int address);
    // A timeout that did not belong to a polling cycle.
    void requestTimedOut(ushort startAddress, uchar deviceAddress);
    // A moment after connecting, with the link up and no polling: time for the
    // automatic read of everything.
    void automaticReadDue();

private:
    void connectClient();
    void onErrorOccurred();
    void onRequestTimedOut(ushort startAddress, uchar deviceAddress);
    void onTransactionFinished(const TransactionOutcome &outcome);
    void onConnectionStatusChanged(bool connected);
    void onLineIdle();
    void onAddressWritten(bool success);

    void pollingStep();
    void readCycleEnergy();
    void completeCycle();
    void skipCycle(int address);
    void advance();
    void armPause();
    void endPolling(PollingStop reason, int address);
    bool isCycleRequest(quint16 startAddress, int address) const;

    ModbusRtuClient *link;
    QTimer *pauseTimer;
    quint16 operatorAddress = 1;
    MeasurementMap merged;
    MeasurementMap energyValues;
    int chainTarget = 1;
    bool chainComplete = false;
    bool readAllPending = false;
    bool configReadPending = false;
    TransformerRatios lastRatios{1, 1};
    AlarmSettings lastAlarm;
    quint16 lastEnergyControl = EnergyStart;
    quint16 writeTarget = 0;
    bool addressWritePending = false;

    // The newest samples, as many as the window shows and exports.
    SampleHistory samples{100};
    bool polling = false;
    PollingPlan plan;
    int position = 0;
    // A polling step found the line busy and goes out when it is free.
    bool stepWaitingForLine = false;
    // The cycle on the line: only its own results become a sample and only
    // its own failures skip an address.
    bool cycleInFlight = false;
    int cycleAddress = 0;
    // The cycle's energy step is on the line.
    bool cycleEnergyPending = false;
};
