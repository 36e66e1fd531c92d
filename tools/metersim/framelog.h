// The optional record of every frame on the line, which tests read to see what the host
// sent and what the meters answered. Frames of a TCP connection carry its name as a fourth
// field ("tcp:2", "rtu+tcp:1"); those of the pty line have none.
#pragma once

#include "rtuframe.h"

#include <chrono>
#include <cstdio>
#include <string>

class FrameLog
{
public:
    FrameLog();
    ~FrameLog();
    FrameLog(const FrameLog &) = delete;
    FrameLog &operator=(const FrameLog &) = delete;

    bool open(const std::string &path, std::string &error);
    // A request is stamped with the moment its last byte came in, not the later one at which
    // the simulator got round to it: a loaded machine must not shorten the gap a reader
    // measures between a request and its answer.
    void received(const Bytes &frame, std::chrono::steady_clock::time_point heard,
                  const std::string &side = {})
    {
        write("RX", frame, side, heard);
    }
    void transmitted(const Bytes &frame, const std::string &side = {})
    {
        write("TX", frame, side, std::chrono::steady_clock::now());
    }

private:
    void write(const char *direction, const Bytes &frame, const std::string &side,
               std::chrono::steady_clock::time_point at);

    FILE *file = nullptr;
    std::chrono::steady_clock::time_point started;
};
