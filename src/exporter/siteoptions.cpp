#include "siteoptions.h"

#include "modbus/linkaddress.h"

QString samePortProblem(const QList<LineConfig> &lines, const QString &port)
{
    const QString device = canonicalPortName(port);
    for (const LineConfig &known : lines)
        if (canonicalPortName(known.port) == device)
            return QStringLiteral("the port is %1, as in --line for %2").arg(device, known.port);
    return QString();
}

bool addSiteLines(const Site &site, QList<LineConfig> &lines, QString &error)
{
    QList<LineConfig> added;
    for (const SiteLine &siteLine : site.lines) {
        // The reader refused one port in two of the file's lines already.
        error = samePortProblem(lines, siteLine.port);
        if (!error.isEmpty())
            return false;
        LineConfig line;
        line.port = siteLine.port;
        // A gateway's RS-485 line runs at the speed set in the gateway.
        line.baud = isNetworkLinkText(siteLine.port) ? 0 : siteLine.baud;
        line.timeoutMs = siteLine.timeoutMs;
        for (const SiteMeter &meter : siteLine.meters) {
            line.addresses << meter.address;
            line.watched.insert(meter.address, WatchedMeter{meter, {}});
        }
        added << line;
    }
    lines << added;
    return true;
}

void applySiteLoadRanges(LineConfig &line)
{
    for (WatchedMeter &meter : line.watched) {
        meter.checks = line.checks;
        // Read by the site file's reader with the same rules, so it sets.
        const QString range = meter.site.settings.loadPowerFactors;
        QString error;
        if (!range.isEmpty())
            setLoadPowerFactors(meter.checks, range, error);
    }
}
