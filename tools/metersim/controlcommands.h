// Commands on the simulator's stdin that change a running line: "delay-ms 20",
// "set 1 0x0923 5", "silent 3 on", "electrical 1 u=230 i=5", "tcp-close", ... Each yields
// the acknowledgement line to print.
#pragma once

#include "bus.h"
#include "tcpserver.h"

#include <string>

std::string runControlCommand(const std::string &line, Bus &bus, TcpSides &tcpSides);
