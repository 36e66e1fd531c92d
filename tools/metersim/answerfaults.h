// The faults the line applies to a meter's answer on its way to the host, in either framing.
#pragma once

#include "rtuframe.h"
#include "simoptions.h"

// Mangles the answer as the settings ask; the result is what goes on the wire.
Bytes applyAnswerFaults(Bytes answer, const RuntimeSettings &settings);
// The same for a Modbus TCP answer: there is no CRC to corrupt, and the MBAP length stays
// that of the bytes sent.
Bytes applyMbapAnswerFaults(Bytes answer, const RuntimeSettings &settings);
// A stale copy of a Modbus TCP answer, as a gateway delivers a late answer to an earlier
// request: the next transaction id (mod 65536) and, in a read answer, every byte after the
// byte count XOR 0xFF (an answer without a byte count keeps its PDU).
Bytes staleMbapCopy(Bytes answer);
