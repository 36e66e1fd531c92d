// Cuts the byte stream from the host into request frames: by the length the function code
// implies, or, for anything it cannot tell, by a pause in the stream as an RTU receiver does.
#pragma once

#include "rtuframe.h"

#include <chrono>
#include <optional>

class RequestFramer
{
public:
    using Clock = std::chrono::steady_clock;

    void append(const Bytes &bytes, Clock::time_point now);
    // The next complete frame, if any.
    std::optional<Bytes> take(Clock::time_point now);
    // When pending bytes will count as a frame by silence; nullopt when nothing waits.
    std::optional<Clock::time_point> deadline() const;

private:
    static constexpr std::chrono::milliseconds silence{50};
    Bytes buffer;
    Clock::time_point lastByte;
};
