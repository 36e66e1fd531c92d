// What every command of tm8215c-cli shares: parsing its arguments, opening the
// link and the tail of a run (statistics).
#pragma once

#include "commonoptions.h"
#include "terminal/terminaloutput.h"

#include <QCommandLineParser>
#include <QStringList>

class MeterLink;

// Parses `arguments` (the command's own, the command word first) with the
// parser's options; positional arguments only when positionalSyntax names them. Returns -1 to go
// on; otherwise the exit code: ExitDone after --help, ExitUsage after a one-line error.
int parseArguments(QCommandLineParser &parser, const QString &description,
                   const QStringList &arguments, const QString &positionalSyntax = QString());

// Parses the common options too and opens the link at options.baud, with the
// trace on when asked. -1 to go on, else the exit code.
int openLink(const QCommandLineParser &parser, CommonOptions &options, MeterLink *&link);

// Prints --stats when asked; returns exitCode for convenience.
int finish(MeterLink *link, int exitCode);

// The progress line of an address sweep on stderr; the caller shows it only
// when stderr is a terminal.
void showScanProgress(int baud, int index, int count, int found);
// Blanks a progress line.
void clearProgressLine();
