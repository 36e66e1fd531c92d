/*
 * Queues register reads and writes for a meter line and runs them one at a time, over a serial
 * port or a gateway connection behind the same transport interface. A request goes from the queue
 * through processNextRequest, which waits out the inter-frame silence, to sendCurrentRequest and
 * writeCurrentRequest. Received bytes go through onReadyRead to scanResponse and then to an answer
 * handler, or the response timer sends the request to endWithoutAnswer. Each ending path clears
 * waitingForResponse and calls processNextRequest, so the queue drains by itself. openPort must
 * succeed before requests are accepted.
 */
#include "modbusrtuclient.h"

#include "linkaddress.h"
#include "microsecondtimer.h"
#include "modbusframe.h"
#include "modbuslogging.h"
#include "registerdecoding.h"
#include "serialtransport.h"
#include "tcptransport.h"
#include "texts/languagestate.h"

#include <QMetaMethod>
#include <QSerialPort>

#include <cmath>

namespace {

constexpr quint8 ReadFunction = 0x03;
constexpr quint8 WriteFunction = 0x10;
// 124 registers give a read answer of 5 + 248 = 253 bytes, and 123 values give a write request of
// 9 + 246 = 255 bytes, both inside MaxRtuFrameSize.
constexpr int MaxReadRegisters = 124;
constexpr int MaxWriteRegisters = 123;
constexpr quint8 GatewayPathUnavailable = 0x0A;
constexpr quint8 GatewayTargetFailed = 0x0B;

} // namespace

ModbusRtuClient::ModbusRtuClient(QObject *parent) : ModbusRtuClient(parent, new QSerialPort) {}

ModbusRtuClient::ModbusRtuClient(QObject *parent, QSerialPort *port)
    : QObject(parent), serialLine(new SerialTransport(port, this)), line(serialLine),
      responseTimer(new QTimer(this)), silenceTimer(new MicrosecondTimer(this)),
      restTimer(new MicrosecondTimer(this))
{
    // Lets TransactionOutcome travel through queued signal connections.
    qRegisterMetaType<TransactionOutcome>();
    // The timeout responseTimeoutMs reports before any request has been taken.
    currentRequest.timeoutMs = 3000;
    responseTimer->setSingleShot(true);
    connect(serialLine, &LinkTransport::readyRead, this, &ModbusRtuClient::onReadyRead);
    connect(serialLine, &LinkTransport::lost, this, &ModbusRtuClient::onLineLost);
    connect(responseTimer, &QTimer::timeout, this, &ModbusRtuClient::onTimeout);
    connect(silenceTimer, &MicrosecondTimer::timeout, this, &ModbusRtuClient::sendCurrentRequest);
    connect(restTimer, &MicrosecondTimer::timeout, this, &ModbusRtuClient::onRestDue);
}

ModbusRtuClient::~ModbusRtuClient()
{
    // Closing in the destructor still emits connectionStatusChanged(false).
    closePort();
}

int ModbusRtuClient::interFrameSilenceUs(int baudRate)
{
    // 3.5 characters of 11 bits; above 19200 baud the line standard fixes it.
    if (baudRate <= 0 || baudRate > 19200)
        return 1750;
    // At 9600 baud this is 38.5e6 / 9600 = 4010.4, rounded up to 4011 us; 19200 baud gives 2006
    // us.
    return static_cast<int>(std::ceil(3.5 * 11 * 1e6 / baudRate));
}

bool ModbusRtuClient::openPort(const QString &portName, int baudRate)
{
    closeLine();
    linkOpen = false;
    LinkAddress address;
    QString reason;
    if (!parseLinkAddress(portName, address, &reason)) {
        emit errorOccurred(translateText("网关地址无效：%1（%2）").arg(portName, reason));
        return false;
    }
    // The previous gateway transport is let go on every open, so a serial address opened
    // afterwards leaves only serialLine in use.
    if (networkLine) {
        networkLine->deleteLater();
        networkLine = nullptr;
    }
    if (address.isNetwork()) {
        networkLine = new TcpTransport(address, this);
        connect(networkLine, &LinkTransport::readyRead, this, &ModbusRtuClient::onReadyRead);
        connect(networkLine, &LinkTransport::lost, this, &ModbusRtuClient::onLineLost);
        connect(networkLine, &LinkTransport::reopened, this, &ModbusRtuClient::onLineReopened);
        line = networkLine;
    } else {
        serialLine->setLine(portName, baudRate);
        line = serialLine;
    }
    if (!line->open(reason)) {
        emit errorOccurred(address.isNetwork()
                               ? translateText("无法连接网关：%1").arg(reason)
                               : translateText("无法打开串口：%1").arg(reason));
        return false;
    }
    // A gateway keeps the silence of its own wire.
    this->baudRate = line->wireBaudRate();
    // With no wire baud rate known, the silence is zero, so requests go out at once and
    // awaitRestOfAnswer never waits.
    silenceUs = this->baudRate > 0 ? interFrameSilenceUs(this->baudRate) : 0;
    // No byte has been seen yet, so the first request counts as coming after a full silence.
    sinceLastByte.invalidate();
    linkOpen = true;
    emit connectionStatusChanged(true);
    return true;
}

