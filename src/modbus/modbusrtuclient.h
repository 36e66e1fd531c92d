// The Modbus RTU master: owns the line (a serial port, or a TCP connection to
// a gateway), queues requests, sends one at a time, matches answers and
// announces results and failures as signals.
#pragma once

#include "answerbuffer.h"
#include "linkstatistics.h"
#include "registermap/measurementmap.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVector>

enum RequestKind {
    ReadGeneric = 0,
    ReadRegular = 1,
    ReadPowerFactor = 2,
    ReadFrequency = 3,
    ReadEnergy = 4,
    ReadRatio = 5,
    ReadAlarm = 6,
    ReadAddress = 7,
    ReadEnergyControl = 8,
    ReadDeviceModel = 9,
    ReadSoftwareVersion = 10,
    ReadHardwareVersion = 11,
    ReadProtocolVersion = 12,
    WriteGeneric = 13,
    WriteCurrentRatio = 14,
    WriteVoltageRatio = 15,
    WriteAlarm = 16,
    WriteAddress = 17,
    WriteEnergyControl = 18
};

struct ModbusRequest
{
    QByteArray frame;
    quint8 deviceAddress = 0;
    quint8 functionCode = 0;
    quint16 startAddress = 0;
    quint16 registerCount = 0;
    int timeoutMs = 3000;
    RequestKind kind = ReadGeneric;
};

class LinkTransport;
class QSerialPort;
class MicrosecondTimer;
class SerialTransport;

class ModbusRtuClient : public QObject
{
    Q_OBJECT

public:
    explicit ModbusRtuClient(QObject *parent = nullptr);
    // Talks through the given port, which the client owns from then on: any
    // QSerialPort subclass can stand in for the device. The parent comes first
    // and is not optional, so that ModbusRtuClient(nullptr) stays a call of the
    // constructor above.
    ModbusRtuClient(QObject *parent, QSerialPort *port);
    ~ModbusRtuClient() override;

    // A port spelled tcp://HOST:PORT (Modbus TCP) or rtu+tcp://HOST:PORT (RTU
    // frames over TCP) is a connection to a gateway, for which the baud rate
    // means nothing; any other name is a serial port.
    bool openPort(const QString &portName, int baudRate);
    void closePort();
    bool isConnected() const;

    bool readHoldingRegisters(RequestKind kind, quint8 deviceAddress, quint16 startAddress,
                              quint16 registerCount, quint16 timeoutMs);
    bool writeMultipleRegisters(RequestKind kind, quint8 deviceAddress, quint16 startAddress,
                                const QVector<quint16> &values, quint16 timeoutMs);

    bool readRegularData(quint8 deviceAddress);
    bool readPowerFactorData(quint8 deviceAddress);
    bool readFrequencyData(quint8 deviceAddress);
    bool readEnergyData(quint8 deviceAddress);
    bool readRatio(quint8 deviceAddress);
    bool readAlarmSettings(quint8 deviceAddress);
    bool readDeviceAddress(quint8 deviceAddress);
    bool readEnergyControl(quint8 deviceAddress);
    bool readDeviceInfo(quint8 deviceAddress);

    bool writeRatio(quint8 deviceAddress, quint16 currentRatio, quint16 voltageRatio);
    bool writeDeviceAddress(quint8 deviceAddress, quint16 newAddress);
    bool writeAlarmSettings(quint8 deviceAddress, quint16 paramSelect, quint16 upperLimit,
                            quint16 lowerLimit, quint16 delay, quint16 zeroAlarm,
                            quint16 displayFlash);
    bool writeEnergyControl(quint8 deviceAddress, quint16 value);

    // True while a request is in flight or queued.
    bool isBusy() const;

    // Whether the port itself is open. While the device is away (an unplugged
    // USB adapter, a dropped connection) the operator's connection stays and
    // this is false; each request then tries once to reopen the port by its
    // name or to connect again.
    bool isPortPresent() const;
    QString portName() const;
    // The line is a TCP connection to a gateway.
    bool isNetworkLink() const;
    // Reopens the line under another name from the next request on: a USB
    // adapter that came back under a new name after re-enumerating.
    void movePort(const QString &portName);
    // Tries to get a line that went away back now rather than at the next
    // request: a serial port is reopened, a connection is begun.
    void reconnect();

    // Silence the bus needs between two frames at the given baud rate, in
    // microseconds: 3.5 character times, and a fixed 1750 us above 19200 baud.
    static int interFrameSilenceUs(int baudRate);

    // How long every request waits for its answer, in milliseconds. 0, the
    // default, keeps each request's own timeout (3000 ms, 5000 ms for the large
    // measurement blocks); a slow gateway needs more, a sweep of silent
    // addresses much less.
    void setResponseTimeout(int ms);
    int responseTimeout() const { return responseTimeoutOverrideMs; }

