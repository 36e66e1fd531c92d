#include "modbusrtuclient.h"

#include "microsecondtimer.h"
#include "modbusframe.h"
#include "modbuslogging.h"
#include "registerdecoding.h"
#include "texts/languagestate.h"

#include <QMetaMethod>

#include <cmath>

namespace {

constexpr quint8 ReadFunction = 0x03;
constexpr quint8 WriteFunction = 0x10;
constexpr int MaxReadRegisters = 124;
constexpr int MaxWriteRegisters = 123;

} // namespace

ModbusRtuClient::ModbusRtuClient(QObject *parent) : ModbusRtuClient(parent, new QSerialPort) {}

ModbusRtuClient::ModbusRtuClient(QObject *parent, QSerialPort *port)
    : QObject(parent), serialPort(port), responseTimer(new QTimer(this)),
      silenceTimer(new MicrosecondTimer(this)), restTimer(new MicrosecondTimer(this))
{
    serialPort->setParent(this);
    qRegisterMetaType<TransactionOutcome>();
    currentRequest.timeoutMs = 3000;
    responseTimer->setSingleShot(true);
    connect(serialPort, &QSerialPort::readyRead, this, &ModbusRtuClient::onReadyRead);
    connect(serialPort, &QSerialPort::errorOccurred, this, &ModbusRtuClient::onPortError);
    connect(responseTimer, &QTimer::timeout, this, &ModbusRtuClient::onTimeout);
    connect(silenceTimer, &MicrosecondTimer::timeout, this, &ModbusRtuClient::sendCurrentRequest);
    connect(restTimer, &MicrosecondTimer::timeout, this, &ModbusRtuClient::onRestDue);
}

ModbusRtuClient::~ModbusRtuClient()
{
    closePort();
}

int ModbusRtuClient::interFrameSilenceUs(int baudRate)
{
    // 3.5 characters of 11 bits; above 19200 baud the line standard fixes it.
    if (baudRate <= 0 || baudRate > 19200)
        return 1750;
    return static_cast<int>(std::ceil(3.5 * 11 * 1e6 / baudRate));
}

bool ModbusRtuClient::openPort(const QString &portName, int baudRate)
{
    if (serialPort->isOpen())
        closeSerialPort();
    linkOpen = false;
    serialPort->setPortName(portName);
    serialPort->setBaudRate(baudRate, QSerialPort::AllDirections);
    serialPort->setDataBits(QSerialPort::Data8);
    serialPort->setParity(QSerialPort::NoParity);
    serialPort->setStopBits(QSerialPort::OneStop);
    serialPort->setFlowControl(QSerialPort::NoFlowControl);
    if (!serialPort->open(QIODevice::ReadWrite)) {
        emit errorOccurred(translateText("无法打开串口：%1").arg(serialPort->errorString()));
        return false;
    }
    silenceUs = interFrameSilenceUs(baudRate);
    this->baudRate = baudRate;
    sinceLastByte.invalidate();
    linkOpen = true;
    emit connectionStatusChanged(true);
    return true;
}

void ModbusRtuClient::closePort()
{
    if (serialPort->isOpen())
        closeSerialPort();
    linkOpen = false;
    responseTimer->stop();
    silenceTimer->stop();
    requestQueue.clear();
    waitingForResponse = false;
    receiveBuffer.clear();
    registerData.clear();
    ++transactionGeneration;
    emit connectionStatusChanged(false);
}

bool ModbusRtuClient::isConnected() const
{
    return linkOpen;
}

bool ModbusRtuClient::isBusy() const
{
    return waitingForResponse || !requestQueue.isEmpty();
}

bool ModbusRtuClient::isPortPresent() const
{
    return serialPort->isOpen();
}

QString ModbusRtuClient::portName() const
{
    return serialPort->portName();
}

void ModbusRtuClient::movePort(const QString &portName)
{
    if (serialPort->isOpen())
        closeSerialPort();
    serialPort->setPortName(portName);
}

void ModbusRtuClient::setResponseTimeout(int ms)
{
    responseTimeoutOverrideMs = qMax(0, ms);
}

int ModbusRtuClient::responseTimeoutMs() const
{
    return responseTimeoutOverrideMs > 0 ? responseTimeoutOverrideMs : currentRequest.timeoutMs;
}

