#include "fleetline.h"

#include "exportedenergy.h"
#include "meter/metersession.h"
#include "metricsstore.h"
#include "modbus/linkaddress.h"
#include "modbus/modbusrtuclient.h"
#include "terminal/portlocation.h"

#include <QDateTime>
#include <QTimer>

namespace {

// The largest answer (124 registers) and its request, at 10 bits a byte.
constexpr int LargestExchangeBytes = 8 + 253;
constexpr int TimeoutMarginMs = 300;
// Through a gateway the wire's speed is not ours to know: room for the
// largest answer at 9600 baud, the network and the gateway's own turn.
constexpr int GatewayTimeoutMs = 1500;

} // namespace

FleetLine::FleetLine(const LineConfig &config, const PollTiming &pollTiming, MetricsStore *metrics,
                     PortLister lister, QObject *parent)
    : QObject(parent), line(config), timing(pollTiming), store(metrics),
      network(isNetworkLinkText(config.port)), locator(config.port, std::move(lister)),
      link(new ModbusRtuClient(this)), session(new MeterSession(link, this)),
      wake(new QTimer(this)), portCheck(new QTimer(this))
{
    clock.start();
    for (int address : line.addresses) {
        Slot slot;
        slot.address = address;
        meters.append(slot);
    }
    link->setResponseTimeout(timing.timeoutMs > 0 ? timing.timeoutMs : defaultTimeoutMs());
    wake->setSingleShot(true);
    connect(wake, &QTimer::timeout, this, &FleetLine::scheduleNext);
    portCheck->setInterval(timing.portCheckMs);
    connect(portCheck, &QTimer::timeout, this, &FleetLine::checkPort);

    connect(session, &MeterSession::measurementsRead, this, [this] {
        if (current >= 0 && step == Step::Measurements) {
            cycleValues = session->measurements();
            nextStep();
        }
    });
    connect(session, &MeterSession::energyRead, this, [this](const MeasurementMap &energy) {
        if (current < 0 || step != Step::Energy)
            return;
        for (auto it = energy.cbegin(); it != energy.cend(); ++it)
            cycleValues.insert(it.key(), it.value());
        nextStep();
    });
    connect(session, &MeterSession::ratiosRead, this, [this](const TransformerRatios &ratios) {
        if (current >= 0 && step == Step::Ratios) {
            cycleRatios = ratios;
            nextStep();
        }
    });
    connect(link, &ModbusRtuClient::deviceInfoRead, this,
            [this](const QString &model, const QString &software, const QString &hardware,
                   const QString &protocol) {
                if (current >= 0 && step == Step::Identity) {
                    cycleIdentity = DeviceIdentity{model, software, hardware, protocol};
                    completeCycle();
                }
            });
    connect(link, &ModbusRtuClient::transactionFinished, this,
            [this](const TransactionOutcome &outcome) {
                if (current < 0 || outcome.result == TransactionOutcome::Answered ||
                    outcome.deviceAddress != meters.at(current).address)
                    return;
                // Without measurements the meter is down. A meter that refuses
                // its energy block (one without counters, or set to hide them)
                // still measures: it is published without its energies and
                // asked again next cycle, each refusal counted. Ratios and
                // identification it cannot give are only left out.
                if (step == Step::Measurements ||
                    (step == Step::Energy && outcome.result != TransactionOutcome::Exception))
                    failCycle(failureReason(outcome));
                else if (step == Step::Energy)
                    nextStep();
                else
                    skipOptionalStep();
            });
}

int FleetLine::defaultTimeoutMs() const
{
    if (network)
        return GatewayTimeoutMs;
    return LargestExchangeBytes * 10 * 1000 / qMax(1, line.baud) + TimeoutMarginMs;
}

void FleetLine::start()
{
    for (const Slot &slot : qAsConst(meters))
        publish(slot);
    portCheck->start();
    if (openPort(line.port))
        locator.rememberIdentity();
    scheduleNext();
}

void FleetLine::scheduleNext()
{
    if (current >= 0 || meters.isEmpty())
        return;
    if (!link->isConnected()) {
        allDown();
        return; // the port check opens it and comes back here
    }
    // A port that went away is looked for, and a gateway's connection that
    // dropped is made again, by the port check at its own pace, not by
    // requests that could only time out.
    if (reportedAway && !link->isPortPresent())
        return;
    int next = 0;
    for (int i = 1; i < meters.size(); ++i)
        if (meters.at(i).dueMs < meters.at(next).dueMs)
            next = i;
    const qint64 waitMs = meters.at(next).dueMs - clock.elapsed();
    if (waitMs > 0) {
        wake->start(int(qMin<qint64>(waitMs, INT_MAX)));
        return;
    }
    startCycle(next);
}

void FleetLine::startCycle(int index)
{
    current = index;
    step = Step::Measurements;
    cycleStartMs = clock.elapsed();
    cycleValues.clear();
    cycleRatios.reset();
    cycleIdentity.reset();
    sendStep();
}

