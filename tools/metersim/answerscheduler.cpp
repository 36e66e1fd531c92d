// Answer timing: when each answer may start, and how much of it is out by now.
#include "answerscheduler.h"

#include <algorithm>
#include <utility>

void AnswerScheduler::schedule(const Bytes &answer, Clock::time_point due,
                               std::chrono::milliseconds splitGap, Then then)
{
    if (answer.empty())
        return;
    Answer next;
    next.bytes = answer;
    next.due = due;
    const bool split = splitGap.count() > 0 && answer.size() > 1;
    next.splitAt = split ? answer.size() / 2 : answer.size();
    next.gap = split ? Clock::duration(splitGap) : Clock::duration::zero();
    next.then = then;
    answers.push_back(std::move(next));
}

WirePace::Clock::duration AnswerScheduler::offsetOf(const Answer &answer, size_t count) const
{
    return wire.bytesTime(count) + (count > answer.splitAt ? answer.gap : Clock::duration::zero());
}

size_t AnswerScheduler::bytesDue(const Answer &answer, Clock::time_point now) const
{
    const Clock::duration elapsed = now - answer.start;
    const size_t first = wire.bytesWithin(elapsed, answer.splitAt);
    if (first < answer.splitAt)
        return first;
    return std::max(first, wire.bytesWithin(elapsed - answer.gap, answer.bytes.size()));
}

std::optional<AnswerScheduler::Clock::time_point> AnswerScheduler::deadline() const
{
    if (answers.empty())
        return std::nullopt;
    const Answer &front = answers.front();
    if (!front.started)
        return front.due;
    const Clock::time_point next = front.start + offsetOf(front, front.sent + 1);
    const size_t pieceEnd = front.sent < front.splitAt ? front.splitAt : front.bytes.size();
    const Clock::time_point end = front.start + offsetOf(front, pieceEnd);
    // Every wakeup costs far more than the bytes it writes, so slow lines get theirs a
    // few at a time; the last byte before a gap or the end still leaves on time.
    return std::min(std::max(next, lastChunk + wire.chunkInterval()), end);
}

bool AnswerScheduler::writeDue(Clock::time_point now, AnswerSink &sink, FrameLog &log)
{
    while (!answers.empty()) {
        Answer &answer = answers.front();
        if (!answer.started) {
            if (answer.due > now)
                return false;
            // An answer never overtakes the one before it, nor talks over the host: the
            // line has one wire.
            answer.start = wire.startAt(answer.due);
            answer.started = true;
            wire.occupyUntil(answer.start + offsetOf(answer, answer.bytes.size()));
        }
        const size_t due = bytesDue(answer, now);
        if (due > answer.sent) {
            const Bytes chunk(answer.bytes.begin() + long(answer.sent),
                              answer.bytes.begin() + long(due));
            if (due == answer.bytes.size()) {
                // Logged before the last byte goes out, so a host that has the answer always
                // finds it in the log. Only a port nobody reads refuses bytes; what it drops
                // is then in the log all the same.
                written.insert(written.end(), chunk.begin(), chunk.end());
                log.transmitted(written, sink.logSide());
                written.clear();
                sink.write(chunk);
            } else {
                const size_t took = sink.write(chunk);
                written.insert(written.end(), chunk.begin(), chunk.begin() + long(took));
            }
            answer.sent = due;
            lastChunk = now;
        }
        if (answer.sent < answer.bytes.size())
            return false;
        if (answer.then == Then::HangUp) {
            answers.clear();
            return true;
        }
        answers.pop_front();
    }
    return false;
}
