#include "portlocator.h"

#include "modbus/linkaddress.h"

#include <QDir>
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

QString canonicalPortName(const QString &port)
{
    // One gateway port reached twice is one RS-485 line with two masters,
    // whichever way its frames are carried.
    LinkAddress gateway;
    if (isNetworkLinkText(port) && parseLinkAddress(port, gateway))
        return gateway.endpoint();
#ifdef Q_OS_WIN
    QString name = port.toUpper();
    if (name.startsWith(QLatin1String("\\\\.\\")))
        name.remove(0, 4);
    return name;
#else
    const QFileInfo node(port.contains(QLatin1Char('/')) ? port : QStringLiteral("/dev/") + port);
    const QString resolved = node.canonicalFilePath();
    // A device not there yet (an adapter plugged in later) has no links to
    // follow; its path as written still tells it from the others.
    return resolved.isEmpty() ? QDir::cleanPath(node.absoluteFilePath()) : resolved;
#endif
}

PortLocator::PortLocator(const QString &portName, PortLister lister)
    : configured(portName), list(std::move(lister))
{
}

bool PortLocator::sameName(const PortIdentity &port, const QString &name)
{
    return port.name == name || port.systemLocation == name;
}

void PortLocator::rememberIdentity()
{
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
    for (const PortIdentity &port : ports) {
        if (port.serialNumber == identity.serialNumber && port.vendor == identity.vendor &&
            port.product == identity.product)
            return port.systemLocation.isEmpty() ? port.name : port.systemLocation;
    }
    return QString();
}
