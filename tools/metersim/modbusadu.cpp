/*
 * Extracts the unit and the PDU from an ADU using its framing's header and trailer lengths, and
 * finds which registers a read or write PDU touches.
 */
#include "modbusadu.h"

int aduUnit(Framing framing, const Bytes &adu)
{
    const size_t header = aduHeaderLength(framing);
    // The unit is the last header byte: adu[0] for RTU, adu[6] for Modbus TCP.
    return adu.size() < header ? -1 : adu[header - 1];
}

Bytes aduPdu(Framing framing, const Bytes &adu)
{
    const size_t header = aduHeaderLength(framing);
    const size_t trailer = aduTrailerLength(framing);
    // At least one PDU byte is required; a 3-byte RTU frame has none.
    if (adu.size() <= header + trailer)
        return {};
    return Bytes(adu.begin() + long(header), adu.end() - long(trailer));
}

std::optional<RegisterRange> pduRequestRange(const Bytes &pdu)
{
    if (pdu.size() < 5)
        return std::nullopt;
    const uint16_t start = uint16_t(pdu[1] << 8 | pdu[2]);
    switch (pdu[0]) {
    case 0x03:
    case 0x10:
        // The count is taken as given, including 0.
        return RegisterRange{start, uint16_t(pdu[3] << 8 | pdu[4])};
    case 0x06:
        return RegisterRange{start, 1};
    default:
        return std::nullopt;
    }
}
