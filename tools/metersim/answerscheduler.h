// Puts answers on the line at their due time, whole or in two pieces, one after another
// as a single transmitter would, and records each in the frame log as its last byte goes out.
#pragma once

#include "framelog.h"
#include "ptyport.h"
#include "rtuframe.h"

#include <chrono>
#include <deque>
#include <optional>

class AnswerScheduler
{
public:
    using Clock = std::chrono::steady_clock;

    void schedule(const Bytes &answer, Clock::time_point due, std::chrono::milliseconds splitGap);
    std::optional<Clock::time_point> deadline() const;
    void writeDue(Clock::time_point now, PtyPort &port, FrameLog &log);

private:
    struct Piece
    {
        Clock::time_point due;
        Bytes bytes;
        bool last;
    };
    std::deque<Piece> pieces;
    Bytes written; // of the answer being sent
};
