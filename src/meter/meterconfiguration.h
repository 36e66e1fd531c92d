// The meter's configuration and identification as the tools pass them
// around: raw register values, scaled only where they are shown.
#pragma once

#include <QMetaType>
#include <QString>
#include <QtGlobal>

// The largest ratio and alarm delay the meter's registers take.
constexpr int MaxTransformerRatio = 9999;
constexpr int MaxAlarmDelay = 9999;

struct TransformerRatios
{
    quint16 current = 0;
    quint16 voltage = 0;
    bool operator==(const TransformerRatios &o) const
    {
        return current == o.current && voltage == o.voltage;
    }
};

// Registers 0x0A20 to 0x0A25 in order.
struct AlarmSettings
{
    quint16 parameter = 0;
    quint16 upperLimit = 0;
    quint16 lowerLimit = 0;
    quint16 delay = 0;
    quint16 zeroAlarm = 0;
    quint16 displayFlash = 0;
    bool operator==(const AlarmSettings &o) const
    {
        return parameter == o.parameter && upperLimit == o.upperLimit &&
               lowerLimit == o.lowerLimit && delay == o.delay && zeroAlarm == o.zeroAlarm &&
               displayFlash == o.displayFlash;
    }
};

Q_DECLARE_METATYPE(TransformerRatios)
Q_DECLARE_METATYPE(AlarmSettings)

struct DeviceIdentity
{
    QString model;
    QString software;
    QString hardware;
    QString protocol;
};

// The meter takes a new address or energy-control command a moment after
// confirming it; a read-back sooner may still see the old value.
constexpr int ControlSettleMs = 500;

// Values of the energy-control register 0x0934.
enum EnergyControlCommand : quint16 { EnergyStop = 0, EnergyStart = 1, EnergyClear = 2 };
