// One complete measurement cycle of one meter: the merged values of its
// regular, power-factor and frequency blocks (and of its energy block when
// polled with it), where and when they were read.
#pragma once

#include "registermap/measurementmap.h"

#include <QDateTime>
#include <QMetaType>

struct MeterSample
{
    QDateTime time; // local time the cycle's last answer arrived
    int address = 0;
    MeasurementMap values;
};

Q_DECLARE_METATYPE(MeterSample)
