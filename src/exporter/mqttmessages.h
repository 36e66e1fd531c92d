// What the exporter publishes to MQTT for a meter, built from its state
// without a broker: the topics and the JSON state of one complete cycle.
#pragma once

#include "meterstate.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

struct MqttMessage
{
    QByteArray topic;
    QByteArray payload;
    bool operator==(const MqttMessage &o) const { return topic == o.topic && payload == o.payload; }
};

// The line's port as one topic level and id part: "/dev/" (or Windows's
// "\\.\") dropped, every character but letters, digits, '-' and '_' made
// '_' ("/dev/ttyUSB0" gives "ttyUSB0", "/dev/serial/by-id/usb-X" gives
// "serial_by-id_usb-X").
QString mqttLineId(const QString &port);

// Two ports that come out as the same line id ("/dev/a_b" and "/dev/a/b"),
// whose meters would share topics, as "PORT and PORT"; empty when none do.
QString mqttLineIdClash(const QStringList &ports);

struct MqttMeterTopics
{
    QByteArray state;        // PREFIX/LINE-ID/ADDRESS/state
    QByteArray availability; // PREFIX/LINE-ID/ADDRESS/availability
    // The meter in ids (Home Assistant's unique ids and device identifiers):
    // prefix, line id and address, so that two exporters set apart by their
    // prefixes never share one.
    QString id;
};

MqttMeterTopics mqttMeterTopics(const QString &prefix, const QString &line, int address);

// The exporter's own availability, its last will: "offline" covers every
// meter at once when the exporter dies or loses the broker.
QByteArray mqttExporterAvailabilityTopic(const QString &prefix);

// The exporter's client id: the same at every start of one instance (its
// topic prefix on its host), so that a restarted exporter takes over at once
// a session its predecessor left half-open, whose last will would otherwise
// come later; different for two instances. Letters, digits, '-' and '_',
// at most 64 characters; the end is a digest of the host and the prefix, so
// that two that read alike stay apart.
QByteArray mqttClientId(const QString &prefix, const QString &host);

constexpr const char *MqttOnline = "online";
constexpr const char *MqttOffline = "offline";

// One complete cycle as one JSON object on one line: `tm8215c-cli read
// --format json`'s address, time, measurements, energy, ratio and info,
// then the line and the wiring check ("worst": ok, warning, fault, or
// unknown while the ratios it is judged with are not known). A meter that
// refused its energy block has no "energy" key.
QByteArray mqttStatePayload(const MeterState &state);
