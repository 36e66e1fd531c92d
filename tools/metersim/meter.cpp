/*
 * Runs one meter's part of a request. execute() extracts the PDU and refreshes the bank. refusal()
 * then returns the exceptions this meter gives on its own, and otherwise the server context for
 * the framing builds the answer. For a write, execute() then lets the bank react and takes over a
 * new address. Broadcasts are carried out but answered with nothing.
 */
#include "meter.h"

#include "registermap.h"

#include <cerrno>
#include <cstring>

Meter::Meter(int address, const SimOptions &options)
    : ownAddress(address), bank(address, options), rtu(Framing::Rtu, address)
{
    // Without a Modbus TCP port no TCP context exists, and context(Framing::Tcp) returns null.
    if (options.tcpPort)
        tcp = std::make_unique<ServerContext>(Framing::Tcp, address);
}

bool Meter::isValid(std::string &error) const
{
    if (!rtu.isValid() || (tcp && !tcp->isValid()) || !bank.mapping()) {
        error = "cannot set up meter " + std::to_string(ownAddress) + ": " + strerror(errno);
        return false;
    }
    return true;
}

ServerContext *Meter::context(Framing framing)
{
    return framing == Framing::Rtu ? &rtu : tcp.get();
}

std::optional<uint8_t> Meter::refusal(const Bytes &pdu, bool addressWritable) const
{
    const uint8_t function = pdu[0];
    const auto range = pduRequestRange(pdu);
    const bool isWrite = function == 0x06 || function == 0x10;
    // Only reads of holding registers and the two writes are served; any other function code is
    // refused before its range is looked at.
    if (function != 0x03 && !isWrite)
        return MODBUS_EXCEPTION_ILLEGAL_FUNCTION;
    if (!range)
        return MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE;
    const RegisterBlock *block = blockContaining(*range);
    if (!block)
        return MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS;
    if (!isWrite)
        return std::nullopt;
    const bool addressWrite = block->start == addressRegister;
    // A read-only block is refused, except the one starting at the address register when the
    // caller allows address writes.
    if (!block->writable && !(addressWrite && addressWritable))
        return MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS;
    if (addressWrite) {
        // For 0x06 the value follows the function code and address; for 0x10 it follows start,
        // count and byte count. The value checked is therefore that of the first register written.
        const size_t valueAt = function == 0x06 ? 3 : 6;
        if (pdu.size() < valueAt + 2)
            return MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE;
        const int value = pdu[valueAt] << 8 | pdu[valueAt + 1];
        // Slave addresses run from 1 to 247; 0 is the broadcast address.
        if (value < 1 || value > 247)
            return MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE;
    }
    return std::nullopt;
}

Bytes Meter::execute(Framing framing, const Bytes &request, bool addressWritable)
{
    const size_t maximum =
        framing == Framing::Rtu ? MODBUS_RTU_MAX_ADU_LENGTH : MODBUS_TCP_MAX_ADU_LENGTH;
    const Bytes pdu = aduPdu(framing, request);
    ServerContext *server = context(framing);
    // An oversized request, one without a PDU, or a TCP request when there is no TCP context gets
    // no answer at all.
    if (pdu.empty() || request.size() > maximum || !server)
        return {};
    // The refresh comes before the checks and the reply, so a read returns the values of this
    // moment.
    bank.refresh();
    if (const auto code = refusal(pdu, addressWritable))
        return exceptionAnswer(framing, request, *code);

    const std::optional<Bytes> answer = server->reply(request, bank.mapping());
    if (!answer)
        return {};
    const uint8_t function = pdu[0];
    if (function == 0x06 || function == 0x10) {
        const RegisterRange range = *pduRequestRange(pdu);
        bank.applyWrite(range);
        if (range.includes(addressRegister)) {
            // The answer above still came from the old address; the next request must
            // use the new one.
            ownAddress = bank.value(addressRegister);
            rtu.setSlave(ownAddress);
            if (tcp)
                tcp->setSlave(ownAddress);
        }
    }
    // A broadcast has already been carried out, including any writes, but the meter stays silent.
    return aduUnit(framing, request) == MODBUS_BROADCAST_ADDRESS ? Bytes{} : *answer;
}

Bytes Meter::exceptionAnswer(Framing framing, const Bytes &request, uint8_t code)
{
    ServerContext *server = context(framing);
    if (!server || aduUnit(framing, request) == MODBUS_BROADCAST_ADDRESS)
        return {};
    return server->replyException(request, code);
}
