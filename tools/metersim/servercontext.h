// A libmodbus server context that talks to no device and no network: each request is written
// into one end of a socket pair, libmodbus reads it from the other and writes its answer
// back. Requests are parsed and answers built by libmodbus itself, an implementation
// independent of the host's own.
#pragma once

#include "modbusadu.h"

#include <modbus.h>
#include <optional>

class ServerContext
{
public:
    // slave: the address an RTU context answers; a TCP context answers every unit id.
    ServerContext(Framing framing, int slave);
    ~ServerContext();
    ServerContext(const ServerContext &) = delete;
    ServerContext &operator=(const ServerContext &) = delete;

    bool isValid() const { return ctx && fds[0] >= 0; }
    void setSlave(int slave);

    // libmodbus's answer to one complete request against the mapping: nullopt when it takes
    // no request from the bytes (a bad CRC, a frame cut short), else what it sent back,
    // empty when it sends nothing (an RTU broadcast).
    std::optional<Bytes> reply(const Bytes &request, modbus_mapping_t *mapping);
    // The exception answer to the request. Codes libmodbus does not know (0x0C and up) are
    // still valid answers; they are framed here the way libmodbus frames the others.
    Bytes replyException(const Bytes &request, uint8_t code);

private:
    Bytes collectAnswer();
    static void drain(int fd);

    Framing framing;
    modbus_t *ctx = nullptr;
    // libmodbus reads requests from and writes answers to fds[0]; the simulator uses fds[1].
    int fds[2] = {-1, -1};
};
