// Whether a standard stream is a terminal: the one per-platform question the
// command line asks (progress lines are for people, not for files).
#pragma once

bool isStandardErrorTerminal();
