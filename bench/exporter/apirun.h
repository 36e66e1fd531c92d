// The figures of /api/meters and the status page: the API's latency beside
// /metrics's on the same exporter, and what the page's refresh costs a real
// browser beside a page that only fetches the same document.
#pragma once

#include "exporterrun.h"

// Prints the figures; false when they could not be measured.
bool runApiFigures(const ExporterBenchSettings &settings, int requests, double pageSeconds);
