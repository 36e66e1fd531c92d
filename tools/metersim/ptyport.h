// The simulator's end of the serial line: a pseudo-terminal pair whose slave side the host
// opens as its serial port.
#pragma once

#include "answersink.h"
#include "rtuframe.h"

#include <string>

class PtyPort : public AnswerSink
{
public:
    PtyPort() = default;
    ~PtyPort() override;
    PtyPort(const PtyPort &) = delete;
    PtyPort &operator=(const PtyPort &) = delete;

    bool open(const std::string &linkPath, std::string &error);
    int fd() const { return master; }
    const std::string &path() const { return slavePath; }
    // Appends what the host has written so far.
    void readInto(Bytes &buffer);
    // Bytes the line took; the rest is lost, as on a wire nobody listens to.
    size_t write(const Bytes &bytes) override;
    std::string logSide() const override { return {}; }
    // The speed the host set on its port, in baud; 0 when it is not a standard one.
    long hostBaud() const;

private:
    int master = -1;
    // Held open for the whole run: without it the master side reads EIO whenever the host
    // closes its port, and the next open would find a hung-up terminal.
    int slave = -1;
    std::string slavePath;
    std::string link;
};
