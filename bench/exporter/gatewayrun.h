// What a line behind a Modbus TCP gateway costs the exporter: the same
// simulated meters polled through the simulator's gateway (tcp://) and on
// its serial line, in turns, CPU and request rates compared.
#pragma once

#include "exporterrun.h"

// Prints the figures; false when they could not be measured.
bool runGatewayComparison(const ExporterBenchSettings &settings, int meters, double intervalSeconds,
                          double secondsPerTurn, int turns);
