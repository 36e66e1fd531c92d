// The bytes one transaction received: kept up to what its answer can take
// (receiveLimit), scanned for the answer one byte once, and handed whole to
// the frame log, however the transaction ends.
#pragma once

#include "modbusframe.h"

#include <QByteArray>

class AnswerBuffer
{
public:
    // A new transaction for this request: nothing received yet.
    void begin(const PendingRequest &request);
    // Keeps what fits under the limit and counts the rest as cut off; the
    // number of bytes kept.
    int append(const QByteArray &chunk);
    // Scans what the last scan did not pass (see scanResponseFrom).
    ScanResult scan();
    // More came than the request's answer and one largest frame before it.
    bool overflowed() const { return cut > 0; }
    int limit() const { return maximum; }
    // Bytes taken in but not kept.
    qint64 cutBytes() const { return cut; }
    // From the first byte the scan has not passed: an answer still arriving.
    QByteArray unscanned() const { return kept.mid(scanned); }

    // For the frame log, each byte once: what the scan passed over before the
    // frame it accepted last, then everything kept and not taken yet.
    QByteArray takeSkipped();
    QByteArray takeRest();

private:
    PendingRequest request;
    QByteArray kept;
    int maximum = MaxRtuFrameSize;
    qint64 cut = 0;
    int scanned = 0;     // bytes the scan has passed
    int frameStart = -1; // where the frame accepted last begins
    int logged = 0;      // bytes the frame log has had
};
