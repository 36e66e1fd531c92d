// The optional record of every frame on the line, which tests read to see what the host
// sent and what the meters answered.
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
    void received(const Bytes &frame) { write("RX", frame); }
    void transmitted(const Bytes &frame) { write("TX", frame); }

private:
    void write(const char *direction, const Bytes &frame);

    FILE *file = nullptr;
    std::chrono::steady_clock::time_point started;
};
