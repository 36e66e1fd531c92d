/*
 * Keeps one entry per watched meter address, holding the site file's declared settings and
 * thresholds for that meter and the last comparison result. compare records each new comparison
 * and returns journal lines only for settings whose state or held value changed since they were
 * last told, plus one line on the first clean comparison. state hands out a copy of what is kept.
 */
#include "configwatch.h"

ConfigWatch::ConfigWatch(const QString &lineLabel, const QMap<int, WatchedMeter> &meters)
    : line(lineLabel)
{
    // Name and location are copied into the state up front, so state() has them before any
    // comparison has run.
    for (auto it = meters.cbegin(); it != meters.cend(); ++it) {
        Entry entry;
        entry.meter = it.value();
        entry.state.name = it->site.name;
        entry.state.location = it->site.location;
        entries.insert(it.key(), entry);
    }
}

const CheckThresholds &ConfigWatch::checks(int address, const CheckThresholds &lineChecks) const
{
    const auto it = entries.constFind(address);
    return it == entries.cend() ? lineChecks : it->meter.checks;
}

QStringList ConfigWatch::compare(int address, const HeldSettings &held, double unixTime)
{
    const auto it = entries.find(address);
    if (it == entries.end())
        return {};
    Entry &entry = *it;
    const QList<SettingComparison> comparisons = compareWithSite(entry.meter.site, held);
    entry.state.comparisons = comparisons;
    entry.state.checkTime = unixTime;

    const QString meter = QStringLiteral("%1 address %2").arg(line).arg(address);
    QStringList lines;
    for (const SettingComparison &now : comparisons) {
        // A read that failed says nothing of the setting: the meter's going
        // down has its own line, and the setting keeps what was last told.
        if (now.state == SettingComparison::NotRead)
            continue;
        const auto last = entry.told.constFind(now.key);
        const bool known = last != entry.told.cend();
        // Nothing has changed since it was last told, so no line. A setting first seen as matching
        // is recorded silently, because known is false and only Differs produces a line then.
        if (known && last->state == now.state && last->held == now.held)
            continue;
        if (now.state == SettingComparison::Differs)
            lines << QStringLiteral("%1: %2 is %3, the site file wants %4")
                         .arg(meter, now.key, settingValueText(now.held),
                              settingValueText(now.wanted));
        else if (known)
            lines << QStringLiteral("%1: %2 is %3 now, as the site file wants")
                         .arg(meter, now.key, settingValueText(now.held));
        // Recorded even when no line was written, so the next change is measured against it.
        entry.told.insert(now.key, now);
    }
    // The first comparison says that the watch runs, even when all is well.
    if (!entry.compared && lines.isEmpty() && !comparisons.isEmpty() && allMatch(comparisons))
        lines << QStringLiteral("%1: holds what the site file wants (%2 settings)")
                     .arg(meter)
                     .arg(comparisons.size());
    // Set whatever this comparison found, so the all-well line is offered only at the first call.
    entry.compared = true;
    return lines;
}

std::optional<SiteState> ConfigWatch::state(int address, bool up) const
{
    const auto it = entries.constFind(address);
    if (it == entries.cend())
        return std::nullopt;
    SiteState state = it->state;
    // Only the copy is cleared, so the kept comparison shows again once the meter is up.
    if (!up)
        state.comparisons.clear();
    return state;
}
