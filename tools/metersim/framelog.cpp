#include "framelog.h"

#include <cerrno>
#include <cstring>

FrameLog::FrameLog() : started(std::chrono::steady_clock::now()) {}

FrameLog::~FrameLog()
{
    if (file)
        fclose(file);
}

bool FrameLog::open(const std::string &path, std::string &error)
{
    file = fopen(path.c_str(), "a");
    if (!file) {
        error = "cannot open frame log " + path + ": " + strerror(errno);
        return false;
    }
    return true;
}

void FrameLog::write(const char *direction, const Bytes &frame, const std::string &side,
                     std::chrono::steady_clock::time_point at)
{
    if (!file)
        return;
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(at - started).count();
    // One write per line, flushed at once: a reader never sees half a line for long and
    // never loses one when the simulator is killed.
    fprintf(file, "%lld %s %s%s%s\n", static_cast<long long>(us), direction, toHex(frame).c_str(),
            side.empty() ? "" : " ", side.c_str());
    fflush(file);
}
