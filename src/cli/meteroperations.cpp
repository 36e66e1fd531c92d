/*
 * Gives one blocking function per meter operation, each built the same way on MeterLink::perform.
 * A lambda starts the request on the session or the client, and when() builds the done hook. The
 * hook connects the matching completion signal, copies its payload into the caller's out-parameter
 * and then ends the wait. Each write ignores the bool its written signal carries. The
 * out-parameter is set only when the completion signal arrives, so after a failure it keeps its
 * earlier value.
 */
#include "meteroperations.h"

#include "meter/metersession.h"
#include "modbus/modbusrtuclient.h"

namespace {

// Connects `signal` of `sender` to `slot` for one operation's end.
template <typename Sender, typename Signal, typename Slot>
MeterLink::DoneHook when(Sender *sender, Signal signal, Slot slot)
{
    // The hook captures by value, so it outlives this call; perform calls it with its own done and
    // later disconnects the connection it returns.
    return [=](std::function<void()> done) {
        return QObject::connect(sender, signal, [=](auto... args) {
            // The stored slot runs before done, so the out-parameter is filled before perform's
            // loop quits and returns.
            slot(args...);
            done();
        });
    };
}

} // namespace

OperationResult readMeasurements(MeterLink &link, quint8 address, MeasurementMap &values)
{
    MeterSession *session = link.session();
    // values is captured by reference; this works because perform blocks until the signal and then
    // disconnects.
    return link.perform([=] { return session->readMeasurements(address); },
                        when(session, &MeterSession::measurementsRead,
                             [&values, session] { values = session->measurements(); }));
}

OperationResult readEnergy(MeterLink &link, quint8 address, MeasurementMap &values)
{
    MeterSession *session = link.session();
    return link.perform([=] { return session->readEnergy(address); },
                        when(session, &MeterSession::energyRead,
                             [&values](const MeasurementMap &v) { values = v; }));
}

// The configuration is read through the session, which keeps it as read.
OperationResult readRatios(MeterLink &link, quint8 address, TransformerRatios &ratios)
{
    MeterSession *session = link.session();
    return link.perform([=] { return session->readRatios(address); },
                        when(session, &MeterSession::ratiosRead,
                             [&ratios](const TransformerRatios &read) { ratios = read; }));
}

OperationResult readAlarm(MeterLink &link, quint8 address, AlarmSettings &settings)
{
    MeterSession *session = link.session();
    return link.perform([=] { return session->readAlarmSettings(address); },
                        when(session, &MeterSession::alarmSettingsRead,
                             [&settings](const AlarmSettings &read) { settings = read; }));
}

OperationResult readDeviceAddress(MeterLink &link, quint8 address, quint16 &reported)
{
    // This goes to the client directly; reported receives the address value the device answers
    // with.
    ModbusRtuClient *c = link.client();
    return link.perform(
        [=] { return c->readDeviceAddress(address); },
        when(c, &ModbusRtuClient::addressRead, [&reported](ushort value) { reported = value; }));
}

OperationResult readEnergyControl(MeterLink &link, quint8 address, quint16 &value)
{
    MeterSession *session = link.session();
    return link.perform(
        [=] { return session->readEnergyControl(address); },
        when(session, &MeterSession::energyControlRead, [&value](quint16 read) { value = read; }));
}

OperationResult readIdentity(MeterLink &link, quint8 address, DeviceIdentity &identity)
{
    ModbusRtuClient *c = link.client();
    return link.perform([=] { return c->readDeviceInfo(address); },
                        when(c, &ModbusRtuClient::deviceInfoRead,
                             [&identity](const QString &model, const QString &software,
                                         const QString &hardware, const QString &protocol) {
                                 // The four strings from the signal are stored in the order model,
                                 // software, hardware, protocol.
                                 identity = {model, software, hardware, protocol};
                             }));
}

OperationResult writeRatios(MeterLink &link, quint8 address, const TransformerRatios &ratios)
{
    ModbusRtuClient *c = link.client();
    // The send lambda copies ratios, so the caller's object is not needed after the request
    // starts.
    return link.perform([=] { return c->writeRatio(address, ratios.current, ratios.voltage); },
                        when(c, &ModbusRtuClient::ratioWritten, [](bool) {}));
}

OperationResult writeDeviceAddress(MeterLink &link, quint8 address, quint16 newAddress)
{
    // Through the session, which takes the confirmed address as its meter's.
    MeterSession *session = link.session();
    // The end is the client's addressWritten, reached through the session's client(), while the
    // write itself goes through the session.
    return link.perform([=] { return session->writeDeviceAddress(address, newAddress); },
                        when(session->client(), &ModbusRtuClient::addressWritten, [](bool) {}));
}

OperationResult writeAlarm(MeterLink &link, quint8 address, const AlarmSettings &s)
{
    ModbusRtuClient *c = link.client();
    return link.perform(
        [=] {
            // The send lambda holds its own copy of the settings and passes all six fields in one
            // request.
            return c->writeAlarmSettings(address, s.parameter, s.upperLimit, s.lowerLimit, s.delay,
                                         s.zeroAlarm, s.displayFlash);
        },
        when(c, &ModbusRtuClient::alarmSettingsWritten, [](bool) {}));
}

OperationResult writeEnergyControl(MeterLink &link, quint8 address, quint16 value)
{
    ModbusRtuClient *c = link.client();
    // The write ends at energyControlWritten whatever bool it carries; a failed transaction ends
    // it through perform instead.
    return link.perform([=] { return c->writeEnergyControl(address, value); },
                        when(c, &ModbusRtuClient::energyControlWritten, [](bool) {}));
}
