// Finds a line's serial adapter again after it went away: under its own name,
// or, for a USB adapter with a serial number, under whatever name the system
// gave it when it came back (a re-enumerated ttyUSB0 may return as ttyUSB1).
#pragma once

#include "modbus/linkaddress.h"

#include <QList>
#include <QString>

#include <functional>

// What the system says of one serial port.
struct PortIdentity
{
    QString name;           // "ttyUSB0", "COM3"
    QString systemLocation; // "/dev/ttyUSB0", "\\\\.\\COM3"
    quint16 vendor = 0;
    quint16 product = 0;
    QString serialNumber; // empty when the adapter has none
};

using PortLister = std::function<QList<PortIdentity>()>;

// The ports QSerialPortInfo lists now.
QList<PortIdentity> systemPorts();

class PortLocator
{
public:
    explicit PortLocator(const QString &portName, PortLister lister = systemPorts);

    // Looks the configured port up and keeps its USB identity when it has a
    // serial number (vendor and product alone are shared by every adapter of
    // a kind).
    void rememberIdentity();
    bool hasIdentity() const { return !identity.serialNumber.isEmpty(); }

    // Where the adapter is now: `current` when a port of that name is there,
    // else the name of the port with the remembered USB identity, else empty.
    QString locate(const QString &current) const;

private:
    static bool sameName(const PortIdentity &port, const QString &name);

    QString configured;
    PortLister list;
    PortIdentity identity;
};
