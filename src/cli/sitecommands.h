// The subcommands of tm8215c-cli site. Each takes its own arguments, the
// subcommand first, and returns the process exit code.
#pragma once

#include <QStringList>

int runSiteCheck(const QStringList &arguments);
int runSiteApply(const QStringList &arguments);
int runSiteCapture(const QStringList &arguments);
int runSiteReport(const QStringList &arguments);
