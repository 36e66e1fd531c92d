/*
 * Sweeps a line for meters one request at a time: every accepted address at one baud rate, then
 * the next rate. The client's signals drive each step. next sends a probe, probeDone moves on or
 * sends an identification read, and identifyDone records the meter. The step field says which
 * request is on the line, so signals from another step, or after end, are ignored. Every advance
 * goes back to next through a zero-delay timer.
 */
#include "meterscan.h"

#include "modbus/modbusrtuclient.h"

#include <QTimer>

#include <cmath>

namespace {

// The probe is a read of the address register: an 8-byte request and a
// 7-byte answer.
constexpr int ProbeBytes = 8 + 7;
// What a meter may take to start answering, on top of the wire time.
constexpr int ProbeMarginMs = 50;

} // namespace

MeterScan::MeterScan(ModbusRtuClient *modbusClient, LineOpener opener, QObject *parent)
    : QObject(parent), client(modbusClient), openLine(std::move(opener))
{
    connect(client, &ModbusRtuClient::transactionFinished, this, &MeterScan::onTransactionFinished);
    connect(client, &ModbusRtuClient::addressRead, this, &MeterScan::onAddressRead);
    connect(client, &ModbusRtuClient::deviceInfoRead, this, &MeterScan::onDeviceInfoRead);
}

int MeterScan::probeTimeoutMs(int baud)
{
    if (baud <= 0)
        return GatewayProbeTimeoutMs;
    // Ten bits a byte over both frames: at 9600 baud, 15 * 10 * 1000 / 9600 = 15.625 ms, rounded
    // up together with the silence before the 50 ms margin.
    const double wireMs = ProbeBytes * 10 * 1000.0 / baud;
    const double silenceMs = ModbusRtuClient::interFrameSilenceUs(baud) / 1000.0;
    return int(std::ceil(wireMs + silenceMs)) + ProbeMarginMs;
}

void MeterScan::start(const QVector<int> &addressList, const QVector<int> &baudList, int probeMs,
                      int identifyMs)
{
    // An empty result ends the sweep on its first step, not cancelled and without an error.
    addresses.clear();
    for (const int address : addressList)
        if (address >= 1 && address <= 247)
            addresses << address;
    bauds = baudList;
    probeOverrideMs = probeMs;
    identifyTimeoutMs = identifyMs;
    // end restores this, undoing the probe and identification waits set during the sweep.
    savedTimeoutMs = client->responseTimeout();
    baudIndex = 0;
    addressIndex = 0;
    meters.clear();
    cancelRequested = false;
    running = true;
    step = Step::Idle;
    // From the event loop, so that a caller connects to the signals first.
    QTimer::singleShot(0, this, &MeterScan::next);
}

void MeterScan::cancel()
{
    if (!running)
        return;
    cancelRequested = true;
    if (step == Step::Idle)
        QTimer::singleShot(0, this, &MeterScan::next);
}

void MeterScan::next()
{
    // A queued call finds a step on the line or the sweep ended and does nothing, so cancel and a
    // finished step may both schedule it.
    if (!running || step != Step::Idle)
        return;
    if (cancelRequested)
        return end(true);
    if (addressIndex >= addresses.size()) {
        addressIndex = 0;
        ++baudIndex;
    }
    if (baudIndex >= bauds.size() || addresses.isEmpty())
        return end(false);
    const int baud = bauds.at(baudIndex);
    // The line is opened once per baud rate, at its first address; a failure ends the whole sweep
    // with the opener's message.
    if (addressIndex == 0) {
        QString error;
        if (!openLine(baud, error))
            return end(false, error);
    }
    const int address = addresses.at(addressIndex);
    emit progress(baud, addressIndex + 1, addresses.size(), meters.size());
    client->setResponseTimeout(probeOverrideMs > 0 ? probeOverrideMs : probeTimeoutMs(baud));
    step = Step::Probing;
    // A probe the client will not send counts as no meter there.
    if (!client->readDeviceAddress(quint8(address)))
        probeDone(false);
}

void MeterScan::onTransactionFinished(const TransactionOutcome &outcome)
{
    if (!running)
        return;
    // Answered results are left to the address and device-info signals; a failed identification
    // still records the meter, unidentified.
    if (step == Step::Probing && outcome.result != TransactionOutcome::Answered)
        // Anything that answers, even with an exception, is a meter there.
        probeDone(outcome.result == TransactionOutcome::Exception);
    else if (step == Step::Identifying && outcome.result != TransactionOutcome::Answered)
        identifyDone(false);
}

void MeterScan::onAddressRead()
{
    if (running && step == Step::Probing)
        probeDone(true);
}

void MeterScan::onDeviceInfoRead(const QString &model, const QString &software,
                                 const QString &hardware, const QString &protocol)
{
    if (running && step == Step::Identifying)
        identifyDone(true, {model, software, hardware, protocol});
}

void MeterScan::probeDone(bool answered)
{
    if (!answered) {
        step = Step::Idle;
        ++addressIndex;
        QTimer::singleShot(0, this, &MeterScan::next);
        return;
    }
    client->setResponseTimeout(identifyTimeoutMs);
    step = Step::Identifying;
    if (!client->readDeviceInfo(quint8(addresses.at(addressIndex))))
        identifyDone(false);
}

void MeterScan::identifyDone(bool identified, const DeviceIdentity &identity)
{
    FoundMeter meter;
    meter.address = addresses.at(addressIndex);
    meter.baud = bauds.at(baudIndex);
    meter.identity = identity;
    meter.identified = identified;
    meters << meter;
    step = Step::Idle;
    ++addressIndex;
    emit meterFound(meter);
    QTimer::singleShot(0, this, &MeterScan::next);
}

void MeterScan::end(bool cancelled, const QString &error)
{
    running = false;
    step = Step::Idle;
    // Runs on every ending, so later users of the client get their own wait back.
    client->setResponseTimeout(savedTimeoutMs);
    emit finished(cancelled, error);
}
