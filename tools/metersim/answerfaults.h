// The faults the line applies to a meter's answer on its way to the host.
#pragma once

#include "rtuframe.h"
#include "simoptions.h"

// Mangles the answer as the settings ask; the result is what goes on the wire.
Bytes applyAnswerFaults(Bytes answer, const RuntimeSettings &settings);
