// The exit codes of the terminal programs, one per class of failure, so that
// scripts can tell a wrong argument from a missing adapter from a silent meter.
#pragma once

enum ExitCode {
    ExitDone = 0,         // done
    ExitUsage = 1,        // bad usage or input; nothing was sent
    ExitPort = 2,         // the port cannot be opened (or took no frame)
    ExitNoAnswer = 3,     // no valid answer in time
    ExitRefused = 4,      // the meter refused with an exception
    ExitNotConfirmed = 5, // a write not confirmed by its read-back
    ExitCheckFault = 6,   // the wiring check found a fault
    ExitSiteDiffers = 7   // a meter holds or reports otherwise than its site file says
};

// The table printed by --help and listed in docs/cli.md.
const char *exitCodeHelp();