void FleetLine::sendStep()
{
    const auto address = quint8(meters.at(current).address);
    bool sent = false;
    switch (step) {
    case Step::Measurements:
        sent = session->readMeasurements(address);
        break;
    case Step::Energy:
        sent = session->readEnergy(address);
        break;
    case Step::Ratios:
        sent = session->readRatios(address);
        break;
    case Step::Identity:
        sent = link->readDeviceInfo(address);
        break;
    }
    if (!sent)
        failCycle(QStringLiteral("the request could not be sent"));
}

void FleetLine::nextStep()
{
    const Slot &slot = meters.at(current);
    if (step == Step::Measurements) {
        step = Step::Energy;
    } else if (step == Step::Energy && clock.elapsed() >= slot.ratiosDueMs) {
        step = Step::Ratios;
    } else if (step != Step::Identity && slot.identityDue &&
               clock.elapsed() >= slot.identityDueMs) {
        step = Step::Identity;
    } else {
        completeCycle();
        return;
    }
    sendStep();
}

void FleetLine::skipOptionalStep()
{
    // Tried again only when its turn comes round, not on every cycle: the
    // ratios at their refresh, the identification soon (one failed read is
    // most often a glitch), then later and later while it stays missing.
    Slot &slot = meters[current];
    if (step == Step::Ratios) {
        slot.ratiosDueMs = clock.elapsed() + timing.ratioRefreshMs;
    } else {
        slot.identityRetryMs = slot.identityRetryMs == 0
                                   ? qMin(timing.intervalMs, timing.ratioRefreshMs)
                                   : qMin<qint64>(slot.identityRetryMs * 2, timing.ratioRefreshMs);
        slot.identityDueMs = clock.elapsed() + slot.identityRetryMs;
    }
    nextStep();
}

void FleetLine::completeCycle()
{
    Slot &slot = meters[current];
    const qint64 now = clock.elapsed();
    if (!slot.up) {
        // Back (or there for the first time): what was known before is not
        // known to be this meter's any more.
        slot.ratios.reset();
        slot.identity.reset();
    }
    tellIfBack();
    if (slot.told != Told::Up)
        emit reported(QStringLiteral("%1 address %2: up").arg(line.port).arg(slot.address));
    slot.told = Told::Up;
    slot.up = true;
    slot.failures = 0;
    leaveOutUnexportableEnergies(slot);
    slot.values = cycleValues;
    if (cycleRatios) {
        slot.ratios = cycleRatios;
        slot.ratiosDueMs = now + timing.ratioRefreshMs;
    }
    if (cycleIdentity) {
        slot.identity = cycleIdentity;
        slot.identityDue = false;
        slot.identityRetryMs = 0;
    }
    // Judged on this cycle with the ratios the meter holds; without them the
    // thresholds on secondary values would be guesses.
    slot.checks =
        slot.ratios ? checkWiring(cycleValues, *slot.ratios, line.checks) : QList<CheckFinding>();
    slot.lastGoodTime = QDateTime::currentMSecsSinceEpoch() / 1000.0;
    slot.cycleSeconds = (now - cycleStartMs) / 1000.0;
    slot.dueMs = cycleStartMs + timing.intervalMs;
    publish(slot);
    current = -1;
    scheduleNext();
}

void FleetLine::leaveOutUnexportableEnergies(Slot &slot)
{
    // Out of every output alike, counted each cycle, told once while it lasts.
    QStringList rejectedIds;
    for (const RejectedEnergy &rejected : takeOutUnexportableEnergies(cycleValues)) {
        ++slot.energyRejected;
        const QString id = QLatin1String(rejected.quantity->id);
        rejectedIds << id;
        if (!slot.rejectionsTold.contains(id))
            emit reported(QStringLiteral("%1 address %2: %3")
                              .arg(line.port)
                              .arg(slot.address)
                              .arg(rejectionText(rejected)));
    }
    slot.rejectionsTold = rejectedIds;
}

void FleetLine::failCycle(const QString &reason)
{
    Slot &slot = meters[current];
    if (slot.told != Told::Down)
        emit reported(QStringLiteral("%1 address %2: down (%3)")
                          .arg(line.port)
                          .arg(slot.address)
                          .arg(reason));
    slot.told = Told::Down;
    markDown(slot);
    ++slot.failures;
    // A silent meter is tried again later and later, so that it costs the
    // line little while the others keep their pace; never sooner than a
    // meter that answers is, whatever the cap on the back-off.
    const qint64 base = qMax(timing.intervalMs, 1000);
    const qint64 backoff = base << qMin(slot.failures - 1, 16);
    slot.dueMs = clock.elapsed() +
                 qMax<qint64>(timing.intervalMs, qMin<qint64>(backoff, timing.maxBackoffMs));
    publish(slot);
    current = -1;
    scheduleNext();
}

