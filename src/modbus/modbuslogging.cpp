// The link's logging categories.
#include "modbuslogging.h"

Q_LOGGING_CATEGORY(lcModbus, "tm8215c.modbus")
// Off unless asked for: a line of each frame is too much for every run.
Q_LOGGING_CATEGORY(lcFrames, "tm8215c.frames", QtInfoMsg)
