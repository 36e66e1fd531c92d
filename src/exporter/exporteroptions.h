// The exporter's command line: which lines to poll, where to listen, how
// often to poll and how patiently, and what the wiring check judges by.
#pragma once

#include "fleetline.h"
#include "mqttsettings.h"

#include <QList>
#include <QString>
#include <QStringList>

struct ExporterOptions
{
    QList<LineConfig> lines;
    QString listenHost = QStringLiteral("127.0.0.1");
    int listenPort = 9815;
    PollTiming timing;
    MqttSettings mqtt;
};

// Parses the arguments (the program name first). Returns -1 to run, else the
// exit code, having printed the help, the version or a one-line error.
int parseExporterOptions(const QStringList &arguments, ExporterOptions &options);

// "PORT:BAUD:ADDRESSES" as --line takes it; false when it is not that.
bool parseLine(const QString &text, LineConfig &line);
// "HOST:PORT" as --listen takes it: HOST an IPv4 address, "localhost" (the
// IPv4 loopback) or, when ipv6, a bracketed IPv6 address. host is the bare
// address to listen on.
bool parseListen(const QString &text, bool ipv6, QString &host, int &port);

// The exit codes of tm8215c-exporter, as --help and docs/exporter.md list them.
constexpr const char *ExporterExitCodes =
    "Exit codes:\n"
    "  0  stopped by SIGTERM or SIGINT (or --help, --version)\n"
    "  1  bad usage: an option or value it does not take\n"
    "  2  cannot listen on the --listen address";
