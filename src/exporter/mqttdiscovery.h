// Home Assistant's MQTT discovery for a meter: one retained sensor config per
// quantity, all reading the meter's one JSON state, plus diagnostic sensors
// for the wiring check and the comparison with the site file. Built without
// a broker.
#pragma once

#include "meterstate.h"
#include "mqttmessages.h"
#include "mqttsettings.h"
#include "registermap/measuredquantity.h"

#include <QList>

// Home Assistant's classification of a sensor: device_class and state_class
// may be empty (left out of the config).
struct HomeAssistantClass
{
    const char *deviceClass;
    const char *unit;
    const char *stateClass;
};

// The class of a quantity as Home Assistant's sensor documentation lists it:
// V, A, W, var, VA, Hz, a bare power factor; energies in kWh (kvarh, kVAh) as
// totals that only grow, the net values as totals that may also fall.
HomeAssistantClass homeAssistantClass(const MeasuredQuantity &quantity);

// Every config of the meter: its quantities in the table's order, then the
// wiring check, then for a meter of the site file its comparison with the
// file. The device block names the meter by its name in the site file, else
// by line and address, and carries the model and versions of its
// identification when known.
QList<MqttMessage> discoveryConfigs(const MqttSettings &settings, const MeterState &state,
                                    const QString &exporterVersion);
