// The named block, configuration and identification operations of the client
// and the decoders of their answers.
#include "modbuslogging.h"
#include "modbusrtuclient.h"
#include "registerdecoding.h"
#include "texts/languagestate.h"

namespace {

// Used for the two large measurement blocks (regular and energy); every other request in this file
// waits ConfigTimeoutMs. A nonzero setResponseTimeout replaces both.
constexpr quint16 BlockTimeoutMs = 5000;
constexpr quint16 ConfigTimeoutMs = 3000;

// Start registers of the blocks and settings; the block lengths come from registerdecoding.h.
// CurrentRatioRegister and VoltageRatioRegister are two apart, which is why readRatio asks for 3
// registers.
constexpr quint16 RegularStart = 0x0100;
constexpr quint16 PowerFactorStart = 0x0180;
constexpr quint16 FrequencyStart = 0x01B0;
constexpr quint16 EnergyStart = 0x0600;
constexpr quint16 CurrentRatioRegister = 0x0923;
constexpr quint16 VoltageRatioRegister = 0x0925;
constexpr quint16 AddressRegister = 0x092A;
constexpr quint16 EnergyControlRegister = 0x0934;
constexpr quint16 AlarmStart = 0x0A20;
constexpr quint16 ModelStart = 0x0900;
constexpr quint16 SoftwareStart = 0x0910;
constexpr quint16 HardwareStart = 0x0913;
constexpr quint16 ProtocolStart = 0x0916;

// Upper-case hex with no prefix or padding, for the debug log: 0x0A20 gives "A20".
QString hexRegister(quint16 reg)
{
    return QString::number(reg, 16).toUpper();
}

// Logs the six alarm values in register order. Both writeAlarmSettings and parseAlarmSettings use
// it, so both print the same layout.
void debugAlarmValues(quint16 paramSelect, quint16 upperLimit, quint16 lowerLimit, quint16 delay,
                      quint16 zeroAlarm, quint16 displayFlash)
{
    qCDebug(lcModbus) << "  Parameter selection:" << paramSelect;
    qCDebug(lcModbus) << "  Upper limit:" << upperLimit;
    qCDebug(lcModbus) << "  Lower limit:" << lowerLimit;
    qCDebug(lcModbus) << "  Delay:" << delay << "seconds";
    qCDebug(lcModbus) << "  Zero alarm:" << zeroAlarm;
    qCDebug(lcModbus) << "  Display flash:" << displayFlash;
}

} // namespace

// Each block read only queues a request through readHoldingRegisters. The return value tells
// whether the request was accepted; the answer is handled when it arrives.
bool ModbusRtuClient::readRegularData(quint8 deviceAddress)
{
    return readHoldingRegisters(ReadRegular, deviceAddress, RegularStart, RegularBlockSize,
                                BlockTimeoutMs);
}

bool ModbusRtuClient::readPowerFactorData(quint8 deviceAddress)
{
    return readHoldingRegisters(ReadPowerFactor, deviceAddress, PowerFactorStart,
                                PowerFactorBlockSize, ConfigTimeoutMs);
}

bool ModbusRtuClient::readFrequencyData(quint8 deviceAddress)
{
    return readHoldingRegisters(ReadFrequency, deviceAddress, FrequencyStart, FrequencyBlockSize,
                                ConfigTimeoutMs);
}

bool ModbusRtuClient::readEnergyData(quint8 deviceAddress)
{
    return readHoldingRegisters(ReadEnergy, deviceAddress, EnergyStart, EnergyBlockSize,
                                BlockTimeoutMs);
}

bool ModbusRtuClient::readRatio(quint8 deviceAddress)
{
    // Three registers from 0x0923: the current ratio is at index 0 and the voltage ratio at index
    // 2 (0x0925). parseRatio skips the register between them.
    return readHoldingRegisters(ReadRatio, deviceAddress, CurrentRatioRegister, 3, ConfigTimeoutMs);
}