void ModbusRtuClient::closePort()
{
    closeLine();
    linkOpen = false;
    responseTimer->stop();
    silenceTimer->stop();
    requestQueue.clear();
    waitingForResponse = false;
    awaitingLine = false;
    receiveBuffer.clear();
    registerData.clear();
    // A handler part-way through emitting its result compares this counter afterwards. Seeing it
    // changed, it leaves the already reset state alone.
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
    // Unlike isConnected, this follows the transport. A link stays connected while its device is
    // away, and reconnect or the next request reopens it.
    return line->isOpen();
}

QString ModbusRtuClient::portName() const
{
    return line->name();
}

bool ModbusRtuClient::isNetworkLink() const
{
    return line != serialLine;
}

void ModbusRtuClient::movePort(const QString &portName)
{
    if (isNetworkLink())
        return;
    // Releases any hold on reading first, so the renamed port is not left held.
    stopAwaitingRest();
    serialLine->setPortName(portName);
}

void ModbusRtuClient::reconnect()
{
    if (linkOpen && !line->isOpen())
        line->reopen();
}

void ModbusRtuClient::setResponseTimeout(int ms)
{
    // Zero or less clears the override, so each request's own timeout applies again.
    responseTimeoutOverrideMs = qMax(0, ms);
}

int ModbusRtuClient::responseTimeoutMs() const
{
    return responseTimeoutOverrideMs > 0 ? responseTimeoutOverrideMs : currentRequest.timeoutMs;
}

void ModbusRtuClient::tapFrame(bool sent, const QByteArray &bytes)
{
    static const QMetaMethod signal = QMetaMethod::fromSignal(&ModbusRtuClient::frameSeen);
    // The signal method is looked up once, and frameSeen is emitted only while a receiver is
    // connected.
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
    // Statistics are recorded before the signal, so a receiver reading them sees this transaction
    // counted.
    linkStatistics.record(outcome);
    emit transactionFinished(outcome);
}

void ModbusRtuClient::announceIdleLater()
{
    // At most one announcement is posted at a time, and only for an idle, open link.
    if (idleAnnouncementPosted || isBusy() || !isConnected())
        return;
    idleAnnouncementPosted = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            idleAnnouncementPosted = false;
            // Checked again on delivery, because a request queued in between keeps the link busy.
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
    // True means queued, not answered; the result comes later through the signals.
    // processNextRequest sends the request at once only if the line is idle.
    processNextRequest();
    return true;
}

bool ModbusRtuClient::writeMultipleRegisters(RequestKind kind, quint8 deviceAddress,
                                             quint16 startAddress, const QVector<quint16> &values,
                                             quint16 timeoutMs)
{
    // queueWrite only appends, so several writes can be queued before one goes out. This call then
    // starts the queue if the line is idle.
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
        // A queue left over on a closed link is dropped without reporting each request.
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
    awaitingLine = false;
    // One attempt per request to get a lost device back under its name, or a
    // dropped connection back. While it stays away the frame goes nowhere and
    // the request ends by its timeout, as with a meter that does not answer;
    // a connection that stands in time takes the frame then.
    responseTimer->start(responseTimeoutMs());
    if (!line->isOpen() && !line->reopen()) {
        qCDebug(lcFrames).noquote() << "TX (port away)" << currentRequest.frame.toHex(' ');
        // onLineReopened writes the frame if the line returns while this request still waits.
        awaitingLine = true;
        return;
    }
    writeCurrentRequest();
}

void ModbusRtuClient::writeCurrentRequest()
{
    qCDebug(lcFrames).noquote() << "TX" << currentRequest.frame.toHex(' ');
    tapFrame(true, currentRequest.frame);
    const qint64 written = line->write(currentRequest.frame);
    // A short or failed write ends the request as NotSent at once, without waiting for the
    // timeout, and moves on to the next request.
    if (written != currentRequest.frame.size()) {
        qCDebug(lcFrames).noquote() << "-- not sent";
        responseTimer->stop();
        waitingForResponse = false;
        // Nothing queued behind a write that never left may go out: the rest
        // of its operation would otherwise report success for half a change.
        if (currentRequest.functionCode == WriteFunction)
            requestQueue.clear();
        emit errorOccurred(translateText("数据发送失败"));
        finishTransaction(TransactionOutcome::NotSent);
        processNextRequest();
    }
}

