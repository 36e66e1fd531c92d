#include "servercontext.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

ServerContext::ServerContext(Framing kind, int slave) : framing(kind)
{
    // The context never opens a device or connects: it talks through the socket pair.
    ctx = framing == Framing::Rtu ? modbus_new_rtu("/dev/null", 9600, 'N', 8, 1)
                                  : modbus_new_tcp("127.0.0.1", MODBUS_TCP_DEFAULT_PORT);
    if (!ctx)
        return;
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
        fds[0] = fds[1] = -1;
        return;
    }
    fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    modbus_set_slave(ctx, slave);
    modbus_set_socket(ctx, fds[0]);
    // Requests are handed over complete; the timeouts only keep a short frame from
    // blocking the line forever.
    modbus_set_indication_timeout(ctx, 0, 200000);
    modbus_set_byte_timeout(ctx, 0, 50000);
}

ServerContext::~ServerContext()
{
    if (ctx)
        modbus_free(ctx);
    for (int fd : fds)
        if (fd >= 0)
            close(fd);
}

void ServerContext::setSlave(int slave)
{
    modbus_set_slave(ctx, slave);
}

std::optional<Bytes> ServerContext::reply(const Bytes &request, modbus_mapping_t *mapping)
{
    drain(fds[0]);
    drain(fds[1]);
    if (write(fds[1], request.data(), request.size()) != ssize_t(request.size()))
        return std::nullopt;
    uint8_t received[MODBUS_MAX_ADU_LENGTH];
    const int length = modbus_receive(ctx, received);
    if (length <= 0) {
        // A request libmodbus rejects (bad CRC, EMBBADCRC) is forgotten, as on a real line.
        drain(fds[0]);
        return std::nullopt;
    }
    const int sent = modbus_reply(ctx, received, length, mapping);
    if (sent < 0)
        return std::nullopt;
    return sent > 0 ? collectAnswer() : Bytes{};
}

Bytes ServerContext::replyException(const Bytes &request, uint8_t code)
{
    const size_t header = aduHeaderLength(framing);
    if (request.size() < header + 1)
        return {};
    if (code >= MODBUS_EXCEPTION_MAX) {
        Bytes answer(request.begin(), request.begin() + long(header));
        answer.push_back(uint8_t(request[header] | 0x80));
        answer.push_back(code);
        if (framing == Framing::Rtu) {
            answer.resize(answer.size() + 2);
            rtuResealCrc(answer);
        } else {
            answer[2] = answer[3] = 0; // protocol id
            answer[4] = 0;             // length: unit id, function, code
            answer[5] = 3;
        }
        return answer;
    }
    drain(fds[1]);
    if (modbus_reply_exception(ctx, request.data(), code) <= 0)
        return {};
    return collectAnswer();
}

Bytes ServerContext::collectAnswer()
{
    Bytes answer;
    uint8_t buffer[MODBUS_MAX_ADU_LENGTH];
    ssize_t n;
    while ((n = read(fds[1], buffer, sizeof buffer)) > 0)
        answer.insert(answer.end(), buffer, buffer + n);
    return answer;
}

void ServerContext::drain(int fd)
{
    // Leftovers of an earlier frame must not be read as the start of the next one.
    const int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    uint8_t buffer[MODBUS_MAX_ADU_LENGTH];
    while (read(fd, buffer, sizeof buffer) > 0) {
    }
    fcntl(fd, F_SETFL, flags);
}
