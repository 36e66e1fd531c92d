// One TCP side of the simulator, as an RS-485-to-Ethernet gateway presents the meters: a
// listening socket on 127.0.0.1 and the connections it accepted, each one more master on the
// line. Modbus TCP (Framing::Tcp, "tcp://") or RTU frames over TCP (Framing::Rtu, "rtu+tcp://").
#pragma once

#include "bus.h"
#include "framelog.h"
#include "tcpconnection.h"

#include <chrono>
#include <memory>
#include <optional>
#include <poll.h>
#include <string>
#include <vector>

class TcpServer
{
public:
    using Clock = std::chrono::steady_clock;

    explicit TcpServer(Framing framing);
    ~TcpServer();
    TcpServer(const TcpServer &) = delete;
    TcpServer &operator=(const TcpServer &) = delete;

    // port 0: one the system chooses.
    bool listen(int port, std::string &error);
    // "tcp://127.0.0.1:PORT" or "rtu+tcp://127.0.0.1:PORT", with the port bound.
    std::string url() const;

    // Appends what to poll: the listening socket, then each connection.
    void addPollFds(std::vector<pollfd> &fds) const;
    // Serves what the poll found in the entries addPollFds added, starting at polled; then
    // accepts a new connection if one waits.
    void serve(const pollfd *polled, Clock::time_point now, Bus &bus, FrameLog &log);
    std::optional<Clock::time_point> deadline() const;
    // Closes every connection now, as a gateway that reboots; listening goes on.
    void closeConnections();

private:
    void accept();

    Framing framing;
    int listener = -1;
    int boundPort = 0;
    unsigned long accepted = 0;
    std::vector<std::unique_ptr<TcpConnection>> connections;
};

// The sides enabled, Modbus TCP first.
using TcpSides = std::vector<std::unique_ptr<TcpServer>>;
