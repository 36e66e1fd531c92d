// Modbus RTU framing: CRC-16/MODBUS, the two request frames we send and the
// scan that finds the answer to the pending request in the received bytes.
#pragma once

#include <QByteArray>
#include <QVector>
#include <QtGlobal>

quint16 calculateCrc16(const QByteArray &data);
bool checkCrc(const QByteArray &frame);
bool checkCrc(const char *frame, int size);

QByteArray buildReadRequest(quint8 deviceAddress, quint16 startAddress, quint16 registerCount);
QByteArray buildWriteRequest(quint8 deviceAddress, quint16 startAddress,
                             const QVector<quint16> &values);

// The request the scan matches answers against.
struct PendingRequest
{
    quint8 deviceAddress = 0;
    quint8 functionCode = 0;
    quint16 startAddress = 0;
    quint16 registerCount = 0;
};

struct ScanResult
{
    enum Outcome { NeedMoreBytes, ReadResponse, WriteConfirmation, Exception };
    Outcome outcome = NeedMoreBytes;
    QByteArray frame;         // the accepted frame
    quint8 exceptionCode = 0; // for Exception
};

// The largest RTU frame: the address, the largest PDU (253 bytes) and the CRC.
constexpr int MaxRtuFrameSize = 256;

// The most bytes one transaction keeps: the longest answer the request can
// get, and one largest frame ahead of it (a late answer to an earlier
// request, an echo, noise). More than that is a flood, not an answer.
int receiveLimit(const PendingRequest &request);

// Consumes skipped bytes and the accepted frame from the front of buffer; on
// NeedMoreBytes the buffer is left as it is.
ScanResult scanResponse(QByteArray &buffer, const PendingRequest &request);
// The same scan from position `from` of a buffer left whole: `from` ends past
// the bytes skipped and the frame accepted. Each byte is looked at once, so
// a scan costs the bytes it passes, whatever lies behind them.
ScanResult scanResponseFrom(const QByteArray &buffer, int &from, const PendingRequest &request);

// Registers of an accepted read response, high byte first.
QVector<quint16> unpackRegisters(const QByteArray &readResponse);
