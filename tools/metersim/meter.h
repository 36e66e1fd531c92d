// One simulated meter: its registers served by libmodbus server contexts, so that the host's
// frames are judged by an implementation independent of the host's own. An RTU context
// serves the line; a Modbus TCP one, when the simulator has a Modbus TCP side, serves the
// same registers to the requests that name the meter by unit id.
#pragma once

#include "registerbank.h"
#include "servercontext.h"
#include "simoptions.h"

#include <memory>
#include <string>

class Meter
{
public:
    Meter(int address, const SimOptions &options);
    Meter(const Meter &) = delete;
    Meter &operator=(const Meter &) = delete;

    bool isValid(std::string &error) const;
    int address() const { return ownAddress; }
    RegisterBank &registers() { return bank; }

    // Executes one complete request (an RTU frame with its CRC already checked, or a Modbus
    // TCP request) and returns the meter's answer in the same framing, or nothing when it
    // gives none (broadcasts, requests libmodbus rejects).
    Bytes execute(Framing framing, const Bytes &request, bool addressWritable);
    // The answer the meter gives when it refuses the request with an exception code.
    Bytes exceptionAnswer(Framing framing, const Bytes &request, uint8_t code);

private:
    // The exception code the TM8215C answers the request with before libmodbus sees it.
    std::optional<uint8_t> refusal(const Bytes &pdu, bool addressWritable) const;
    ServerContext *context(Framing framing);

    int ownAddress;
    RegisterBank bank;
    ServerContext rtu;
    std::unique_ptr<ServerContext> tcp; // with a Modbus TCP side only
};
