// One step of a site operation on one meter.
#include "meterstep.h"

#include "metersession.h"
#include "modbus/modbusrtuclient.h"
#include "texts/languagestate.h"

namespace {

// The first register of each step's group: what a failure that never reached
// the line is reported against.
quint16 firstRegister(MeterStep::Kind kind)
{
    // Reads and writes of the same group share one start register, so a failure that was never
    // sent is reported at the same register either way.
    switch (kind) {
    case MeterStep::ReadIdentity:
        return 0x0900;
    case MeterStep::ReadRatios:
    case MeterStep::WriteRatios:
        return 0x0923;
    case MeterStep::ReadAlarm:
    case MeterStep::WriteAlarm:
        return 0x0A20;
    case MeterStep::ReadEnergyControl:
    case MeterStep::WriteEnergyControl:
        return 0x0934;
    case MeterStep::ReadMeasurements:
        return 0x0100;
    case MeterStep::ReadEnergy:
        return 0x0600;
    }
    // Reached only for a value outside the enum, which then reports register 0.
    return 0;
}

// Upper-case hexadecimal, left-padded with zeros to `digits`; for example 10 with 2 digits gives
// "0A" and 0x923 with 4 gives "0923". A longer value is kept whole, not cut.
QString hex(int value, int digits)
{
    return QString::number(value, 16).toUpper().rightJustified(digits, QLatin1Char('0'));
}

} // namespace

// The message follows the result. An exception text carries the exception code as two hex digits
// and the register as four. NotSent names neither the address nor the register. Answered, or any
// other value, gives an empty string.
QString transactionFailureText(const TransactionOutcome &outcome)
{
    const QString address = QString::number(outcome.deviceAddress);
    const QString reg = hex(outcome.startAddress, 4);
    switch (outcome.result) {
    case TransactionOutcome::Exception:
        return translateText("地址 %1：仪表以异常码 0x%2 拒绝了寄存器 0x%3 的请求")
            .arg(address, hex(outcome.exceptionCode, 2), reg);
    case TransactionOutcome::TimedOut:
        return translateText("地址 %1：寄存器 0x%2 的请求无应答").arg(address, reg);
    case TransactionOutcome::Garbled:
        return translateText("地址 %1：寄存器 0x%2 的应答无效（乱码或校验错误）").arg(address, reg);
    case TransactionOutcome::NotSent:
        return translateText("数据发送失败");
    case TransactionOutcome::Answered:
        break;
    }
    return {};
}

// Only TimedOut and Garbled count; an Exception is an answer, and NotSent means nothing went out.
bool isSilence(const TransactionOutcome &outcome)
{
    return outcome.result == TransactionOutcome::TimedOut ||
           outcome.result == TransactionOutcome::Garbled;
}

MeterStep::MeterStep(MeterSession *meterSession, QObject *parent)
    : QObject(parent), session(meterSession)
{
    // Registers the outcome type so it can be passed through queued signals.
    qRegisterMetaType<TransactionOutcome>();
    ModbusRtuClient *client = session->client();
    connect(client, &ModbusRtuClient::transactionFinished, this, &MeterStep::onTransactionFinished);
    connect(client, &ModbusRtuClient::lineIdle, this, &MeterStep::onLineIdle);
    // Each read handler keeps its data only while this step runs that very kind, so answers to
    // other users of the same client or session are ignored.
    connect(client, &ModbusRtuClient::deviceInfoRead, this,
            [this](const QString &model, const QString &software, const QString &hardware,
                   const QString &protocol) {
                if (running && current == ReadIdentity) {
                    groups.identity = DeviceIdentity{model, software, hardware, protocol};
                    succeed(ReadIdentity);
                }
            });
    connect(session, &MeterSession::ratiosRead, this, [this](const TransformerRatios &ratios) {
        if (running && current == ReadRatios) {
            groups.ratios = ratios;
            succeed(ReadRatios);
        }
    });
    connect(session, &MeterSession::alarmSettingsRead, this, [this](const AlarmSettings &alarm) {
        if (running && current == ReadAlarm) {
            groups.alarm = alarm;
            succeed(ReadAlarm);
        }
    });
    connect(session, &MeterSession::energyControlRead, this, [this](quint16 value) {
        if (running && current == ReadEnergyControl) {
            groups.energyControl = value;
            succeed(ReadEnergyControl);
        }
    });
    // The signal carries no values, so the chain is copied from the session's own measurements.
    connect(session, &MeterSession::measurementsRead, this, [this] {
        if (running && current == ReadMeasurements) {
            chain = session->measurements();
            succeed(ReadMeasurements);
        }
    });
    connect(session, &MeterSession::energyRead, this, [this](const MeasurementMap &values) {
        if (running && current == ReadEnergy) {
            energyBlock = values;
            succeed(ReadEnergy);
        }
    });
    // The write confirmations go straight to succeed(), which drops them unless that write kind is
    // the running step.
    connect(client, &ModbusRtuClient::ratioWritten, this, [this] { succeed(WriteRatios); });
    connect(client, &ModbusRtuClient::alarmSettingsWritten, this, [this] { succeed(WriteAlarm); });
    connect(client, &ModbusRtuClient::energyControlWritten, this,
            [this] { succeed(WriteEnergyControl); });
}

