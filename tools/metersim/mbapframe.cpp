/*
 * Reads the MBAP header fields out of raw buffers and cuts a connection's byte stream into
 * requests. The framer keeps every byte appended to it, and each take() hands out one complete
 * request from the front until what remains is not yet whole.
 */
#include "mbapframe.h"

namespace {

// Unit id and PDU: a function code at least, at most the 253 bytes of a PDU.
constexpr size_t shortestLength = 2;
constexpr size_t longestLength = 254;

size_t lengthField(const Bytes &buffer)
{
    // Bytes 4 and 5 hold the length, high byte first; callers check first that at least 6 bytes
    // are there.
    return size_t(buffer[4] << 8 | buffer[5]);
}

bool lengthPossible(size_t length)
{
    return length >= shortestLength && length <= longestLength;
}

} // namespace

uint16_t mbapTransaction(const Bytes &adu)
{
    return adu.size() < 2 ? 0 : uint16_t(adu[0] << 8 | adu[1]);
}

void setMbapTransaction(Bytes &adu, uint16_t transaction)
{
    if (adu.size() < 2)
        return;
    adu[0] = uint8_t(transaction >> 8);
    adu[1] = uint8_t(transaction);
}

uint16_t mbapProtocol(const Bytes &adu)
{
    // A buffer too short to carry the field gives 0xFFFF, which can never match the Modbus
    // protocol id 0.
    return adu.size() < 4 ? 0xFFFF : uint16_t(adu[2] << 8 | adu[3]);
}

void MbapFramer::append(const Bytes &bytes)
{
    buffer.insert(buffer.end(), bytes.begin(), bytes.end());
}

std::optional<Bytes> MbapFramer::take()
{
    // A header with an impossible length is never skipped here; it stays at the front, so lost()
    // can report it.
    if (buffer.size() < 6 || !lengthPossible(lengthField(buffer)))
        return std::nullopt;
    const size_t total = 6 + lengthField(buffer);
    if (buffer.size() < total)
        return std::nullopt;
    Bytes request(buffer.begin(), buffer.begin() + long(total));
    buffer.erase(buffer.begin(), buffer.begin() + long(total));
    return request;
}

std::optional<Bytes> MbapFramer::lost() const
{
    if (buffer.size() < 6 || lengthPossible(lengthField(buffer)))
        return std::nullopt;
    return buffer;
}
