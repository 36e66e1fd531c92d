// The meter session: the measurement read chain and the polling cycle over one client.
#include "metersession.h"

#include "meteraddress.h"
#include "modbus/modbusrtuclient.h"

#include <QTimer>

namespace {

// Start registers of the three reads of one measurement cycle.
constexpr quint16 RegularBlockStart = 0x0100;
constexpr quint16 PowerFactorBlockStart = 0x0180;
constexpr quint16 FrequencyBlockStart = 0x01B0;
constexpr quint16 EnergyBlockStart = 0x0600;
// From a connection to its automatic read of everything.
constexpr int AutomaticReadDelayMs = 500;

} // namespace

MeterSession::MeterSession(ModbusRtuClient *client, QObject *parent)
    : MeterSession(client, new QTimer, parent)
{
    pauseTimer->setParent(this);
    pauseTimer->setObjectName(QStringLiteral("pollingPauseTimer"));
    connect(pauseTimer, &QTimer::timeout, this, &MeterSession::pollingStep);
    connect(link, &ModbusRtuClient::regularDataParsed, this, &MeterSession::takeRegularData);
    connect(link, &ModbusRtuClient::powerFactorDataParsed, this,
            &MeterSession::takePowerFactorData);
    connect(link, &ModbusRtuClient::frequencyDataParsed, this, &MeterSession::takeFrequencyData);
    connect(link, &ModbusRtuClient::energyDataParsed, this, &MeterSession::takeEnergyData);
}

MeterSession::MeterSession(ModbusRtuClient *client, QTimer *pollingTimer, QObject *parent)
    : QObject(parent), link(client), pauseTimer(pollingTimer)
{
    qRegisterMetaType<MeterSample>();
    qRegisterMetaType<MeasurementMap>("MeasurementMap");
    pauseTimer->setSingleShot(true);
    // A coarse timer may stretch a 100 ms pause by several milliseconds.
    pauseTimer->setTimerType(Qt::PreciseTimer);
    connectClient();
}

void MeterSession::connectClient()
{
    connect(link, &ModbusRtuClient::errorOccurred, this, &MeterSession::onErrorOccurred);
    connect(link, &ModbusRtuClient::requestTimedOut, this, &MeterSession::onRequestTimedOut);
    connect(link, &ModbusRtuClient::transactionFinished, this,
            &MeterSession::onTransactionFinished);
    connect(link, &ModbusRtuClient::connectionStatusChanged, this,
            &MeterSession::onConnectionStatusChanged);
    connect(link, &ModbusRtuClient::lineIdle, this, &MeterSession::onLineIdle);
    connect(link, &ModbusRtuClient::ratioRead, this, [this](ushort current, ushort voltage) {
        lastRatios = {current, voltage};
        emit ratiosRead(lastRatios);
    });
    connect(link, &ModbusRtuClient::alarmSettingsRead, this,
            [this](ushort parameter, ushort upper, ushort lower, ushort delay, ushort zeroAlarm,
                   ushort displayFlash) {
                lastAlarm = {parameter, upper, lower, delay, zeroAlarm, displayFlash};
                emit alarmSettingsRead(lastAlarm);
            });
    connect(link, &ModbusRtuClient::energyControlRead, this, [this](ushort value) {
        lastEnergyControl = value;
        emit energyControlRead(value);
    });
    connect(link, &ModbusRtuClient::addressWritten, this, &MeterSession::onAddressWritten);
}

bool MeterSession::writeDeviceAddress(quint8 address, quint16 newAddress)
{
    if (!link->writeDeviceAddress(address, newAddress))
        return false;
    writeTarget = newAddress;
    addressWritePending = true;
    return true;
}

void MeterSession::onAddressWritten(bool success)
{
    // The meter answers at its new address from now on. A write sent past
    // the session (the command line's) leaves the meter address alone.
    if (!success || !addressWritePending)
        return;
    addressWritePending = false;
    operatorAddress = writeTarget;
}

MeterSession::ConfigurationRead MeterSession::readPendingConfiguration()
{
    if (!configReadPending)
        return ConfigurationRead::NotPending;
    configReadPending = false;
    if (!isAcceptedMeterAddress(operatorAddress))
        return ConfigurationRead::AddressRefused;
    const auto address = static_cast<quint8>(operatorAddress);
    readRatios(address);
    readAlarmSettings(address);
    readEnergyControl(address);
    return ConfigurationRead::Sent;
}

