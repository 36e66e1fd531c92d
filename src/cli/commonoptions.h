// The options every command of tm8215c-cli takes: where the meter is, how
// long to wait for it, what to show of the line, and the language.
#pragma once

#include <QCommandLineParser>
#include <QString>
#include <QVector>

enum class OutputFormat { Table, Json, Csv };

struct CommonOptions
{
    QString port; // as given; opened at serialPortLocation()
    int baud = 9600;
    int address = 1;
    int timeoutMs = 0; // 0: each request's own
    bool trace = false;
    bool stats = false;
    bool chinese = false;
};

void addCommonOptions(QCommandLineParser &parser);
// False, with a one-line message naming the argument, for a bad value.
bool readCommonOptions(const QCommandLineParser &parser, CommonOptions &options, QString &error);

// The options of a command whose lines a file names: --timeout-ms, --trace,
// --stats and --lang; the port is left empty.
void addFileLineOptions(QCommandLineParser &parser);
bool readFileLineOptions(const QCommandLineParser &parser, CommonOptions &options, QString &error);

// Why a port name cannot be opened as a line (a malformed gateway address, a
// plain file), or empty.
QString portProblem(const QString &port);

// --addresses LIST of a sweep: a range or list of meter addresses, 1-247 by
// default; `purpose` starts its help ("addresses to try").
void addSweepAddressesOption(QCommandLineParser &parser, const QString &purpose);
bool readSweepAddressesOption(const QCommandLineParser &parser, QVector<int> &addresses,
                              QString &error);

// --format: which formats the command offers, the default first.
void addFormatOption(QCommandLineParser &parser, const QStringList &formats);
bool readFormatOption(const QCommandLineParser &parser, const QStringList &formats,
                      OutputFormat &format, QString &error);

// The message for a bad value of an option.
QString invalidValueText(const QString &option, const QString &value, const QString &expected);
