// The options every command of tm8215c-cli takes: where the meter is, how
// long to wait for it, what to show of the line, and the language.
#pragma once

#include <QCommandLineParser>
#include <QString>

enum class OutputFormat { Table, Json, Csv };

struct CommonOptions
{
    QString port; // as given; see serialPortLocation()
    int baud = 9600;
    int address = 1;
    int timeoutMs = 0; // 0: each request's own
    bool trace = false;
    bool stats = false;
    bool chinese = false;
};

// What the serial port is opened by. A name with a '/' is a path, relative to
// the working directory as anywhere on a command line (Qt alone would look
// for "sims/s1" under /dev); a bare name (ttyUSB0, COM3) keeps the system's
// meaning of a device name.
QString serialPortLocation(const QString &port);

void addCommonOptions(QCommandLineParser &parser);
// False, with a one-line message naming the argument, for a bad value.
bool readCommonOptions(const QCommandLineParser &parser, CommonOptions &options, QString &error);

// --format: which formats the command offers, the default first.
void addFormatOption(QCommandLineParser &parser, const QStringList &formats);
bool readFormatOption(const QCommandLineParser &parser, const QStringList &formats,
                      OutputFormat &format, QString &error);

// The message for a bad value of an option.
QString invalidValueText(const QString &option, const QString &value, const QString &expected);
