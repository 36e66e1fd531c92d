// A site: an installation's lines and meters and the settings each meter
// should hold, as one site file declares them. Every face reads and writes
// sites through these types.
#pragma once

#include "meterconfiguration.h"

#include <QList>
#include <QString>

#include <optional>

// The alarm a meter should hold, field by field: a field left out is not
// wanted either way. Limits are raw register values, converted from the real
// units the file gives with the alarm parameter in force.
struct WantedAlarm
{
    std::optional<quint16> parameter;
    std::optional<quint16> upperLimit;
    std::optional<quint16> lowerLimit;
    std::optional<quint16> delay;
    std::optional<bool> zeroAlarm;
    std::optional<bool> displayFlash;

    bool isEmpty() const
    {
        return !parameter && !upperLimit && !lowerLimit && !delay && !zeroAlarm && !displayFlash;
    }
};

// What a meter should hold. Every setting is optional: a site may want the
// ratios and leave the alarm to the panel.
struct WantedSettings
{
    std::optional<quint16> currentRatio;
    std::optional<quint16> voltageRatio;
    WantedAlarm alarm;
    // EnergyStart or EnergyStop: a state the meter keeps, never a clear.
    std::optional<quint16> energyControl;
    // The wiring check's expected load range, "0.8lag:0.95lead" as the
    // command line's --load-pf takes it; read by the check, never written.
    QString loadPowerFactors;
};

// The identity a meter should report; an empty field is not compared.
struct ExpectedIdentity
{
    QString model;
    QString software;
};

struct SiteMeter
{
    int address = 0;
    QString name;
    QString location;
    // The site's, then the line's, then the meter's own settings, merged.
    WantedSettings settings;
    ExpectedIdentity identity;
    // Where the meter's table starts in the file, for messages.
    int fileLine = 0;
};

struct SiteLine
{
    // As the file gives it (a serial port, tcp:// or rtu+tcp://); a relative
    // path is resolved against the file's folder.
    QString port;
    int baud = 9600;
    // 0: the program's default.
    int timeoutMs = 0;
    // Where the line's Modbus TCP face listens, "HOST:PORT"; empty: none.
    QString modbusListen;
    QList<SiteMeter> meters;
};

struct Site
{
    QString name;
    QList<SiteLine> lines;

    int meterCount() const;
    // The meter at `address` on the line named `port`, or nullptr.
    const SiteMeter *meter(const QString &port, int address) const;
};
