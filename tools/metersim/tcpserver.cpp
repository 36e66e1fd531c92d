/*
 * Keeps one loopback listening socket and its accepted connections for the poll loop. addPollFds
 * puts the listener first and each connection after it, and serve reads the poll results back in
 * that same order. The two must therefore be called in turn, with no connection added or removed
 * between them. Each connection is held by a unique_ptr, so dropping it closes its socket.
 */
#include "tcpserver.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

TcpServer::TcpServer(Framing kind) : framing(kind) {}

TcpServer::~TcpServer()
{
    // The connections are dropped first, so their sockets close before the listener does.
    connections.clear();
    if (listener >= 0)
        close(listener);
}

bool TcpServer::listen(int port, std::string &error)
{
    listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listener < 0) {
        error = std::string("cannot create a TCP socket: ") + strerror(errno);
        return false;
    }
    const int on = 1;
    // SO_REUSEADDR lets a restarted simulator bind a port whose old connections still linger.
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    // Only the loopback interface is bound, so nothing outside this host can connect.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(listener, 16) != 0) {
        error = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + strerror(errno);
        return false;
    }
    socklen_t length = sizeof address;
    // With port 0 the system picks the port; getsockname reads it back for url.
    getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length);
    boundPort = ntohs(address.sin_port);
    return true;
}

std::string TcpServer::url() const
{
    return std::string(framing == Framing::Tcp ? "tcp" : "rtu+tcp") +
           "://127.0.0.1:" + std::to_string(boundPort);
}

void TcpServer::addPollFds(std::vector<pollfd> &fds) const
{
    fds.push_back({listener, POLLIN, 0});
    for (const auto &connection : connections)
        fds.push_back({connection->fd(), connection->events(), 0});
}

void TcpServer::serve(const pollfd *polled, Clock::time_point now, Bus &bus, FrameLog &log)
{
    for (size_t i = 0; i < connections.size(); ++i)
        connections[i]->serve(polled[1 + i].revents, now, bus, log);
    // Closed connections are removed only after the loop, so the indices match the poll entries
    // throughout it.
    connections.erase(std::remove_if(connections.begin(), connections.end(),
                                     [](const auto &c) { return !c->isOpen(); }),
                      connections.end());
    // Accepting last keeps the new connection out of this turn, which has no poll entry for it.
    if (polled[0].revents & POLLIN)
        accept();
}

void TcpServer::accept()
{
    // At most one connection is taken per turn. A failed accept is ignored, and the listener stays
    // polled.
    const int connected = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (connected < 0)
        return;
    // Answers leave as the meters give them, not when the peer acknowledged the last piece.
    const int on = 1;
    setsockopt(connected, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    const std::string name =
        std::string(framing == Framing::Tcp ? "tcp:" : "rtu+tcp:") + std::to_string(++accepted);
    connections.push_back(std::make_unique<TcpConnection>(connected, framing, name));
}

std::optional<TcpServer::Clock::time_point> TcpServer::deadline() const
{
    std::optional<Clock::time_point> first;
    for (const auto &connection : connections) {
        const auto next = connection->deadline();
        if (next && (!first || *next < *first))
            first = next;
    }
    return first;
}

void TcpServer::closeConnections()
{
    connections.clear();
}
