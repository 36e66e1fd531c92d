// Puts answers on the line at their due time, whole or in two pieces, one after another
// as a single transmitter would, and records each in the frame log as its last byte goes out.
// On a paced line the bytes go out a few at a time, as the wire would carry them. The line is
// the pty or a TCP connection (each has a scheduler of its own, unpaced).
#pragma once

#include "answersink.h"
#include "framelog.h"
#include "rtuframe.h"
#include "wirepace.h"

#include <chrono>
#include <deque>
#include <optional>

class AnswerScheduler
{
public:
    using Clock = std::chrono::steady_clock;

    explicit AnswerScheduler(WirePace &line) : wire(line) {}

    // What the sender does once an answer is out.
    enum class Then { Continue, HangUp };

    void schedule(const Bytes &answer, Clock::time_point due, std::chrono::milliseconds splitGap,
                  Then then = Then::Continue);
    // When the next bytes are due; nullopt when nothing waits.
    std::optional<Clock::time_point> deadline() const;
    // Writes what is due by now. True once an answer to hang up after is out: the sink is
    // to be closed, and the answers after it are dropped.
    bool writeDue(Clock::time_point now, AnswerSink &sink, FrameLog &log);

private:
    struct Answer
    {
        Bytes bytes;
        Clock::time_point due;
        size_t splitAt = 0; // bytes before the gap; all of them when sent whole
        Clock::duration gap{0};
        bool started = false;
        Clock::time_point start; // on the wire, once started
        size_t sent = 0;
        Then then = Then::Continue;
    };
    // From the answer's start to the end of its count-th byte.
    Clock::duration offsetOf(const Answer &answer, size_t count) const;
    size_t bytesDue(const Answer &answer, Clock::time_point now) const;

    WirePace &wire;
    std::deque<Answer> answers;
    Bytes written; // of the answer being sent
    Clock::time_point lastChunk{};
};
