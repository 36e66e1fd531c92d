// Where a port named on a command line is opened.
#include "portlocation.h"

#include <QFileInfo>

QString serialPortLocation(const QString &port)
{
    return port.contains(QLatin1Char('/')) ? QFileInfo(port).absoluteFilePath() : port;
}
