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
    void received(const Bytes &frame, const std::string &side = {}) { write("RX", frame, side); }
    void transmitted(const Bytes &frame, const std::string &side = {}) { write("TX", frame, side); }

private:
    void write(const char *direction, const Bytes &frame, const std::string &side);

    FILE *file = nullptr;
    std::chrono::steady_clock::time_point started;
};
