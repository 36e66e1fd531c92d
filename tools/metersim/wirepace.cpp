// Byte and silence times of a paced line, kept in whole nanoseconds.
#include "wirepace.h"

#include <algorithm>

namespace {

constexpr long long bitsPerByte = 10; // start, 8 data, stop
constexpr long long nsPerSecond = 1000000000;

} // namespace

WirePace::WirePace(long baud) : bitsPerSecond(std::max(0L, baud))
{
    if (!paced())
        return;
    // 3.5 characters of 11 bits, as a receiver counts them; above 19200 baud receivers use
    // a fixed time, since a few character times would be too short to tell apart.
    if (bitsPerSecond > 19200)
        silence = std::chrono::microseconds(1750);
    else
        silence = std::chrono::nanoseconds(35 * 11 * nsPerSecond / 10 / bitsPerSecond);
    chunk = std::clamp<Clock::duration>(silence / 2, std::chrono::milliseconds(1),
                                        std::chrono::milliseconds(2));
}

WirePace::Clock::duration WirePace::bytesTime(size_t count) const
{
    if (!paced())
        return Clock::duration::zero();
    return std::chrono::nanoseconds(static_cast<long long>(count) * bitsPerByte * nsPerSecond /
                                    bitsPerSecond);
}

size_t WirePace::bytesWithin(Clock::duration elapsed, size_t count) const
{
    if (elapsed < Clock::duration::zero())
        return 0;
    if (!paced() || elapsed >= bytesTime(count))
        return count;
    const long long ns = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
    auto done = static_cast<size_t>(ns * bitsPerSecond / (bitsPerByte * nsPerSecond));
    // bytesTime rounds down; agree with it exactly, or a wakeup at a byte's end would find
    // that byte not yet out and wake again at once.
    while (done < count && bytesTime(done + 1) <= elapsed)
        ++done;
    while (done > 0 && bytesTime(done) > elapsed)
        --done;
    return done;
}

WirePace::Clock::time_point WirePace::startAt(Clock::time_point wanted) const
{
    return std::max(wanted, freeAt);
}

void WirePace::occupyUntil(Clock::time_point until)
{
    freeAt = std::max(freeAt, until);
}
