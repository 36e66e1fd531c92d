// One accepted TCP connection: another master on the meters' line, as a gateway connects
// it. Requests are cut from the stream (by the MBAP length for Modbus TCP; by length, else
// by a pause, for RTU frames), handed to the bus, and answered on this connection, in order.
// Nothing is paced: the wire's timing is the gateway's business.
#pragma once

#include "answerscheduler.h"
#include "answersink.h"
#include "bus.h"
#include "framelog.h"
#include "mbapframe.h"
#include "requestframer.h"
#include "wirepace.h"

#include <chrono>
#include <optional>
#include <string>

class TcpConnection : public AnswerSink
{
public:
    using Clock = std::chrono::steady_clock;

    // Takes over the connected, non-blocking socket; name marks its frames in the log.
    TcpConnection(int socket, Framing framing, const std::string &name);
    ~TcpConnection() override;
    TcpConnection(const TcpConnection &) = delete;
    TcpConnection &operator=(const TcpConnection &) = delete;

    int fd() const { return socket; }
    bool isOpen() const { return socket >= 0; }
    // What to poll for: input while the peer may still send, output while bytes wait.
    short events() const;
    // One turn of the poll loop: reads what the peer sent (revents: what the poll found),
    // hands complete requests to the bus and writes the answers that are due.
    void serve(short revents, Clock::time_point now, Bus &bus, FrameLog &log);
    // When a request ends by a pause or an answer is due; nullopt when nothing waits.
    std::optional<Clock::time_point> deadline() const;
    void close();

    size_t write(const Bytes &bytes) override;
    std::string logSide() const override { return origin.side; }

private:
    void readAvailable();
    void handOn(Clock::time_point now, Bus &bus, FrameLog &log);
    void flush();

    int socket;
    Framing framing;
    WirePace unpaced;
    RequestFramer rtuRequests{unpaced};
    MbapFramer mbapRequests;
    AnswerScheduler answers{unpaced};
    Origin origin;
    Bytes received;         // read this turn, not yet framed
    Bytes outgoing;         // answers the peer has not taken yet
    bool peerDone = false;  // the peer sent its end: answer what is pending, then close
    bool hangingUp = false; // cut off: close once the bytes sent so far are out
};
