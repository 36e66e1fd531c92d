// The window's logging category.
#include "uilogging.h"

Q_LOGGING_CATEGORY(lcUi, "tm8215c.ui")
