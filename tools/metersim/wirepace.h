// The time an RS-485 wire at a set speed takes to carry bytes, and when the one wire the
// host and the meters share is free again; without a speed, bytes take no time at all.
#pragma once

#include <chrono>
#include <cstddef>

class WirePace
{
public:
    using Clock = std::chrono::steady_clock;

    // 0 leaves the line as fast as the pseudo-terminal.
    explicit WirePace(long baud = 0);

    bool paced() const { return bitsPerSecond > 0; }
    // From the start of the first byte to the end of the count-th (10 bits a byte).
    Clock::duration bytesTime(size_t count) const;
    // How many whole bytes of count sent back to back are out after elapsed.
    size_t bytesWithin(Clock::duration elapsed, size_t count) const;
    // The quiet after a frame that tells a receiver the frame has ended.
    Clock::duration frameSilence() const { return silence; }
    // How often a sender hands bytes on: well inside the silence, so the pieces of one frame
    // never look like two frames.
    Clock::duration chunkInterval() const { return chunk; }

    // When a sender that wants the wire at wanted gets it: half duplex, so not while
    // someone else's bytes are still on it.
    Clock::time_point startAt(Clock::time_point wanted) const;
    // Marks the wire busy up to until.
    void occupyUntil(Clock::time_point until);

private:
    long bitsPerSecond;
    Clock::duration silence{0};
    Clock::duration chunk{0};
    Clock::time_point freeAt{};
};
