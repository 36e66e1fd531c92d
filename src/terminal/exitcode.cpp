/*
 * Returns the exit-code help as one static literal, one line per ExitCode value from 0 to 7.
 */
#include "exitcode.h"

const char *exitCodeHelp()
{
    return "Exit codes:\n"
           "  0  done\n"
           "  1  bad usage or input (nothing was sent)\n"
           "  2  the port cannot be opened\n"
           "  3  no answer (or only garbled ones)\n"
           "  4  the meter refused (exception answer)\n"
           "  5  a write not confirmed by its read-back\n"
           "  6  check: the wiring check found a fault\n"
           "  7  site: a meter holds or reports otherwise than the site file says";
}
