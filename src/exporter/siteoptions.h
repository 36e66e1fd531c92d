// A site file's lines and meters as the exporter polls them (--site), beside
// the lines of --line.
#pragma once

#include "fleetline.h"
#include "meter/site.h"

#include <QList>
#include <QString>

// Why `port` may not be polled beside `lines` ("the port is DEVICE, as in
// --line for PORT"): one adapter or gateway under two names would have two
// masters. Empty when it may.
QString samePortProblem(const QList<LineConfig> &lines, const QString &port);

// Appends the site's lines, every meter of them watched against the file.
// False, with samePortProblem's reason, when a port is one of `lines` already.
bool addSiteLines(const Site &site, QList<LineConfig> &lines, QString &error);

// Gives each watched meter of the line the line's wiring-check thresholds
// with the load range the file gives it (load_pf), where it gives one.
void applySiteLoadRanges(LineConfig &line);
