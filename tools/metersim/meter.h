// One simulated meter: its registers served by a libmodbus RTU server context, so that the
// host's frames are judged by an implementation independent of the host's own.
#pragma once

#include "registerbank.h"
#include "rtuframe.h"
#include "simoptions.h"

#include <modbus.h>
#include <string>

class Meter
{
public:
    Meter(int address, const SimOptions &options);
    ~Meter();
    Meter(const Meter &) = delete;
    Meter &operator=(const Meter &) = delete;

    bool isValid(std::string &error) const;
    int address() const { return ownAddress; }
    RegisterBank &registers() { return bank; }

    // Executes one complete request frame (CRC already checked) and returns the meter's
    // answer, or nothing when it gives none (broadcasts, frames libmodbus rejects).
    Bytes execute(const Bytes &frame, bool addressWritable);
    // The answer the meter gives when it refuses the request with an exception code.
    Bytes exceptionAnswer(const Bytes &frame, uint8_t code);

private:
    Bytes collectAnswer();
    void drain(int fd);
    Bytes refuse(const Bytes &frame, uint8_t code);

    int ownAddress;
    RegisterBank bank;
    modbus_t *ctx = nullptr;
    // libmodbus reads requests from and writes answers to fds[0]; the line talks to fds[1].
    int fds[2] = {-1, -1};
};
