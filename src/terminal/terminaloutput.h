// The standard streams of a terminal program, its one-line errors under its
// own name, and which of the client's debug lines reach the terminal.
#pragma once

#include <QString>
#include <QTextStream>

// UTF-8 streams on stdout and stderr.
QTextStream &standardOutput();
QTextStream &standardError();

// Keeps the client's debug lines off the terminal; with the trace category
// enabled the frame lines go to stderr with a time stamp.
void installMessageHandler();

// "<program>: <message>" on stderr, the program named as the application is.
void printError(const QString &message);