void ModbusRtuClient::onLineReopened()
{
    // Only a request whose frame has not gone out yet is written; a reopening at any other time
    // sends nothing.
    if (!awaitingLine || !waitingForResponse)
        return;
    awaitingLine = false;
    writeCurrentRequest();
}

void ModbusRtuClient::onLineLost()
{
    // What was on its way is gone with the line; the request in flight ends
    // by its timeout.
    stopAwaitingRest();
}

void ModbusRtuClient::onReadyRead()
{
    // The rest of the answer is still on the wire; it is read in one go when
    // it should all be there.
    if (restTimer->isActive())
        return;
    const QByteArray chunk = line->readAll();
    // Restarted on every chunk, so the silence before the next request counts from the last byte
    // heard.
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

    // Any byte after sending turns a later timeout into Garbled instead of TimedOut.
    bytesSinceSend = true;
    PendingRequest pending;
    pending.deviceAddress = currentRequest.deviceAddress;
    pending.functionCode = currentRequest.functionCode;
    pending.startAddress = currentRequest.startAddress;
    pending.registerCount = currentRequest.registerCount;
    const ScanResult result = scanResponse(receiveBuffer, pending);
    // Only the accepted frame goes to the tap; bytes passed over are not shown.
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
    // If a receiver of these signals closes the port, closePort bumps the generation and has
    // already reset the transaction, so endTransaction is skipped.
    const quint64 generation = transactionGeneration;
    // While the results are emitted, bytes read by onReadyRead are thrown away instead of being
    // scanned against this finished request.
    emittingResult = true;
    parseResponseData();
    // The decoded signals of parseResponseData go out before the raw registers and before
    // transactionFinished.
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
    // Write kinds not listed here report only through transactionFinished.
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
    // Behind a gateway, 0x0A (no path to the target) and 0x0B (the target did
    // not answer) are the gateway's word that the meter has not answered. On
    // a serial line only the meter itself can have sent them.
    if (isNetworkLink() && (code == GatewayPathUnavailable || code == GatewayTargetFailed)) {
        qCDebug(lcFrames).noquote()
            << "-- gateway exception" << QString::number(code, 16).toUpper().rightJustified(2, '0');
        // Ends like a silent meter: requestTimedOut is emitted, the outcome is TimedOut, and a
        // write's remaining queue is dropped.
        endWithoutAnswer(TransactionOutcome::TimedOut);
        return;
    }
    responseTimer->stop();
    const QString hex = QString::number(code, 16).toUpper().rightJustified(2, QLatin1Char('0'));
    qCDebug(lcFrames).noquote() << "-- exception" << hex;
    // A refused write cancels the rest of its queued operation, as a write that was never sent
    // does.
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
    // A timeout with no transaction waiting does nothing.
    endWithoutAnswer(bytesSinceSend ? TransactionOutcome::Garbled : TransactionOutcome::TimedOut);
}

void ModbusRtuClient::endWithoutAnswer(TransactionOutcome::Result result)
{
    responseTimer->stop();
    stopAwaitingRest();
    waitingForResponse = false;
    awaitingLine = false;
    if (!receiveBuffer.isEmpty())
        tapFrame(false, receiveBuffer);
    receiveBuffer.clear();
    if (currentRequest.functionCode == WriteFunction)
        requestQueue.clear();
    qCDebug(lcFrames).noquote() << (result == TransactionOutcome::Garbled
                                        ? "-- timeout, garbled answer"
                                        : "-- timeout");
    emit requestTimedOut(currentRequest.startAddress, currentRequest.deviceAddress);
    finishTransaction(result);
    processNextRequest();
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
    // While restTimer runs, onReadyRead returns at once, leaving the bytes in the transport.
    line->holdReading(true);
    restTimer->start(us);
}

void ModbusRtuClient::stopAwaitingRest()
{
    restTimer->stop();
    line->holdReading(false);
}

void ModbusRtuClient::onRestDue()
{
    // Let go, the port reads the line at once; what it holds now is taken
    // first.
    line->holdReading(false);
    // restTimer has already gone inactive when its timeout is emitted, so onReadyRead now reads
    // and scans everything that came in.
    onReadyRead();
}

void ModbusRtuClient::closeLine()
{
    stopAwaitingRest();
    line->close();
}

void ModbusRtuClient::parseResponseData()
{
    // Decodes the registers by the kind of request they answer. ReadEnergy also emits
    // allDataParsed after its own block, and the four device information kinds all go on through
    // continueDeviceInfo.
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
