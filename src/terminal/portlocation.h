// Where a port named on a command line is opened: the same rule for every
// terminal program.
#pragma once

#include <QString>

// A name with a '/' is a path, relative to the working directory as anywhere
// on a command line (Qt alone would look for "sims/s1" under /dev); a bare
// name (ttyUSB0, COM3) keeps the system's meaning of a device name; a
// gateway's tcp:// or rtu+tcp:// address is passed on as it is.
QString serialPortLocation(const QString &port);
