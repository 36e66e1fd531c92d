// What MQTT publishing costs the exporter: the same lines polled without and
// with --mqtt to Debian's mosquitto, in turns, CPU compared.
#pragma once

#include "exporterrun.h"

// Prints the figures; false when they could not be measured.
bool runMqttComparison(const ExporterBenchSettings &settings, double intervalSeconds,
                       double secondsPerTurn, int turns);
