/*
 * Moves bytes between one accepted socket and the bus. Each poll turn reads everything waiting
 * into received, cuts it into requests with the framer for this connection's framing, and hands
 * them to the bus. It then passes this connection to the answer scheduler, which writes due
 * answers through write into outgoing, and flush sends as much of that as the socket takes. The
 * connection closes on socket errors, on a stream that cannot be framed, on an oversized backlog,
 * or once it is winding down and nothing is left to send.
 */
#include "tcpconnection.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A master that sends requests and never reads its answers is cut off here.
constexpr size_t outgoingLimit = 1 << 20;

} // namespace

TcpConnection::TcpConnection(int connected, Framing kind, const std::string &name)
    : socket(connected), framing(kind), origin{answers, name, true}
{
}

TcpConnection::~TcpConnection()
{
    close();
}

void TcpConnection::close()
{
    // A socket of -1 marks the connection closed, so a second close does nothing.
    if (socket < 0)
        return;
    // Unread input would make the close a reset, which may cost the peer the bytes it has
    // not read yet; it closes with an orderly end instead.
    uint8_t chunk[512];
    // The drain ends when recv returns 0 at the peer's end, or -1 once this non-blocking socket is
    // empty.
    while (recv(socket, chunk, sizeof chunk, 0) > 0) {
    }
    ::close(socket);
    socket = -1;
}

short TcpConnection::events() const
{
    // After the peer's end or a hang-up nothing more is read, so the poll does not keep waking for
    // a readable end of stream.
    short wanted = peerDone || hangingUp ? 0 : POLLIN;
    if (!outgoing.empty())
        wanted |= POLLOUT;
    return wanted;
}

void TcpConnection::serve(short revents, Clock::time_point now, Bus &bus, FrameLog &log)
{
    if (!isOpen())
        return;
    if (revents & (POLLERR | POLLHUP)) {
        // Reset, or gone both ways: nobody is left to answer.
        close();
        return;
    }
    if (revents & POLLOUT)
        flush();
    if (isOpen() && (revents & POLLIN))
        readAvailable();
    if (!isOpen())
        return;
    if (!hangingUp)
        handOn(now, bus, log);
    // This uses the clock after reading and handing on, not the turn's start time. A true return
    // marks the connection for closing once outgoing drains.
    if (isOpen() && answers.writeDue(Clock::now(), *this, log))
        hangingUp = true;
    // A finished peer stays open while a request or an answer is still pending, so it gets every
    // answer first.
    if (isOpen() && outgoing.empty() && (hangingUp || (peerDone && !deadline())))
        close();
}

void TcpConnection::readAvailable()
{
    uint8_t chunk[512];
    for (;;) {
        // Reads until the non-blocking socket is empty. A 0 is the peer's orderly end; any error
        // but EAGAIN or EWOULDBLOCK closes the connection.
        const ssize_t n = recv(socket, chunk, sizeof chunk, 0);
        if (n > 0) {
            received.insert(received.end(), chunk, chunk + n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            peerDone = true;
        else if (errno != EAGAIN && errno != EWOULDBLOCK)
            close();
        return;
    }
}

void TcpConnection::handOn(Clock::time_point now, Bus &bus, FrameLog &log)
{
    if (framing == Framing::Rtu) {
        // An unfinished frame stays in the framer across turns, since its end may come from a
        // pause measured from now.
        rtuRequests.append(received, now);
        received.clear();
        while (auto frame = rtuRequests.take(now))
            bus.handleRequest(frame->bytes, frame->end, frame->end, origin);
        return;
    }
    mbapRequests.append(received);
    received.clear();
    while (auto request = mbapRequests.take())
        bus.handleMbapRequest(*request, now, origin);
    if (const auto junk = mbapRequests.lost()) {
        // No later request could be found in this stream.
        log.received(*junk, now, origin.side);
        close();
    }
}

std::optional<TcpConnection::Clock::time_point> TcpConnection::deadline() const
{
    if (!isOpen())
        return std::nullopt;
    // Only RTU framing waits on a pause; an MBAP request is complete by its length alone.
    const auto framed = framing == Framing::Rtu ? rtuRequests.deadline() : std::nullopt;
    const auto answer = answers.deadline();
    if (framed && answer)
        return std::min(*framed, *answer);
    return framed ? framed : answer;
}

size_t TcpConnection::write(const Bytes &bytes)
{
    if (!isOpen())
        return 0;
    outgoing.insert(outgoing.end(), bytes.begin(), bytes.end());
    flush();
    // The check follows flush, so only bytes the peer has not taken count; more than 1 MiB left
    // over closes the connection. The full count is returned because queued bytes go out later.
    if (outgoing.size() > outgoingLimit)
        close();
    return bytes.size();
}

void TcpConnection::flush()
{
    while (isOpen() && !outgoing.empty()) {
        // With MSG_NOSIGNAL, a send to a vanished peer fails with an error instead of raising
        // SIGPIPE.
        const ssize_t n = send(socket, outgoing.data(), outgoing.size(), MSG_NOSIGNAL);
        if (n > 0) {
            outgoing.erase(outgoing.begin(), outgoing.begin() + n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;
        } else {
            // A send returning 0 also lands here, and close makes isOpen false, which ends the
            // loop.
            close();
        }
    }
}
