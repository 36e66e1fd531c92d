/*
 * Asks the C runtime's _isatty whether standard error is a console.
 */
#include "terminal.h"

#include <cstdio>
#include <io.h>

bool isStandardErrorTerminal()
{
    return _isatty(_fileno(stderr)) != 0;
}
