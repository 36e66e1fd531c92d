// The exporter beside a crowd of clients that connect, send half a request
// and wait: how long a scrape from another address takes meanwhile, and what
// the crowd costs the exporter in memory.
#pragma once

#include "exporterrun.h"

struct StalledSettings
{
    int connections = 1000;     // held from 127.0.0.2
    int scrapes = 20;           // from 127.0.0.1 while they are held, one after the other
    double latencyGoalMs = 100; // median
    qint64 memoryGoalKb = 20 * 1024;
};

// Prints the figures of one exporter program (what names it in the output:
// `label`); false when it could not be measured.
bool runStalled(const ExporterBenchSettings &settings, const StalledSettings &stalled,
                const QString &program, const char *label);

// Lets this process hold the connections of the crowd and the scrapes.
void raiseDescriptorLimit(int wanted);
