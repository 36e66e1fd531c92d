// One run of the exporter benchmark: the real exporter on the simulated lines
// at one polling interval, scraped paced and back to back.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

struct ExporterBenchSettings
{
    QString exporterPath;
    QString workDir;           // for the exporter's stderr
    QStringList lines;         // --line values, one per simulated line
    int meters = 0;            // on all lines together
    double quietSeconds = 30;  // polling alone, nobody scraping
    double pacedSeconds = 120; // one scrape a second
    int perScrapeConnections = 1000;
    int earlyScrapes = 100;   // the resident size after this many scrapes ...
    int totalScrapes = 10000; // ... against the one after this many
    double upTimeoutSeconds = 60;
};

// How many meters a /metrics answer has up.
int metersUp(const QByteArray &body);

// Prints the figures of one run; false when it could not be measured.
bool runAtInterval(const ExporterBenchSettings &settings, double intervalSeconds);

inline const char *passOrFail(bool met)
{
    return met ? "PASS" : "FAIL";
}
