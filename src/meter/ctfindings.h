// The CT checks of the wiring check: each loaded phase with a sound voltage
// judged by the angle of its power alone.
#pragma once

#include "wiringjudgement.h"

namespace wiring {

// Sets each judged phase's angle and the signatures it fits; the three
// findings below read them.
void classifyAngles(Judgement &j);
CheckFinding ctReversed(const Judgement &j);
CheckFinding powerAllNegative(const Judgement &j);
CheckFinding ctWrongPhase(const Judgement &j);

} // namespace wiring
