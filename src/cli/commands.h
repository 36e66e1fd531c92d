// The commands of tm8215c-cli. Each takes its own arguments (the command word
// first) and returns the process exit code.
#pragma once

#include <QStringList>

int runRead(const QStringList &arguments);
int runSet(const QStringList &arguments);
int runScan(const QStringList &arguments);
int runPoll(const QStringList &arguments);
int runCheck(const QStringList &arguments);
int runSite(const QStringList &arguments);
