/*
 * Records which serial ports the system lists and finds a line's adapter again among them.
 * PortLocator calls its lister afresh on each lookup, so tests can pass their own.
 * rememberIdentity should run while the configured port is present: locate can fall back to the
 * USB identity only once one is stored.
 */
#include "portlocator.h"

#include <QFileInfo>
#include <QSerialPortInfo>

QList<PortIdentity> systemPorts()
{
    QList<PortIdentity> ports;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        PortIdentity port;
        port.name = info.portName();
        port.systemLocation = info.systemLocation();
        port.vendor = info.hasVendorIdentifier() ? info.vendorIdentifier() : 0;
        port.product = info.hasProductIdentifier() ? info.productIdentifier() : 0;
        port.serialNumber = info.serialNumber();
        ports << port;
    }
    return ports;
}

PortLocator::PortLocator(const QString &portName, PortLister lister)
    : configured(portName), list(std::move(lister))
{
}

bool PortLocator::sameName(const PortIdentity &port, const QString &name)
{
    // Matches either form a user may type, "ttyUSB0" or "/dev/ttyUSB0".
    return port.name == name || port.systemLocation == name;
}

void PortLocator::rememberIdentity()
{
    // The first matching port with a serial number wins; without one the stored identity stays as
    // it was.
    for (const PortIdentity &port : list()) {
        if (sameName(port, configured) && !port.serialNumber.isEmpty()) {
            identity = port;
            return;
        }
    }
}

QString PortLocator::locate(const QString &current) const
{
    const QList<PortIdentity> ports = list();
    for (const PortIdentity &port : ports)
        if (sameName(port, current))
            return current;
    // Device nodes the system does not list as serial ports (a symlink in
    // /dev/serial/by-id, a pseudo-terminal bridged to a gateway) are there
    // when their path is.
    if (QFileInfo::exists(current))
        return current;
    if (!hasIdentity())
        return QString();
    // All three must match. For example, if ttyUSB0 is gone and the same adapter is now listed as
    // ttyUSB1, the result is "/dev/ttyUSB1", the full location when the system gives one.
    for (const PortIdentity &port : ports) {
        if (port.serialNumber == identity.serialNumber && port.vendor == identity.vendor &&
            port.product == identity.product)
            return port.systemLocation.isEmpty() ? port.name : port.systemLocation;
    }
    return QString();
}
