// Measurement values keyed by fixed English quantity names ("Phase A Current").
#pragma once

#include <QMap>
#include <QString>

// Values are doubles: a float loses the last digits of an energy counter above
// about 1024 kWh, and the counters are read for billing.
using MeasurementMap = QMap<QString, double>;
