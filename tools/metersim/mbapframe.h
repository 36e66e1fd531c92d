// Modbus TCP framing: the MBAP header's fields, and the cutting of a connection's byte
// stream into requests by the length each header gives (the bytes after the length field:
// the unit id and the PDU).
#pragma once

#include "modbusadu.h"

#include <optional>

uint16_t mbapTransaction(const Bytes &adu);
void setMbapTransaction(Bytes &adu, uint16_t transaction);
uint16_t mbapProtocol(const Bytes &adu);

class MbapFramer
{
public:
    void append(const Bytes &bytes);
    // The next complete request, header included, if any.
    std::optional<Bytes> take();
    // A header gave a length no request can have (below 2 or above 254), so where the next
    // request starts cannot be told any more; the bytes from that header on, to be logged.
    std::optional<Bytes> lost() const;
    bool empty() const { return buffer.empty(); }

private:
    Bytes buffer;
};
