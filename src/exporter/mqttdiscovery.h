// Home Assistant's MQTT discovery for a meter: one retained sensor config per
// quantity, all reading the meter's one JSON state, plus a diagnostic sensor
// for the wiring check. Built without a broker.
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
// wiring check. The device block names the meter by line and address and
// carries the model and versions of its identification when known.
QList<MqttMessage> discoveryConfigs(const MqttSettings &settings, const MeterState &state,
                                    const QString &exporterVersion);