// Clears the held groups, both readings and the per-address statistics; SiteApply calls it before
// each meter.
void MeterStep::forget()
{
    groups = {};
    chain.reset();
    energyBlock.reset();
    outcomes.clear();
}

// Refuses while running or while a queued ended() is still pending, so each ended() answers
// exactly one start. A send that fails also goes through end(), so the caller always gets ended()
// later from the event loop and never inside start().
bool MeterStep::start(Kind kind, quint8 address, const PlannedWrite &write)
{
    if (running || ending)
        return false;
    running = true;
    current = kind;
    target = address;
    if (!send(write))
        end(false, stepFailure(TransactionOutcome::NotSent));
    return true;
}

// Dispatches on `current` to the client or the session; only the three write kinds read `write`.
// An unknown kind sends nothing and returns false.
bool MeterStep::send(const PlannedWrite &write)
{
    ModbusRtuClient *client = session->client();
    switch (current) {
    case ReadIdentity:
        return client->readDeviceInfo(target);
    case ReadRatios:
        return session->readRatios(target);
    case ReadAlarm:
        return session->readAlarmSettings(target);
    case ReadEnergyControl:
        return session->readEnergyControl(target);
    case ReadMeasurements:
        return session->readMeasurements(target);
    case ReadEnergy:
        return session->readEnergy(target);
    case WriteRatios:
        return client->writeRatio(target, write.ratios.current, write.ratios.voltage);
    case WriteAlarm: {
        const AlarmSettings &a = write.alarm;
        return client->writeAlarmSettings(target, a.parameter, a.upperLimit, a.lowerLimit, a.delay,
                                          a.zeroAlarm, a.displayFlash);
    }
    case WriteEnergyControl:
        return client->writeEnergyControl(target, write.energyControl);
    }
    return false;
}

void MeterStep::succeed(Kind kind)
{
    if (running && current == kind)
        end(true);
}

void MeterStep::end(bool ok, const TransactionOutcome &failure)
{
    // The step's last transaction still reports its outcome after the answer
    // that ended it; ended() goes out once the client is through with it.
    running = false;
    // While ending, onTransactionFinished still records the last outcome and start() still
    // refuses, until the queued call runs.
    ending = true;
    // Queued, so ended() never fires inside a client or session signal. `ending` is cleared before
    // the emit, so a receiver may start the next step at once.
    QMetaObject::invokeMethod(
        this,
        [this, ok, failure] {
            ending = false;
            emit ended(ok, failure);
        },
        Qt::QueuedConnection);
}

// Outcomes for other addresses, or those arriving when no step is running or ending, are dropped.
// While ending, an outcome only goes into the statistics. While running, the first result other
// than Answered ends the step with that outcome as its failure.
void MeterStep::onTransactionFinished(const TransactionOutcome &outcome)
{
    if ((!running && !ending) || outcome.deviceAddress != target)
        return;
    outcomes.record(outcome);
    if (running && outcome.result != TransactionOutcome::Answered)
        end(false, outcome);
}

void MeterStep::onLineIdle()
{
    // Every transaction answered and yet the step's own answer never came
    // (an answer that did not decode): it will not come any more.
    if (running)
        end(false, stepFailure(TransactionOutcome::Garbled));
}

// For example, a WriteAlarm that could not be sent reports register 0x0A20 with function 0x10
// (write multiple registers); the write kinds follow WriteRatios in the enum, and every read kind
// uses 0x03 (read holding registers).
TransactionOutcome MeterStep::stepFailure(TransactionOutcome::Result result) const
{
    TransactionOutcome outcome;
    outcome.deviceAddress = target;
    outcome.startAddress = firstRegister(current);
    outcome.functionCode = current >= WriteRatios ? 0x10 : 0x03;
    outcome.result = result;
    return outcome;
}
