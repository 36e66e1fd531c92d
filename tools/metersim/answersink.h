// Where answers go out: the pseudo-terminal, or one TCP connection.
#pragma once

#include "rtuframe.h"

#include <string>

class AnswerSink
{
public:
    virtual ~AnswerSink() = default;
    // Bytes the other side took; on the pty the rest is lost, as on a wire nobody listens to.
    virtual size_t write(const Bytes &bytes) = 0;
    // How the frame log marks this side's frames; empty for the pty line.
    virtual std::string logSide() const = 0;
};
