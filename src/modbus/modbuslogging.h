// The link's logging categories: its own debug lines and, apart, the frames on
// the wire, which the command line's --trace shows.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcModbus)
Q_DECLARE_LOGGING_CATEGORY(lcFrames)
