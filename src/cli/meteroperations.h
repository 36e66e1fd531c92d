// The meter's reads and writes as the command line runs them: one at a time,
// each to its end, with the result or the reason it failed.
#pragma once

#include "meter/meterconfiguration.h"
#include "meterlink.h"
#include "registermap/measurementmap.h"

using OperationResult = MeterLink::Result;

// The measurement chain: regular block, power factors, frequency, merged.
OperationResult readMeasurements(MeterLink &link, quint8 address, MeasurementMap &values);
OperationResult readEnergy(MeterLink &link, quint8 address, MeasurementMap &values);
OperationResult readRatios(MeterLink &link, quint8 address, TransformerRatios &ratios);
OperationResult readAlarm(MeterLink &link, quint8 address, AlarmSettings &settings);
OperationResult readDeviceAddress(MeterLink &link, quint8 address, quint16 &reported);
OperationResult readEnergyControl(MeterLink &link, quint8 address, quint16 &value);
OperationResult readIdentity(MeterLink &link, quint8 address, DeviceIdentity &identity);

// Writes; success means the meter confirmed the write, not yet that it holds
// the values (the caller reads them back).
OperationResult writeRatios(MeterLink &link, quint8 address, const TransformerRatios &ratios);
OperationResult writeDeviceAddress(MeterLink &link, quint8 address, quint16 newAddress);
OperationResult writeAlarm(MeterLink &link, quint8 address, const AlarmSettings &settings);
OperationResult writeEnergyControl(MeterLink &link, quint8 address, quint16 value);