void ModbusRtuClient::tapFrame(bool sent, const QByteArray &bytes)
{
    static const QMetaMethod signal = QMetaMethod::fromSignal(&ModbusRtuClient::frameSeen);
    if (isSignalConnected(signal))
        emit frameSeen(sent, bytes);
}

void ModbusRtuClient::finishTransaction(TransactionOutcome::Result result, quint8 exceptionCode)
{
    TransactionOutcome outcome;
    outcome.deviceAddress = currentRequest.deviceAddress;
    outcome.functionCode = currentRequest.functionCode;
    outcome.startAddress = currentRequest.startAddress;
    outcome.registerCount = currentRequest.registerCount;
    outcome.result = result;
    outcome.exceptionCode = exceptionCode;
    linkStatistics.record(outcome);
    emit transactionFinished(outcome);
}

void ModbusRtuClient::announceIdleLater()
{
    if (idleAnnouncementPosted || isBusy() || !isConnected())
        return;
    idleAnnouncementPosted = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            idleAnnouncementPosted = false;
            if (!isBusy() && isConnected())
                emit lineIdle();
        },
        Qt::QueuedConnection);
}

bool ModbusRtuClient::readHoldingRegisters(RequestKind kind, quint8 deviceAddress,
                                           quint16 startAddress, quint16 registerCount,
                                           quint16 timeoutMs)
{
    if (!isConnected()) {
        emit errorOccurred(translateText("设备未连接"));
        return false;
    }
    if (registerCount == 0 || registerCount > MaxReadRegisters) {
        emit errorOccurred(translateText("寄存器数量 %1 超过协议上限 (124)").arg(registerCount));
        return false;
    }
    ModbusRequest request;
    request.frame = buildReadRequest(deviceAddress, startAddress, registerCount);
    request.deviceAddress = deviceAddress;
    request.functionCode = ReadFunction;
    request.startAddress = startAddress;
    request.registerCount = registerCount;
    request.timeoutMs = timeoutMs;
    request.kind = kind;
    requestQueue.append(request);
    processNextRequest();
    return true;
}

bool ModbusRtuClient::writeMultipleRegisters(RequestKind kind, quint8 deviceAddress,
                                             quint16 startAddress, const QVector<quint16> &values,
                                             quint16 timeoutMs)
{
    if (!queueWrite(kind, deviceAddress, startAddress, values, timeoutMs))
        return false;
    processNextRequest();
    return true;
}

bool ModbusRtuClient::queueWrite(RequestKind kind, quint8 deviceAddress, quint16 startAddress,
                                 const QVector<quint16> &values, quint16 timeoutMs)
{
    if (!isConnected()) {
        emit errorOccurred(translateText("设备未连接"));
        return false;
    }
    if (values.isEmpty() || values.size() > MaxWriteRegisters) {
        emit errorOccurred(translateText("寄存器数量无效"));
        return false;
    }
    ModbusRequest request;
    request.frame = buildWriteRequest(deviceAddress, startAddress, values);
    request.deviceAddress = deviceAddress;
    request.functionCode = WriteFunction;
    request.startAddress = startAddress;
    request.registerCount = static_cast<quint16>(values.size());
    request.timeoutMs = timeoutMs;
    request.kind = kind;
    requestQueue.append(request);
    return true;
}

void ModbusRtuClient::processNextRequest()
{
    if (waitingForResponse)
        return;
    if (requestQueue.isEmpty()) {
        announceIdleLater();
        return;
    }
    if (!isConnected()) {
        requestQueue.clear();
        return;
    }
    currentRequest = requestQueue.takeFirst();
    waitingForResponse = true;
    bytesSinceSend = false;
    restAwaited = false;
    stopAwaitingRest();
    receiveBuffer.clear();

    // Meters reset their receiver after 3.5 characters of silence; a request
    // that follows an answer too closely is heard as part of it and lost.
    const qint64 quietUs =
        sinceLastByte.isValid() ? sinceLastByte.nsecsElapsed() / 1000 : silenceUs;
    if (quietUs >= silenceUs) {
        sendCurrentRequest();
        return;
    }
    silenceTimer->start(silenceUs - quietUs);
}

