// Request framing over the line's byte arrival times.
#include "requestframer.h"

void RequestFramer::append(const Bytes &bytes, Clock::time_point now)
{
    if (bytes.empty())
        return;
    const Clock::time_point start = wire.startAt(now);
    for (size_t i = 0; i < bytes.size(); ++i)
        arrivals.push_back(start + wire.bytesTime(i + 1));
    buffer.insert(buffer.end(), bytes.begin(), bytes.end());
    wire.occupyUntil(arrivals.back());
}

std::optional<RequestFramer::Frame> RequestFramer::take(Clock::time_point now)
{
    if (buffer.empty())
        return std::nullopt;
    size_t length = rtuRequestLength(buffer);
    Clock::time_point end;
    if (length == 0 || length > buffer.size()) {
        // A pty delivers a frame written at once in one piece; bytes that stay incomplete
        // through a pause are whatever the host sent, handed on as one frame.
        if (now - arrivals.back() < silence)
            return std::nullopt;
        length = buffer.size();
        end = now;
    } else {
        end = arrivals[length - 1];
        if (end > now)
            return std::nullopt;
    }
    Frame frame{Bytes(buffer.begin(), buffer.begin() + long(length)), end};
    buffer.erase(buffer.begin(), buffer.begin() + long(length));
    arrivals.erase(arrivals.begin(), arrivals.begin() + long(length));
    return frame;
}

std::optional<RequestFramer::Clock::time_point> RequestFramer::deadline() const
{
    if (buffer.empty())
        return std::nullopt;
    const size_t length = rtuRequestLength(buffer);
    if (length == 0 || length > buffer.size())
        return arrivals.back() + silence;
    return arrivals[length - 1];
}
