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
// "HOST:PORT" or "[IPv6]:PORT" as --listen takes it.
bool parseListen(const QString &text, QString &host, int &port);
