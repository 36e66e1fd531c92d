// Cuts the byte stream from the host into request frames: by the length the function code
// implies, or, for anything it cannot tell, by a pause in the stream as an RTU receiver does.
// On a paced line each byte counts as arrived only once the wire has carried it.
#pragma once

#include "rtuframe.h"
#include "wirepace.h"

#include <chrono>
#include <optional>
#include <vector>

class RequestFramer
{
public:
    using Clock = std::chrono::steady_clock;

    struct Frame
    {
        Bytes bytes;
        // When its last byte was in, or the pause that ended it was over.
        Clock::time_point end;
    };

    explicit RequestFramer(WirePace &line) : wire(line) {}

    // Bytes the host wrote by now; they take the wire as soon as it is free.
    void append(const Bytes &bytes, Clock::time_point now);
    // The next complete frame, if any.
    std::optional<Frame> take(Clock::time_point now);
    // When the next frame will be complete; nullopt when nothing waits.
    std::optional<Clock::time_point> deadline() const;

private:
    static constexpr std::chrono::milliseconds silence{50};
    WirePace &wire;
    Bytes buffer;
    std::vector<Clock::time_point> arrivals; // of each byte in buffer
};
