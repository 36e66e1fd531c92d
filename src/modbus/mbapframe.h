// Modbus TCP framing: the MBAP header (transaction, protocol 0, length, unit)
// in front of a PDU. The client itself speaks RTU frames; a Modbus TCP
// connection turns them into MBAP frames on the way out and back into the
// RTU form (unit as the address, the PDU, a CRC of its own) on the way in, so
// that everything above the connection reads answers the same way.
#pragma once

#include <QByteArray>
#include <QtGlobal>

constexpr int MbapHeaderSize = 7;
// The length field counts the unit and the PDU: at least a function code, at
// most the 253 bytes of the largest PDU.
constexpr int MbapMinLength = 2;
constexpr int MbapMaxLength = 254;

// The MBAP frame of an RTU frame (address, PDU, CRC): its CRC is dropped and
// the address becomes the unit identifier. Empty for a frame too short.
QByteArray mbapFromRtu(quint16 transaction, const QByteArray &rtuFrame);

struct MbapTake
{
    enum Outcome {
        NeedMoreBytes, // the buffer holds less than one whole frame
        Frame,         // a frame was taken from the front
        Malformed      // the front is no MBAP header (protocol or length wrong)
    };
    Outcome outcome = NeedMoreBytes;
    quint16 transaction = 0;
    QByteArray rtuFrame; // for Frame: unit, PDU and a CRC over both
    int size = 0;        // for Frame: the bytes it took on the wire
};

// Takes the first frame off the front of buffer; on NeedMoreBytes and
// Malformed the buffer is left as it is.
MbapTake takeMbapFrame(QByteArray &buffer);
// The frame that starts at position `at` of a buffer left as it is.
MbapTake readMbapFrame(const QByteArray &buffer, int at);
