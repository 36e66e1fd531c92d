#include "meter.h"

#include "registermap.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

Meter::Meter(int address, const SimOptions &options) : ownAddress(address), bank(address, options)
{
    // The context never opens a device: it talks through the socket pair set below.
    ctx = modbus_new_rtu("/dev/null", 9600, 'N', 8, 1);
    if (!ctx)
        return;
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
        fds[0] = fds[1] = -1;
        return;
    }
    fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    modbus_set_slave(ctx, address);
    modbus_set_socket(ctx, fds[0]);
    // Requests are handed over complete; the timeouts only keep a short frame from
    // blocking the line forever.
    modbus_set_indication_timeout(ctx, 0, 200000);
    modbus_set_byte_timeout(ctx, 0, 50000);
}

Meter::~Meter()
{
    if (ctx)
        modbus_free(ctx);
    for (int fd : fds)
        if (fd >= 0)
            close(fd);
}

bool Meter::isValid(std::string &error) const
{
    if (!ctx || fds[0] < 0 || !bank.mapping()) {
        error = "cannot set up meter " + std::to_string(ownAddress) + ": " + strerror(errno);
        return false;
    }
    return true;
}

Bytes Meter::execute(const Bytes &frame, bool addressWritable)
{
    if (frame.size() < 4 || frame.size() > MODBUS_RTU_MAX_ADU_LENGTH)
        return {};
    bank.refresh();
    const uint8_t function = frame[1];
    const auto range = rtuRequestRange(frame);
    const bool isWrite = function == 0x06 || function == 0x10;
    if (function != 0x03 && !isWrite)
        return refuse(frame, MODBUS_EXCEPTION_ILLEGAL_FUNCTION);
    if (!range)
        return refuse(frame, MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE);
    const RegisterBlock *block = blockContaining(*range);
    if (!block)
        return refuse(frame, MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS);
    if (isWrite) {
        const bool addressWrite = block->start == addressRegister;
        if (!block->writable && !(addressWrite && addressWritable))
            return refuse(frame, MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS);
        if (addressWrite) {
            const size_t valueAt = function == 0x06 ? 4 : 7;
            if (frame.size() < valueAt + 4)
                return refuse(frame, MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE);
            const int value = frame[valueAt] << 8 | frame[valueAt + 1];
            if (value < 1 || value > 247)
                return refuse(frame, MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE);
        }
    }

    drain(fds[0]);
    drain(fds[1]);
    if (write(fds[1], frame.data(), frame.size()) != ssize_t(frame.size()))
        return {};
    uint8_t request[MODBUS_RTU_MAX_ADU_LENGTH];
    const int length = modbus_receive(ctx, request);
    if (length <= 0) {
        // A request libmodbus rejects (bad CRC, EMBBADCRC) is forgotten, as on a real line.
        drain(fds[0]);
        return {};
    }
    const int sent = modbus_reply(ctx, request, length, bank.mapping());
    Bytes answer = sent > 0 ? collectAnswer() : Bytes{};
    if (isWrite && sent >= 0) {
        bank.applyWrite(*range);
        if (range->includes(addressRegister)) {
            // The answer above still came from the old address; the next request must
            // use the new one.
            ownAddress = bank.value(addressRegister);
            modbus_set_slave(ctx, ownAddress);
        }
    }
    return frame[0] == MODBUS_BROADCAST_ADDRESS ? Bytes{} : answer;
}

Bytes Meter::exceptionAnswer(const Bytes &frame, uint8_t code)
{
    return refuse(frame, code);
}

Bytes Meter::refuse(const Bytes &frame, uint8_t code)
{
    if (frame[0] == MODBUS_BROADCAST_ADDRESS)
        return {};
    if (code >= MODBUS_EXCEPTION_MAX) {
        // Codes libmodbus does not know are still valid frames on the line.
        Bytes answer{frame[0], uint8_t(frame[1] | 0x80), code, 0, 0};
        rtuResealCrc(answer);
        return answer;
    }
    drain(fds[1]);
    if (modbus_reply_exception(ctx, frame.data(), code) <= 0)
        return {};
    return collectAnswer();
}

Bytes Meter::collectAnswer()
{
    Bytes answer;
    uint8_t buffer[MODBUS_RTU_MAX_ADU_LENGTH];
    ssize_t n;
    while ((n = read(fds[1], buffer, sizeof buffer)) > 0)
        answer.insert(answer.end(), buffer, buffer + n);
    return answer;
}

void Meter::drain(int fd)
{
    // Leftovers of an earlier frame must not be read as the start of the next one.
    const int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    uint8_t buffer[MODBUS_RTU_MAX_ADU_LENGTH];
    while (read(fd, buffer, sizeof buffer) > 0) {
    }
    fcntl(fd, F_SETFL, flags);
}
