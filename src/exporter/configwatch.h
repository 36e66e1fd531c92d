// The exporter's watch on a line's meters against the site file (--site):
// what each meter should hold, the wiring check's thresholds it has of its
// own, and what the last comparison found, told to the journal once per
// change. It only compares: the exporter never writes a meter.
#pragma once

#include "meter/checkthresholds.h"
#include "meter/site.h"
#include "meter/sitecomparison.h"
#include "meterstate.h"

#include <QHash>
#include <QMap>
#include <QStringList>

#include <optional>

// A meter as the site file declares it, with what its wiring is judged by:
// the line's thresholds with the meter's own load_pf.
struct WatchedMeter
{
    SiteMeter site;
    CheckThresholds checks;
};

class ConfigWatch
{
public:
    // line: the line's label, as the journal names it.
    ConfigWatch(const QString &line, const QMap<int, WatchedMeter> &meters);

    bool watches(int address) const { return entries.contains(address); }
    // What the meter's wiring is judged by: its own thresholds, else the line's.
    const CheckThresholds &checks(int address, const CheckThresholds &lineChecks) const;
    // Keeps the comparison of what the meter was read to hold with what the
    // file wants; returns the journal's lines of what changed since the last.
    QStringList compare(int address, const HeldSettings &held, double unixTime);
    // The meter's part of its published state; empty for a meter not in the
    // file. A meter that is down has no comparison to show.
    std::optional<SiteState> state(int address, bool up) const;

private:
    struct Entry
    {
        WatchedMeter meter;
        SiteState state;
        bool compared = false;
        // What the journal last heard of each setting, by key.
        QHash<QString, SettingComparison> told;
    };

    QString line;
    QMap<int, Entry> entries;
};