void FleetLine::checkPort()
{
    if (opening)
        return; // a connection being made lets the event loop run
    if (!link->isConnected()) {
        if (network && clock.elapsed() < retryDueMs)
            return;
        const QString found = network ? QString() : locator.locate(line.port);
        if (openPort(found.isEmpty() ? line.port : found)) {
            if (!network)
                locator.rememberIdentity();
            for (Slot &slot : meters)
                slot.dueMs = 0;
            scheduleNext();
        } else if (network) {
            backOffRetry();
        }
        return;
    }
    if (link->isPortPresent()) {
        const bool wasAway = reportedAway;
        reportedAway = false;
        retryBackoffMs = 0;
        tellIfBack();
        if (network && wasAway)
            catchUp();
        return;
    }
    if (network) {
        checkConnection();
        return;
    }
    // The adapter is gone: every meter is down now, not when its turn comes.
    if (!reportedAway) {
        reportedAway = true;
        if (!toldAway)
            emit reported(
                QStringLiteral("%1: the port went away; its meters are down").arg(line.port));
        toldAway = true;
        allDown();
    }
    const QString found = locator.locate(link->portName());
    if (found.isEmpty())
        return;
    if (found != link->portName()) {
        link->movePort(found);
        emit reported(QStringLiteral("%1: the adapter is now %2").arg(line.port, found));
    }
    // It is back: nobody waits out a back-off for it.
    reportedAway = false;
    catchUp();
}

void FleetLine::catchUp()
{
    for (Slot &slot : meters)
        slot.dueMs = 0;
    if (current < 0) {
        wake->stop();
        scheduleNext();
    }
}

void FleetLine::checkConnection()
{
    // The connection to the gateway dropped: every meter is down now, and it
    // is made again later and later while the gateway stays away.
    if (!reportedAway) {
        reportedAway = true;
        if (!toldAway)
            emit reported(
                QStringLiteral("%1: the connection went away; its meters are down").arg(line.port));
        toldAway = true;
        allDown();
        retryDueMs = 0;
    }
    if (clock.elapsed() < retryDueMs)
        return;
    link->reconnect();
    backOffRetry();
}

void FleetLine::backOffRetry()
{
    retryBackoffMs = retryBackoffMs == 0 ? timing.portCheckMs
                                         : qMin<qint64>(retryBackoffMs * 2, timing.maxBackoffMs);
    retryDueMs = clock.elapsed() + retryBackoffMs;
}

void FleetLine::tellIfBack()
{
    // Told once the port is open again, not when its node reappears: a node
    // that is there but cannot be opened yet is not back.
    if (!toldAway || !link->isPortPresent())
        return;
    toldAway = false;
    emit reported(network ? QStringLiteral("%1: the connection is back").arg(line.port)
                          : QStringLiteral("%1: the port is back").arg(line.port));
}

bool FleetLine::openPort(const QString &name)
{
    QString reason;
    const QMetaObject::Connection watch =
        connect(link, &ModbusRtuClient::errorOccurred, this,
                [&reason](const QString &error) { reason = error; });
    opening = true;
    const bool opened = link->openPort(serialPortLocation(name), line.baud);
    opening = false;
    disconnect(watch);
    // Tried again and again: a reason is told once, and again only when it
    // changes.
    if (opened) {
        emit reported(network
                          ? QStringLiteral("%1: connected").arg(name)
                          : QStringLiteral("%1: port open at %2 baud").arg(name).arg(line.baud));
        openFailure.clear();
    } else if (reason != openFailure) {
        emit reported(QStringLiteral("%1: %2").arg(name, reason));
        openFailure = reason;
    }
    return opened;
}

QString FleetLine::failureReason(const TransactionOutcome &outcome)
{
    switch (outcome.result) {
    case TransactionOutcome::TimedOut:
        return QStringLiteral("no answer in time");
    case TransactionOutcome::Garbled:
        return QStringLiteral("garbled answer");
    case TransactionOutcome::Exception:
        return QStringLiteral("exception 0x%1")
            .arg(QString::number(outcome.exceptionCode, 16).toUpper().rightJustified(2, '0'));
    case TransactionOutcome::NotSent:
        return QStringLiteral("the port did not take the request");
    case TransactionOutcome::Answered:
        break;
    }
    return QString();
}

void FleetLine::markDown(Slot &slot)
{
    slot.up = false;
    slot.values.clear();
    // When it answers again it may be another meter, or the same one set up
    // anew: its ratios and identification are read again.
    slot.ratiosDueMs = 0;
    slot.identityDue = true;
    slot.identityDueMs = 0;
    slot.identityRetryMs = 0;
}

void FleetLine::allDown()
{
    for (Slot &slot : meters) {
        if (!slot.up)
            continue;
        // The port's own line told why.
        slot.told = Told::Down;
        markDown(slot);
        publish(slot);
    }
}

void FleetLine::publish(const Slot &slot)
{
    MeterState state;
    state.line = line.port;
    state.address = slot.address;
    state.up = slot.up;
    state.lastGoodTime = slot.lastGoodTime;
    state.cycleSeconds = slot.cycleSeconds;
    if (slot.up) {
        state.values = slot.values;
        state.ratios = slot.ratios;
        state.identity = slot.identity;
        state.checks = slot.checks;
    }
    state.requests = link->statistics().forAddress(slot.address);
    state.energyRejected = slot.energyRejected;
    store->publish(state);
    emit published(state);
}
