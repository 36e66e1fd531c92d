/*
 * Asks POSIX isatty whether standard error is a terminal.
 */
#include "terminal.h"

#include <unistd.h>

bool isStandardErrorTerminal()
{
    return isatty(STDERR_FILENO) == 1;
}