bool ModbusRtuClient::readAlarmSettings(quint8 deviceAddress)
{
    qCDebug(lcModbus) << "Read alarm parameters: from" << hexRegister(AlarmStart) << "total" << 6
                      << "registers";
    // Six consecutive registers from AlarmStart, in the same order that writeAlarmSettings writes
    // them and alarmSettingsRead reports them.
    return readHoldingRegisters(ReadAlarm, deviceAddress, AlarmStart, 6, ConfigTimeoutMs);
}

bool ModbusRtuClient::readDeviceAddress(quint8 deviceAddress)
{
    qCDebug(lcModbus) << "Read device address from register" << hexRegister(AddressRegister);
    return readHoldingRegisters(ReadAddress, deviceAddress, AddressRegister, 1, ConfigTimeoutMs);
}

bool ModbusRtuClient::readEnergyControl(quint8 deviceAddress)
{
    qCDebug(lcModbus) << "Read energy control from register" << hexRegister(EnergyControlRegister);
    return readHoldingRegisters(ReadEnergyControl, deviceAddress, EnergyControlRegister, 1,
                                ConfigTimeoutMs);
}

bool ModbusRtuClient::readDeviceInfo(quint8 deviceAddress)
{
    // Starts the identification chain. Only the 16-register model (at most 32 characters) is
    // requested here; continueDeviceInfo queues each following step, so deviceInfoRead comes only
    // after four transactions.
    return readHoldingRegisters(ReadDeviceModel, deviceAddress, ModelStart, 16, ConfigTimeoutMs);
}

bool ModbusRtuClient::writeRatio(quint8 deviceAddress, quint16 currentRatio, quint16 voltageRatio)
{
    // Refuses before queueing either half, with an error signal and false.
    if (!isConnected()) {
        emit errorOccurred(translateText("设备未连接"));
        return false;
    }
    // Both halves are queued before either is sent, so that a first half
    // that fails in any way (exception, timeout, a refused send) takes the
    // second one with it when the queue is emptied.
    const bool accepted = queueWrite(WriteCurrentRatio, deviceAddress, CurrentRatioRegister,
                                     {currentRatio}, ConfigTimeoutMs);
    // When the current-ratio half is refused, the voltage half is never queued. The returned value
    // covers only the first half.
    if (accepted)
        queueWrite(WriteVoltageRatio, deviceAddress, VoltageRatioRegister, {voltageRatio},
                   ConfigTimeoutMs);
    // Runs the queue only after both halves are in, so the first half cannot go out before the
    // second is queued.
    processNextRequest();
    return accepted;
}

bool ModbusRtuClient::writeDeviceAddress(quint8 deviceAddress, quint16 newAddress)
{
    // The request goes to deviceAddress; newAddress is only the value written into
    // AddressRegister.
    return writeMultipleRegisters(WriteAddress, deviceAddress, AddressRegister, {newAddress},
                                  ConfigTimeoutMs);
}

bool ModbusRtuClient::writeAlarmSettings(quint8 deviceAddress, quint16 paramSelect,
                                         quint16 upperLimit, quint16 lowerLimit, quint16 delay,
                                         quint16 zeroAlarm, quint16 displayFlash)
{
    qCDebug(lcModbus) << "Set alarm parameters:";
    debugAlarmValues(paramSelect, upperLimit, lowerLimit, delay, zeroAlarm, displayFlash);
    // One multi-register write of six consecutive registers from AlarmStart, in the order
    // parseAlarmSettings reads them back.
    return writeMultipleRegisters(
        WriteAlarm, deviceAddress, AlarmStart,
        {paramSelect, upperLimit, lowerLimit, delay, zeroAlarm, displayFlash}, ConfigTimeoutMs);
}

bool ModbusRtuClient::writeEnergyControl(quint8 deviceAddress, quint16 value)
{
    return writeMultipleRegisters(WriteEnergyControl, deviceAddress, EnergyControlRegister, {value},
                                  ConfigTimeoutMs);
}

