// A meter's settings as read beside what its site wants: each setting's
// state, and the writes that would make the meter hold what is wanted.
#pragma once

#include "site.h"

#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

// What a meter was read to hold; a group is empty when its read failed.
struct HeldSettings
{
    std::optional<TransformerRatios> ratios;
    std::optional<AlarmSettings> alarm;
    std::optional<quint16> energyControl;
    std::optional<DeviceIdentity> identity;
};

struct SettingComparison
{
    enum State { Matches, Differs, NotRead };

    // The setting as the site file names it ("current_ratio", "alarm.upper",
    // "energy", "identity.model"): the journal's, the JSON's and the
    // exporter's label.
    QString key;
    QJsonValue wanted;
    QJsonValue held; // null when not read
    State state = NotRead;
};

// Every setting and identity field the site wants of the meter, in a fixed
// order (ratios, alarm, energy, identity).
QList<SettingComparison> compareWithSite(const SiteMeter &meter, const HeldSettings &held);
bool allMatch(const QList<SettingComparison> &comparisons);

// "matches", "differs" or "not read" in the display language.
QString settingStateText(SettingComparison::State state);

// One value as a person reads it: numbers as the file writes them, booleans
// as true/false, "-" for a value not read.
QString settingValueText(const QJsonValue &value);

// One write that brings a group of registers to what the site wants, the
// settings it leaves alone kept as held.
struct PlannedWrite
{
    enum Group { Ratios, Alarm, EnergyControl };

    Group group = Ratios;
    TransformerRatios ratios;
    AlarmSettings alarm;
    quint16 energyControl = EnergyStart;
    // The settings it changes, with what the meter holds before.
    QList<SettingComparison> changes;
};

// The writes for the groups that differ; a group whose read failed is never
// written (what it holds beside the wanted values is unknown).
QList<PlannedWrite> planSiteWrites(const SiteMeter &meter, const HeldSettings &held);