void ModbusRtuClient::sendCurrentRequest()
{
    receiveBuffer.clear();
    // One attempt per request to get a lost device back under its name. While
    // it stays away the frame goes nowhere and the request ends by its
    // timeout, as with a meter that does not answer.
    if (!serialPort->isOpen()) {
        if (!serialPort->open(QIODevice::ReadWrite)) {
            qCDebug(lcFrames).noquote() << "TX (port away)" << currentRequest.frame.toHex(' ');
            responseTimer->start(responseTimeoutMs());
            return;
        }
        qCDebug(lcModbus).noquote() << "Serial port" << serialPort->portName() << "is back";
    }
    qCDebug(lcFrames).noquote() << "TX" << currentRequest.frame.toHex(' ');
    tapFrame(true, currentRequest.frame);
    const qint64 written = serialPort->write(currentRequest.frame);
    if (written != currentRequest.frame.size()) {
        qCDebug(lcFrames).noquote() << "-- not sent";
        waitingForResponse = false;
        // Nothing queued behind a write that never left may go out: the rest
        // of its operation would otherwise report success for half a change.
        if (currentRequest.functionCode == WriteFunction)
            requestQueue.clear();
        emit errorOccurred(translateText("数据发送失败"));
        finishTransaction(TransactionOutcome::NotSent);
        processNextRequest();
        return;
    }
    responseTimer->start(responseTimeoutMs());
}

void ModbusRtuClient::onReadyRead()
{
    // The rest of the answer is still on the wire; it is read in one go when
    // it should all be there.
    if (restTimer->isActive())
        return;
    const QByteArray chunk = serialPort->readAll();
    sinceLastByte.start();
    qCDebug(lcFrames).noquote() << "RX" << chunk.toHex(' ');
    receiveBuffer.append(chunk);
    if (!waitingForResponse || silenceTimer->isActive() || emittingResult) {
        // Not an answer to anything we sent: a request is not on the line yet,
        // or the answer it got is still being handed out.
        receiveBuffer.clear();
        if (silenceTimer->isActive())
            silenceTimer->start(silenceUs);
        return;
    }

    bytesSinceSend = true;
    PendingRequest pending;
    pending.deviceAddress = currentRequest.deviceAddress;
    pending.functionCode = currentRequest.functionCode;
    pending.startAddress = currentRequest.startAddress;
    pending.registerCount = currentRequest.registerCount;
    const ScanResult result = scanResponse(receiveBuffer, pending);
    if (result.outcome != ScanResult::NeedMoreBytes)
        tapFrame(false, result.frame);
    switch (result.outcome) {
    case ScanResult::NeedMoreBytes:
        awaitRestOfAnswer();
        return;
    case ScanResult::ReadResponse:
        handleReadResponse(result.frame);
        return;
    case ScanResult::WriteConfirmation:
        handleWriteResponse();
        return;
    case ScanResult::Exception:
        handleExceptionResponse(result.exceptionCode);
        return;
    }
}

void ModbusRtuClient::handleReadResponse(const QByteArray &frame)
{
    responseTimer->stop();
    registerData = unpackRegisters(frame);
    const quint64 generation = transactionGeneration;
    emittingResult = true;
    parseResponseData();
    emit dataReceived(registerData);
    finishTransaction(TransactionOutcome::Answered);
    emittingResult = false;
    if (generation == transactionGeneration)
        endTransaction();
}

void ModbusRtuClient::handleWriteResponse()
{
    responseTimer->stop();
    const quint64 generation = transactionGeneration;
    emittingResult = true;
    switch (currentRequest.kind) {
    case WriteVoltageRatio:
        emit ratioWritten(true);
        break;
    case WriteAlarm:
        emit alarmSettingsWritten(true);
        break;
    case WriteAddress:
        emit addressWritten(true);
        break;
    case WriteEnergyControl:
        emit energyControlWritten(true);
        break;
    default:
        break;
    }
    finishTransaction(TransactionOutcome::Answered);
    emittingResult = false;
    if (generation == transactionGeneration)
        endTransaction();
}

void ModbusRtuClient::handleExceptionResponse(quint8 code)
{
    responseTimer->stop();
    const QString hex = QString::number(code, 16).toUpper().rightJustified(2, QLatin1Char('0'));
    qCDebug(lcFrames).noquote() << "-- exception" << hex;
    if (currentRequest.functionCode == WriteFunction)
        requestQueue.clear();
    const quint64 generation = transactionGeneration;
    emittingResult = true;
    if (currentRequest.kind == WriteAddress)
        emit errorOccurred(
            translateText("仪表拒绝写入通讯地址：C2.02 规约把 0x092A 标为只读，请在仪表面板设置"));
    else
        emit errorOccurred(translateText("设备返回异常码 0x%1").arg(hex));
    finishTransaction(TransactionOutcome::Exception, code);
    emittingResult = false;
    if (generation == transactionGeneration)
        endTransaction();
}

