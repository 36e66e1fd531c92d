// The RS-485 line the simulated meters share: every meter hears every request, only the
// addressed one answers, and the line's faults are applied to what it says. Requests come
// from the pty or from a TCP connection; each answer goes back where its request came from.
#pragma once

#include "answerscheduler.h"
#include "framelog.h"
#include "meter.h"
#include "simoptions.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

// Where a request came from, and so where its answer goes.
struct Origin
{
    AnswerScheduler &answers;
    std::string side;        // the frame log's marker; empty for the pty
    bool connection = false; // a TCP connection, which can be closed mid-answer
};

class Bus
{
public:
    Bus(const SimOptions &options, FrameLog &log);
    bool isValid(std::string &error) const;

    // An RTU frame, from the pty or an RTU-over-TCP connection; heard: when its last byte
    // came in; answerFrom: the earliest moment a meter may start its answer.
    void handleRequest(const Bytes &frame, std::chrono::steady_clock::time_point heard,
                       std::chrono::steady_clock::time_point answerFrom, const Origin &origin);
    // A Modbus TCP request, MBAP header and PDU, whose unit id names the meter (0: all of
    // them, answered by none, as a broadcast on the line).
    void handleMbapRequest(const Bytes &request, std::chrono::steady_clock::time_point answerFrom,
                           const Origin &origin);
    RuntimeSettings &settings() { return current; }
    // The meter that answers at this address now, or null.
    Meter *meter(int address);

private:
    // The meter's answer in the request's framing, unless a fault keeps it silent or drops it.
    Bytes answerOf(Meter &meter, Framing framing, const Bytes &request);
    std::chrono::steady_clock::time_point dueFrom(std::chrono::steady_clock::time_point from) const;
    void send(Bytes answer, std::chrono::steady_clock::time_point answerFrom, const Origin &origin);
    bool silenced(const Meter &meter, const std::optional<RegisterRange> &range) const;
    const RegisterFault *exceptionFor(const Meter &meter, const std::optional<RegisterRange> &range,
                                      bool isWrite) const;
    bool writeIgnored(const Meter &meter, const std::optional<RegisterRange> &range,
                      bool isWrite) const;

    std::vector<std::unique_ptr<Meter>> meters;
    RuntimeSettings current;
    FrameLog &log;
    unsigned long answers = 0;
};