bool MeterSession::readRatios(quint8 address)
{
    return isAcceptedMeterAddress(address) && link->readRatio(address);
}

bool MeterSession::readAlarmSettings(quint8 address)
{
    return isAcceptedMeterAddress(address) && link->readAlarmSettings(address);
}

bool MeterSession::readEnergyControl(quint8 address)
{
    return isAcceptedMeterAddress(address) && link->readEnergyControl(address);
}

bool MeterSession::readMeasurements(quint8 address)
{
    // A second chain would take over the chain address and the merged values
    // of the polling cycle on the line, mixing two meters in one sample.
    if (!isAcceptedMeterAddress(address) || (polling && cycleInFlight))
        return false;
    chainTarget = address;
    return link->readRegularData(address);
}

bool MeterSession::readAll(quint8 address)
{
    readAllPending = false;
    if (!readMeasurements(address))
        return false;
    readAllPending = true;
    return true;
}

bool MeterSession::readEnergy(quint8 address)
{
    return isAcceptedMeterAddress(address) && link->readEnergyData(address);
}

void MeterSession::takeRegularData(const MeasurementMap &data)
{
    // A new chain starts from the regular block alone: values of an earlier
    // power-factor or frequency step must not pass for this cycle's.
    merged = data;
    chainComplete = false;
    if (link->isConnected())
        link->readPowerFactorData(quint8(chainTarget));
}

void MeterSession::takePowerFactorData(const MeasurementMap &data)
{
    for (auto it = data.cbegin(); it != data.cend(); ++it)
        merged.insert(it.key(), it.value());
    emit measurementsMerged(merged);
    if (link->isConnected())
        link->readFrequencyData(quint8(chainTarget));
}

void MeterSession::takeFrequencyData(const MeasurementMap &data)
{
    const QString frequency = QStringLiteral("Frequency");
    merged.insert(frequency, data.value(frequency, 0.0));
    chainComplete = true;
    emit measurementsMerged(merged);
    if (polling) {
        if (plan.withEnergy && cycleInFlight && chainTarget == cycleAddress)
            readCycleEnergy();
        else
            completeCycle();
        return;
    }
    if (readAllPending) {
        readAllPending = false;
        // An address read in the middle of the chain may have reported an
        // address the bus would misread; then nothing more goes out.
        if (!isAcceptedMeterAddress(operatorAddress)) {
            emit energyStepRefused(operatorAddress);
            return;
        }
        link->readEnergyData(quint8(operatorAddress));
        emit energyStepStarted();
        return;
    }
    emit measurementsRead();
}

void MeterSession::takeEnergyData(const MeasurementMap &data)
{
    energyValues = data;
    emit energyRead(energyValues);
    if (!polling || !cycleInFlight || !cycleEnergyPending)
        return;
    cycleEnergyPending = false;
    for (auto it = data.cbegin(); it != data.cend(); ++it)
        merged.insert(it.key(), it.value());
    completeCycle();
}

void MeterSession::readCycleEnergy()
{
    cycleEnergyPending = true;
    if (!link->readEnergyData(quint8(cycleAddress))) {
        cycleEnergyPending = false;
        cycleInFlight = false;
        skipCycle(cycleAddress);
    }
}

void MeterSession::onErrorOccurred()
{
    readAllPending = false;
    if (polling && plan.stopOnError) {
        polling = false;
        pauseTimer->stop();
        stepWaitingForLine = false;
    }
}

void MeterSession::onRequestTimedOut(ushort startAddress, uchar deviceAddress)
{
    if (polling && isCycleRequest(startAddress, deviceAddress)) {
        cycleInFlight = false;
        skipCycle(deviceAddress);
        return;
    }
    // A failed write empties the client's queue, and with it the rest of the
    // cycle queued behind it: that cycle will never end, so the next one goes
    // to the same address after the pause.
    if (polling && cycleInFlight && !link->isBusy()) {
        cycleInFlight = false;
        armPause();
    }
    readAllPending = false;
    emit requestTimedOut(startAddress, deviceAddress);
}

void MeterSession::onTransactionFinished(const TransactionOutcome &outcome)
{
    if (plan.stopOnError || !polling ||
        !isCycleRequest(outcome.startAddress, outcome.deviceAddress))
        return;
    if (outcome.result == TransactionOutcome::Exception ||
        outcome.result == TransactionOutcome::NotSent) {
        cycleInFlight = false;
        skipCycle(outcome.deviceAddress);
    }
}