    // What became of every request since the client was made or reset.
    const LinkStatistics &statistics() const { return linkStatistics; }
    void resetStatistics() { linkStatistics.clear(); }

signals:
    void dataReceived(QVector<quint16> data);
    void errorOccurred(QString error);
    void requestTimedOut(ushort startAddress, uchar deviceAddress);
    void connectionStatusChanged(bool connected);
    void allDataParsed();
    void regularDataParsed(MeasurementMap data);
    void energyDataParsed(MeasurementMap data);
    void frequencyDataParsed(MeasurementMap data);
    void powerFactorDataParsed(MeasurementMap data);
    void ratioRead(ushort currentRatio, ushort voltageRatio);
    void ratioWritten(bool success);
    void alarmSettingsRead(ushort paramSelect, ushort upperLimit, ushort lowerLimit, ushort delay,
                           ushort zeroAlarm, ushort displayFlash);
    void alarmSettingsWritten(bool success);
    void addressRead(ushort deviceAddress);
    void addressWritten(bool success);
    void energyControlRead(ushort energyControl);
    void energyControlWritten(bool success);
    void deviceInfoRead(QString model, QString software, QString hardware, QString protocol);
    // Every transaction's end, after its own result or failure signal and
    // before the next queued request goes out.
    void transactionFinished(TransactionOutcome outcome);
    // The line has nothing queued or in flight. Posted to the event loop, so
    // a receiver sees the client as it is then and may start new work at once.
    void lineIdle();
    // The bytes of each frame on the line: a request as sent, an answer as
    // accepted (after whatever came ahead of it, on its own), or everything
    // that arrived in a transaction that got no answer. A transaction keeps
    // at most what its answer and one largest frame can take; bytesCut counts
    // what came beyond that. Emitted only while something is connected to
    // it, so an unwatched line builds nothing for it.
    void frameSeen(bool sent, QByteArray bytes, int bytesCut);

private slots:
    void onReadyRead();
    void onTimeout();

private:
    bool queueWrite(RequestKind kind, quint8 deviceAddress, quint16 startAddress,
                    const QVector<quint16> &values, quint16 timeoutMs);
    void processNextRequest();
    void sendCurrentRequest();
    void endTransaction();
    void handleReadResponse(const QByteArray &frame);
    void handleWriteResponse();
    void handleExceptionResponse(quint8 code);
    void parseResponseData();
    void parseRatio();
    void parseAlarmSettings();
    void parseDeviceAddress();
    void parseEnergyControl();
    void continueDeviceInfo();
    void endWithoutAnswer(TransactionOutcome::Result result);
    void onLineLost();
    void onLineReopened();
    void writeCurrentRequest();
    void closeLine();
    int responseTimeoutMs() const;
    void finishTransaction(TransactionOutcome::Result result, quint8 exceptionCode = 0);
    void awaitRestOfAnswer();
    void stopAwaitingRest();
    void onRestDue();
    void announceIdleLater();
    void tapFrame(bool sent, const QByteArray &bytes, int bytesCut = 0);
    void tapAnswer(const QByteArray &frame);
    void endFlooded();

    // The serial line, kept for the client's whole life; a gateway's
    // connection while a tcp:// or rtu+tcp:// port is open. `line` is the one
    // in use.
    SerialTransport *serialLine;
    LinkTransport *networkLine = nullptr;
    LinkTransport *line;
    QTimer *responseTimer;
    QList<ModbusRequest> requestQueue;
    ModbusRequest currentRequest;
    bool waitingForResponse = false;
    AnswerBuffer answer;
    QVector<quint16> registerData;
    QString deviceModel;
    QString softwareVersion;
    QString hardwareVersion;

    // Keeps the bus quiet between frames: the next request waits on this
    // timer when the last answer ended less than one silence interval ago.
    MicrosecondTimer *silenceTimer;
    // Runs while the rest of an answer whose length is known is still on the
    // wire: the port is not read meanwhile, so a slow line wakes the client
    // a few times per answer instead of once for every byte or two.
    MicrosecondTimer *restTimer;
    QElapsedTimer sinceLastByte;
    int silenceUs = 1750;
    int baudRate = 0;
    int responseTimeoutOverrideMs = 0;
    LinkStatistics linkStatistics;
    // Bytes reached the current transaction: a timeout is then a garbled answer.
    bool bytesSinceSend = false;
    bool restAwaited = false;
    bool idleAnnouncementPosted = false;
    // Bumped by closePort, so that a transaction whose result slot closed the
    // port does not end whatever was started after it.
    quint64 transactionGeneration = 0;
    bool emittingResult = false;
    // The operator's connection. It outlives the port itself when the device
    // goes away (an unplugged USB adapter, a dropped connection): the port is
    // then closed and reopened by its name when the next request is sent.
    bool linkOpen = false;
    // The current request waits for a connection begun when it was due.
    bool awaitingLine = false;
};
