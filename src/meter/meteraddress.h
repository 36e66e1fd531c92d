// The meter addresses the tool will put on the bus.
#pragma once

#include <QString>
#include <QtGlobal>

// Modbus unicast addresses. 0 is the broadcast address, which every meter on
// the line obeys, and 248 to 255 are reserved; a request carries only the low
// byte, so anything above 255 would reach another meter.
constexpr quint32 MinMeterAddress = 1;
constexpr quint32 MaxMeterAddress = 247;

inline bool isAcceptedMeterAddress(quint32 address)
{
    return address >= MinMeterAddress && address <= MaxMeterAddress;
}

// Translated refusal text for an address outside that range.
QString meterAddressRangeText();
