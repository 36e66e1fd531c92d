// What a transaction received, bounded, scanned and logged.
#include "answerbuffer.h"

void AnswerBuffer::begin(const PendingRequest &pending)
{
    request = pending;
    maximum = receiveLimit(request);
    kept.clear();
    cut = 0;
    scanned = 0;
    frameStart = -1;
    logged = 0;
}

int AnswerBuffer::append(const QByteArray &chunk)
{
    // The room is clamped at zero, so nothing is kept once the limit is reached. For example, with
    // a limit of 256, 250 bytes kept and a chunk of 10, 6 bytes are kept, 4 are added to cut, and
    // 6 is returned.
    const int room = qMax(0, maximum - kept.size());
    const int taken = qMin(room, int(chunk.size()));
    kept.append(chunk.constData(), taken);
    cut += chunk.size() - taken;
    return taken;
}

ScanResult AnswerBuffer::scan()
{
    const ScanResult result = scanResponseFrom(kept, scanned, request);
    if (result.outcome != ScanResult::NeedMoreBytes)
        frameStart = scanned - result.frame.size();
    return result;
}

QByteArray AnswerBuffer::takeSkipped()
{
    // Nothing is skipped before an accepted frame when none was accepted (frameStart is -1) or
    // when the log is already past it.
    if (frameStart < logged)
        return {};
    const QByteArray skipped = kept.mid(logged, frameStart - logged);
    // The accepted frame is counted as taken too, so the next take starts after it.
    logged = scanned;
    return skipped;
}

QByteArray AnswerBuffer::takeRest()
{
    const QByteArray rest = kept.mid(logged);
    logged = kept.size();
    return rest;
}
