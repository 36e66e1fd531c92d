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
    std::string side; // the frame log's marker; empty for the pty
};

class Bus
{
public:
    Bus(const SimOptions &options, FrameLog &log);
    bool isValid(std::string &error) const;

    // An RTU frame; answerFrom: the earliest moment a meter may start its answer.
    void handleRequest(const Bytes &frame, std::chrono::steady_clock::time_point answerFrom,
                       const Origin &origin);
    RuntimeSettings &settings() { return current; }
    // The meter that answers at this address now, or null.
    Meter *meter(int address);

private:
    bool silenced(const Meter &meter, const std::optional<RegisterRange> &range) const;
    const RegisterFault *exceptionFor(const Meter &meter,
                                      const std::optional<RegisterRange> &range) const;

    std::vector<std::unique_ptr<Meter>> meters;
    RuntimeSettings current;
    FrameLog &log;
    unsigned long answers = 0;
};
