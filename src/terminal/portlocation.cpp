// Where a port named on a command line is opened.
#include "portlocation.h"

#include "modbus/linkaddress.h"

#include <QFileInfo>

QString serialPortLocation(const QString &port)
{
    if (isNetworkLinkText(port))
        return port;
    return port.contains(QLatin1Char('/')) ? QFileInfo(port).absoluteFilePath() : port;
}