void ModbusRtuClient::parseRatio()
{
    // Needs at least 3 registers; a shorter answer emits an error instead of ratioRead.
    if (registerData.size() < 3) {
        qCDebug(lcModbus) << "Ratio data parse failed, data length:" << registerData.size();
        emit errorOccurred(translateText("倍率数据解析失败"));
        return;
    }
    const quint16 currentRatio = registerData.at(0);
    const quint16 voltageRatio = registerData.at(2);
    qCDebug(lcModbus) << "Ratio parse completed - Current:" << currentRatio
                      << "Voltage:" << voltageRatio;
    emit ratioRead(currentRatio, voltageRatio);
}

void ModbusRtuClient::parseAlarmSettings()
{
    if (registerData.size() < 6) {
        qCDebug(lcModbus) << "Alarm parameters parse failed, data length:" << registerData.size();
        emit errorOccurred(translateText("报警参数解析失败"));
        return;
    }
    // Indexes 0 to 5 are paramSelect, upperLimit, lowerLimit, delay, zeroAlarm and displayFlash,
    // the order of the write.
    const QVector<quint16> &r = registerData;
    qCDebug(lcModbus) << "Alarm parameters parse completed:";
    debugAlarmValues(r.at(0), r.at(1), r.at(2), r.at(3), r.at(4), r.at(5));
    emit alarmSettingsRead(r.at(0), r.at(1), r.at(2), r.at(3), r.at(4), r.at(5));
}

void ModbusRtuClient::parseDeviceAddress()
{
    // Only the first register is used, so a longer answer is accepted. An empty one is reported as
    // an error.
    if (registerData.isEmpty()) {
        qCDebug(lcModbus) << "Device address parse failed, data length:" << registerData.size();
        emit errorOccurred(translateText("设备地址解析失败"));
        return;
    }
    qCDebug(lcModbus) << "Device address parse completed:" << registerData.at(0);
    emit addressRead(registerData.at(0));
}

void ModbusRtuClient::parseEnergyControl()
{
    // Only the first register is used; an empty answer is reported as an error and
    // energyControlRead is not emitted.
    if (registerData.isEmpty()) {
        qCDebug(lcModbus) << "Energy control parse failed, data length:" << registerData.size();
        emit errorOccurred(translateText("电能控制解析失败"));
        return;
    }
    qCDebug(lcModbus) << "Energy control parse completed:" << registerData.at(0);
    emit energyControlRead(registerData.at(0));
}

// Runs on each identification answer. The step is chosen by the kind of the request just answered,
// and the next one goes to the same device.
void ModbusRtuClient::continueDeviceInfo()
{
    // Each step is queued while the answer to the previous one is still open,
    // so it goes out as soon as that transaction ends.
    const quint8 device = currentRequest.deviceAddress;
    // Decoded once for whichever step this is. The protocol text is passed straight to the signal
    // and not stored.
    const QString text = registersToText(registerData);
    switch (currentRequest.kind) {
    case ReadDeviceModel:
        deviceModel = text;
        readHoldingRegisters(ReadSoftwareVersion, device, SoftwareStart, 3, ConfigTimeoutMs);
        break;
    case ReadSoftwareVersion:
        softwareVersion = text;
        readHoldingRegisters(ReadHardwareVersion, device, HardwareStart, 3, ConfigTimeoutMs);
        break;
    case ReadHardwareVersion:
        hardwareVersion = text;
        readHoldingRegisters(ReadProtocolVersion, device, ProtocolStart, 3, ConfigTimeoutMs);
        break;
    case ReadProtocolVersion:
        // The model, software and hardware texts come from the members filled in by the earlier
        // steps of the chain.
        emit deviceInfoRead(deviceModel, softwareVersion, hardwareVersion, text);
        break;
    // Any other kind is not part of the chain, so nothing further is queued.
    default:
        break;
    }
}