void ModbusRtuClient::endTransaction()
{
    stopAwaitingRest();
    waitingForResponse = false;
    processNextRequest();
}

void ModbusRtuClient::onTimeout()
{
    if (!waitingForResponse)
        return;
    stopAwaitingRest();
    waitingForResponse = false;
    if (!receiveBuffer.isEmpty())
        tapFrame(false, receiveBuffer);
    receiveBuffer.clear();
    if (currentRequest.functionCode == WriteFunction)
        requestQueue.clear();
    qCDebug(lcFrames).noquote() << (bytesSinceSend ? "-- timeout, garbled answer" : "-- timeout");
    emit requestTimedOut(currentRequest.startAddress, currentRequest.deviceAddress);
    finishTransaction(bytesSinceSend ? TransactionOutcome::Garbled : TransactionOutcome::TimedOut);
    processNextRequest();
}

void ModbusRtuClient::onPortError(QSerialPort::SerialPortError error)
{
    // Only a device that has gone is acted on. Qt then keeps the port open and
    // reports the failed read again on every pass of the event loop, which
    // would spin a core until the operator disconnects.
    if (error != QSerialPort::ReadError && error != QSerialPort::ResourceError)
        return;
    if (closingPort || !serialPort->isOpen())
        return;
    qCDebug(lcModbus).noquote() << "Serial port" << serialPort->portName()
                                << "lost:" << serialPort->errorString();
    closeSerialPort();
}

void ModbusRtuClient::awaitRestOfAnswer()
{
    // Once per transaction: after the wait the bytes are read as they come.
    if (restAwaited || baudRate <= 0 || receiveBuffer.size() < 2 ||
        quint8(receiveBuffer.at(0)) != currentRequest.deviceAddress)
        return;
    const auto function = quint8(receiveBuffer.at(1));
    int length = 0;
    if (function & 0x80)
        length = 5;
    else if (function == ReadFunction && receiveBuffer.size() >= 3)
        length = quint8(receiveBuffer.at(2)) + 5;
    else if (function == WriteFunction)
        length = 8;
    const int missing = length - receiveBuffer.size();
    // Ten bits a byte; woken a character early, the last bytes are read as
    // they arrive. Waits under a millisecond are not worth it.
    const qint64 us = (qint64(missing) - 1) * 10 * 1000000 / baudRate;
    if (us < 1000)
        return;
    restAwaited = true;
    // With room for one byte, the port stops reading the line once it holds
    // it, until the client reads again.
    serialPort->setReadBufferSize(1);
    restTimer->start(us);
}

void ModbusRtuClient::stopAwaitingRest()
{
    restTimer->stop();
    if (serialPort->readBufferSize() != 0)
        serialPort->setReadBufferSize(0);
}

void ModbusRtuClient::onRestDue()
{
    // Unbounded again, the port reads the line at once; what it holds now is
    // taken first.
    serialPort->setReadBufferSize(0);
    onReadyRead();
}

void ModbusRtuClient::closeSerialPort()
{
    stopAwaitingRest();
    closingPort = true;
    serialPort->close();
    closingPort = false;
}

void ModbusRtuClient::parseResponseData()
{
    switch (currentRequest.kind) {
    case ReadRegular:
        emit regularDataParsed(decodeRegularBlock(registerData));
        break;
    case ReadPowerFactor:
        emit powerFactorDataParsed(decodePowerFactorBlock(registerData));
        break;
    case ReadFrequency:
        emit frequencyDataParsed(decodeFrequencyBlock(registerData));
        break;
    case ReadEnergy:
        emit energyDataParsed(decodeEnergyBlock(registerData));
        emit allDataParsed();
        break;
    case ReadRatio:
        parseRatio();
        break;
    case ReadAlarm:
        parseAlarmSettings();
        break;
    case ReadAddress:
        parseDeviceAddress();
        break;
    case ReadEnergyControl:
        parseEnergyControl();
        break;
    case ReadDeviceModel:
    case ReadSoftwareVersion:
    case ReadHardwareVersion:
    case ReadProtocolVersion:
        continueDeviceInfo();
        break;
    default:
        break;
    }
}
