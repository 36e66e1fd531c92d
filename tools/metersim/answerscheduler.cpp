#include "answerscheduler.h"

#include <algorithm>

void AnswerScheduler::schedule(const Bytes &answer, Clock::time_point due,
                               std::chrono::milliseconds splitGap)
{
    if (answer.empty())
        return;
    // An answer never overtakes the one before it: the meter has one transmitter.
    if (!pieces.empty())
        due = std::max(due, pieces.back().due);
    if (splitGap.count() > 0 && answer.size() > 1) {
        const auto half = answer.begin() + long(answer.size() / 2);
        pieces.push_back({due, Bytes(answer.begin(), half), false});
        pieces.push_back({due + splitGap, Bytes(half, answer.end()), true});
    } else {
        pieces.push_back({due, answer, true});
    }
}

std::optional<AnswerScheduler::Clock::time_point> AnswerScheduler::deadline() const
{
    if (pieces.empty())
        return std::nullopt;
    return pieces.front().due;
}

void AnswerScheduler::writeDue(Clock::time_point now, PtyPort &port, FrameLog &log)
{
    while (!pieces.empty() && pieces.front().due <= now) {
        const Piece piece = pieces.front();
        pieces.pop_front();
        if (piece.last) {
            // Logged before the last byte goes out, so a host that has the answer always
            // finds it in the log. Only a port nobody reads refuses bytes; what it drops
            // is then in the log all the same.
            written.insert(written.end(), piece.bytes.begin(), piece.bytes.end());
            log.transmitted(written);
            written.clear();
            port.write(piece.bytes);
        } else {
            const size_t sent = port.write(piece.bytes);
            written.insert(written.end(), piece.bytes.begin(), piece.bytes.begin() + long(sent));
        }
    }
}
