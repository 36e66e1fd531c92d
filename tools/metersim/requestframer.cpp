#include "requestframer.h"

void RequestFramer::append(const Bytes &bytes, Clock::time_point now)
{
    if (bytes.empty())
        return;
    buffer.insert(buffer.end(), bytes.begin(), bytes.end());
    lastByte = now;
}

std::optional<Bytes> RequestFramer::take(Clock::time_point now)
{
    if (buffer.empty())
        return std::nullopt;
    size_t length = rtuRequestLength(buffer);
    if (length == 0 || length > buffer.size()) {
        // A pty delivers a frame written at once in one piece; bytes that stay incomplete
        // through a pause are whatever the host sent, handed on as one frame.
        if (now - lastByte < silence)
            return std::nullopt;
        length = buffer.size();
    }
    Bytes frame(buffer.begin(), buffer.begin() + long(length));
    buffer.erase(buffer.begin(), buffer.begin() + long(length));
    return frame;
}

std::optional<RequestFramer::Clock::time_point> RequestFramer::deadline() const
{
    if (buffer.empty())
        return std::nullopt;
    return lastByte + silence;
}
