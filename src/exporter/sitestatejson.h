// A watched meter's name, location and last comparison with its site file as
// JSON: the "site" object of /api/meters and of the MQTT state.
#pragma once

#include "meterstate.h"
#include "terminal/jsontext.h"

#include <QString>

// "matches", "differs" (a setting read differs), or "unknown" (not compared
// yet, the meter down, or a setting not read and none differing).
QString siteVerdict(const MeterState &state);

// {"name", "location", "config": siteVerdict, "checked": time of the last
// comparison (absent before the first), "settings": [{"setting", "wanted",
// "held", "state"}]}. For a state with a site.
JsonText siteJson(const MeterState &state);
