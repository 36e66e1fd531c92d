// A request or answer as either framing carries it: RTU (address, PDU, CRC) or Modbus TCP
// (the MBAP header: transaction id, protocol id, length, unit id; then the PDU, no CRC).
#pragma once

#include "rtuframe.h"

#include <cstddef>
#include <optional>

enum class Framing { Rtu, Tcp };

constexpr size_t mbapHeaderLength = 7;

// Bytes before the function code: the address, or the MBAP header ending in the unit id.
inline size_t aduHeaderLength(Framing framing)
{
    return framing == Framing::Rtu ? 1 : mbapHeaderLength;
}
// Bytes after the PDU: the CRC, or none.
inline size_t aduTrailerLength(Framing framing)
{
    return framing == Framing::Rtu ? 2 : 0;
}

// The meter address, or the unit id; -1 when the bytes are too few to carry one.
int aduUnit(Framing framing, const Bytes &adu);
// From the function code to the CRC or the end; empty when there is none.
Bytes aduPdu(Framing framing, const Bytes &adu);
// The holding registers a read (0x03) or write (0x06, 0x10) PDU touches.
std::optional<RegisterRange> pduRequestRange(const Bytes &pdu);