void MeterSession::onConnectionStatusChanged(bool connected)
{
    if (connected) {
        configReadPending = true;
        QTimer::singleShot(AutomaticReadDelayMs, this, [this] {
            if (link->isConnected() && !polling)
                emit automaticReadDue();
        });
        return;
    }
    polling = false;
    pauseTimer->stop();
    stepWaitingForLine = false;
}

void MeterSession::onLineIdle()
{
    if (!polling)
        return;
    if (cycleInFlight) {
        // The client dropped the rest of the cycle with a failed request's queue.
        cycleInFlight = false;
        armPause();
        return;
    }
    if (stepWaitingForLine)
        pollingStep();
}

void MeterSession::startPolling(const PollingPlan &newPlan)
{
    plan = newPlan;
    position = 0;
    readAllPending = false;
    samples.clear();
    polling = true;
    // A cycle of an earlier run may still be on the line; from now on its
    // results and its timeout belong to nobody.
    cycleInFlight = false;
    cycleEnergyPending = false;
    stepWaitingForLine = false;
    pauseTimer->stop();
    pollingStep();
}

void MeterSession::stopPolling()
{
    polling = false;
    pauseTimer->stop();
    stepWaitingForLine = false;
    // The cycle in flight completes as a plain measurement read.
    cycleInFlight = false;
    cycleEnergyPending = false;
}

int MeterSession::nextPollingAddress() const
{
    return plan.addresses.isEmpty() ? operatorAddress : plan.addresses.at(position);
}

void MeterSession::pollingStep()
{
    if (!polling)
        return;
    if (!link->isConnected()) {
        endPolling(PollingStop::Disconnected, 0);
        return;
    }
    // The chain keeps its address and merged values here, so a cycle may only
    // start on a quiet line: another chain, the configuration reads after
    // connecting or a write may still own it. It goes out the moment the line
    // is free, not a whole pause later.
    if (link->isBusy()) {
        stepWaitingForLine = true;
        return;
    }
    stepWaitingForLine = false;
    const int address = nextPollingAddress();
    // An address read while polling may have changed the meter address.
    if (!isAcceptedMeterAddress(quint32(address))) {
        endPolling(PollingStop::AddressRefused, address);
        return;
    }
    chainTarget = address;
    cycleAddress = address;
    cycleInFlight = true;
    cycleEnergyPending = false;
    emit pollingStepStarted(address);
    if (!link->readRegularData(quint8(address))) {
        cycleInFlight = false;
        armPause();
    }
}

void MeterSession::completeCycle()
{
    // The end of a chain this cycle did not start (a one-shot read that was on
    // the line when polling started, a cycle abandoned by a stop) is no sample.
    if (!cycleInFlight || chainTarget != cycleAddress)
        return;
    cycleInFlight = false;
    // The pause counts from the cycle's last answer: what listeners do with
    // the sample runs inside it instead of lengthening every period.
    armPause();
    const MeterSample sample{QDateTime::currentDateTime(), chainTarget, merged};
    advance();
    recordSample(sample);
}

void MeterSession::recordSample(const MeterSample &sample)
{
    samples.append(sample);
    emit sampleTaken(sample);
}

void MeterSession::skipCycle(int address)
{
    advance();
    armPause();
    emit addressSkipped(address);
}

void MeterSession::advance()
{
    if (!plan.addresses.isEmpty())
        position = (position + 1) % plan.addresses.size();
}

void MeterSession::armPause()
{
    if (polling)
        pauseTimer->start(plan.pauseMs);
}

void MeterSession::endPolling(PollingStop reason, int address)
{
    polling = false;
    pauseTimer->stop();
    stepWaitingForLine = false;
    emit pollingStopped(reason, address);
}

bool MeterSession::isCycleRequest(quint16 startAddress, int address) const
{
    if (!cycleInFlight || address != cycleAddress)
        return false;
    return isMeasurementChainStep(startAddress) ||
           (plan.withEnergy && startAddress == EnergyBlockStart);
}

bool MeterSession::isMeasurementChainStep(quint16 startAddress)
{
    return startAddress == RegularBlockStart || startAddress == PowerFactorBlockStart ||
           startAddress == FrequencyBlockStart;
}
