/*
 * Turns the exporter's command line into ExporterOptions or into an exit code.
 * parseExporterOptions returns -1 when the program should go on, ExitDone after help or version,
 * and ExitUsage after printing what was wrong. Lines come first from repeated --line values and
 * then from a --site file, and each port is checked against the ports already taken. The listen
 * address, the timings and the wiring thresholds follow, and the thresholds are copied into every
 * line before applySiteLoadRanges runs on it. MQTT options are read last, because their topic
 * clash check needs the final list of ports.
 */
#include "exporteroptions.h"

#include "meter/sitefile.h"
#include "metricsserver.h"
#include "modbus/linkaddress.h"
#include "mqttmessages.h"
#include "portlocator.h"
#include "siteoptions.h"
#include "terminal/argumentparsing.h"
#include "terminal/exitcode.h"
#include "terminal/terminaloutput.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHostAddress>

#include <algorithm>
#include <cmath>

bool parseLine(const QString &text, LineConfig &line)
{
    // The port name may hold colons of its own (a Windows device path, a
    // gateway's host and port), so the baud rate and the addresses are taken
    // from the right.
    const int addressesAt = text.lastIndexOf(QLatin1Char(':'));
    const int baudAt = addressesAt > 0 ? text.lastIndexOf(QLatin1Char(':'), addressesAt - 1) : -1;
    // Covers a text with fewer than two colons and one whose baud colon is the first character,
    // which leaves no port name.
    if (baudAt <= 0)
        return false;
    // Filled in as a local first, so line is left untouched on any failure.
    LineConfig parsed;
    parsed.port = text.left(baudAt);
    LinkAddress address;
    // The link address is parsed only to check the port's form and to learn whether it is a
    // network gateway.
    if (!parseLinkAddress(parsed.port, address) ||
        !parseAddressList(text.mid(addressesAt + 1), parsed.addresses))
        return false;
    const QString baudText = text.mid(baudAt + 1, addressesAt - baudAt - 1);
    qint64 baud = 0;
    // A gateway's RS-485 line runs at the speed set in the gateway: the field
    // may stay empty, and a rate given is not used.
    if (address.isNetwork() && baudText.isEmpty()) {
        parsed.baud = 0;
    } else if (parseInteger(baudText, MinimumBaud, MaximumBaud, baud)) {
        // A rate given for a gateway must still be in range, but 0 is stored.
        parsed.baud = address.isNetwork() ? 0 : int(baud);
    } else {
        return false;
    }
    line = parsed;
    return true;
}

namespace {

// ::ffff:a.b.c.d. Not QHostAddress::toIPv4Address's ok, which "::" sets too.
bool isIpv4Mapped(const QHostAddress &address)
{
    // Ten zero bytes followed by two 0xff bytes is the IPv4-mapped prefix; "::" fails on bytes 10
    // and 11.
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    return std::all_of(bytes.c, bytes.c + 10, [](quint8 byte) { return byte == 0; }) &&
           bytes.c[10] == 0xff && bytes.c[11] == 0xff;
}

} // namespace

bool parseListen(const QString &text, bool ipv6, QString &host, int &port)
{
    // The last colon splits the host from the port, so "[::1]:9815" keeps its inner colons in the
    // host.
    const int colon = text.lastIndexOf(QLatin1Char(':'));
    // Zero means there is no host before the colon, as in ":9815".
    if (colon <= 0)
        return false;
    const QString name = text.left(colon);
    qint64 number = 0;
    // Port 0 passes; the option's help says that it takes any free port.
    if (!parseInteger(text.mid(colon + 1), 0, 65535, number))
        return false;
    QString address;
    if (name == QLatin1String("localhost")) {
        // The IPv4 loopback, not whatever a resolver makes of the name.
        address = QStringLiteral("127.0.0.1");
    } else if (name.startsWith(QLatin1Char('[')) && name.endsWith(QLatin1Char(']'))) {
        // An IPv4-mapped address is an IPv4 address in disguise, which the
        // IPv6-only socket cannot bind; a link-local one needs the interface
        // as its scope, which the server does not take. Both would pass here
        // only to fail at bind.
        const QHostAddress v6(name.mid(1, name.size() - 2));
        // ipv6 is false where the server cannot listen on IPv6, and then every bracketed host is
        // refused. An address carrying a scope such as %eth0 is refused as well.
        if (!ipv6 || v6.protocol() != QAbstractSocket::IPv6Protocol || !v6.scopeId().isEmpty() ||
            isIpv4Mapped(v6) || v6.isLinkLocal())
            return false;
        // Stored in QHostAddress's own form and without brackets.
        address = v6.toString();
    } else {
        // Dotted quads as written, nothing the address parser would also
        // take ("127.1", "0x7f.0.0.1"): what is listened on is what was said.
        const QHostAddress v4(name);
        // Comparing toString with the text refuses every spelling but the one QHostAddress prints
        // back.
        if (v4.protocol() != QAbstractSocket::IPv4Protocol || v4.toString() != name)
            return false;
        address = name;
    }
    // The outputs are set only after every check has passed.
    host = address;
    port = int(number);
    return true;
}

int parseExporterOptions(const QStringList &arguments, ExporterOptions &options)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Polls TM8215C meters on serial lines and serves their measurements, "
                       "energy counters and health to Prometheus at /metrics, as JSON at "
                       "/api/meters, on a status page at / and, with --mqtt, to an MQTT broker "
                       "with Home Assistant discovery.\n\n") +
        QLatin1String(ExporterExitCodes));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOptions({
        {QStringLiteral("line"),
         QStringLiteral("a serial line and its meters, e.g. /dev/ttyUSB0:9600:1-10 or "
                        "COM3:19200:1,4,7, or a line behind an RS-485 gateway, "
                        "tcp://HOST[:PORT]::ADDRESSES (Modbus TCP, port 502 by default) or "
                        "rtu+tcp://HOST:PORT::ADDRESSES (RTU frames over TCP), the baud "
                        "field empty (repeatable; each line has its own queue)"),
         QStringLiteral("PORT:BAUD:ADDRESSES")},
        {QStringLiteral("site"),
         QStringLiteral("a site file (TOML): its lines and meters are polled beside any "
                        "--line, each meter's name and location label its series, and its "
                        "configuration and identity are compared with the file"),
         QStringLiteral("FILE")},
        {QStringLiteral("config-check"),
         QStringLiteral("seconds between two comparisons of a site file's meter with the "
                        "file, 1-86400 (default 3600); also once each time the meter comes up; "
                        "nothing is ever written to a meter"),
         QStringLiteral("S"), QStringLiteral("3600")},
        {QStringLiteral("listen"),
         QStringLiteral("where to serve HTTP: an IPv4 address, localhost or, where the server "
                        "can, a bracketed IPv6 address (not IPv4-mapped or link-local), then "
                        "the port; 0 takes any free one (default 127.0.0.1:9815)"),
         QStringLiteral("HOST:PORT"), QStringLiteral("127.0.0.1:9815")},
        {QStringLiteral("interval"),
         QStringLiteral("seconds from the start of a meter's cycle to its next, 0-3600 "
                        "(default 5)"),
         QStringLiteral("S"), QStringLiteral("5")},
        {QStringLiteral("timeout-ms"),
         QStringLiteral("response timeout per request, 1-60000 ms (default: the largest "
                        "answer's wire time plus 300 ms; 1500 ms through a gateway)"),
         QStringLiteral("MS")},
        {QStringLiteral("max-backoff"),
         QStringLiteral("longest wait, in seconds, before a silent meter is tried again "
                        "(1-3600, default 60)"),
         QStringLiteral("S"), QStringLiteral("60")},
        {QStringLiteral("load-pf"),
         QStringLiteral("the power factors a correctly wired phase's load lies between, for "
                        "the wiring check (default %1)")
             .arg(loadPowerFactorsText(CheckThresholds())),
         QStringLiteral("FROM:TO")},
        {QStringLiteral("load-band"),
         QStringLiteral("the power factors one phase's own load may lie between when the "
                        "phases carry different loads, for the wiring check (default %1)")
             .arg(loadBandText(CheckThresholds())),
         QStringLiteral("FROM:TO")},
        {QStringLiteral("threshold"),
         QStringLiteral("override a threshold of the wiring check, repeatable (as "
                        "tm8215c-cli check --threshold)"),
         QStringLiteral("NAME=VALUE")},
    });
    // The MQTT options join the same parser, so a single parse reports an unknown option among all
    // of them.
    parser.addOptions(mqttCommandLineOptions());
    // parse, not process: errors, help and version are handled here with the program's own exit
    // codes, not by Qt ending the program.
    if (!parser.parse(arguments)) {
        printError(parser.errorText());
        return ExitUsage;
    }
    if (parser.isSet(QStringLiteral("help-all"))) {
        // Qt's own meaning, with its options: the parser prints it and ends
        // the program.
        parser.process(arguments);
        return ExitDone;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        standardOutput() << parser.helpText();
        return ExitDone;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        standardOutput() << QCoreApplication::applicationName() << ' '
                         << QCoreApplication::applicationVersion() << '\n';
        return ExitDone;
    }
    // Each value error prints the option, the value and what was expected, and yields ExitUsage.
    const auto bad = [](const QString &option, const QString &value, const QString &expected) {
        printError(QStringLiteral("invalid value '%1' for %2: %3").arg(value, option, expected));
        return int(ExitUsage);
    };
    // Only the first stray argument is named.
    if (!parser.positionalArguments().isEmpty())
        return bad(QStringLiteral("arguments"), parser.positionalArguments().first(),
                   QStringLiteral("none expected"));
    for (const QString &value : parser.values(QStringLiteral("line"))) {
        LineConfig line;
        if (!parseLine(value, line))
            return bad(QStringLiteral("--line"), value,
                       QStringLiteral("expected PORT:BAUD:ADDRESSES, baud 1200-921600 (empty "
                                      "for a tcp:// or rtu+tcp:// gateway), addresses 1-247"));
        // Under two names (a link in /dev/serial/by-id and its ttyUSB0) one
        // adapter would have two masters and answers crossing; so would one
        // gateway's RS-485 line reached twice.
        const QString samePort = samePortProblem(options.lines, line.port);
        if (!samePort.isEmpty())
            return bad(QStringLiteral("--line"), value, samePort);
        // Added at once, so each later --line is checked against this one as well.
        options.lines << line;
    }
    if (parser.isSet(QStringLiteral("site"))) {
        // A file with a mistake stops the exporter before anything is sent.
        const QString path = parser.value(QStringLiteral("site"));
        Site site;
        SiteFileError fileError;
        if (!readSiteFile(path, site, fileError)) {
            printError(fileError.text());
            return ExitUsage;
        }
        QString samePort;
        // Runs after every --line has been parsed, so the site's lines are added behind them; on
        // failure, samePort holds the text reported together with the path.
        if (!addSiteLines(site, options.lines, samePort))
            return bad(QStringLiteral("--site"), path, samePort);
    }
    // Either source may supply the lines, but at least one line is required.
    if (options.lines.isEmpty()) {
        printError(
            QStringLiteral("at least one --line PORT:BAUD:ADDRESSES or a --site FILE is needed"));
        return ExitUsage;
    }
    // Whether IPv6 is available decides both what parseListen accepts and which expectation the
    // error text states.
    if (!parseListen(parser.value(QStringLiteral("listen")), MetricsServer::supportsIpv6(),
                     options.listenHost, options.listenPort))
        return bad(QStringLiteral("--listen"), parser.value(QStringLiteral("listen")),
                   MetricsServer::supportsIpv6()
                       ? QStringLiteral("expected HOST:PORT, HOST an IPv4 address, localhost "
                                        "or [IPv6 address] (not IPv4-mapped or link-local), "
                                        "PORT 0-65535")
                       : QStringLiteral("expected HOST:PORT, HOST an IPv4 address or "
                                        "localhost, PORT 0-65535"));
    double seconds = 0;
    if (!parseSeconds(parser.value(QStringLiteral("interval")), 0, 3600, seconds))
        return bad(QStringLiteral("--interval"), parser.value(QStringLiteral("interval")),
                   QStringLiteral("expected seconds from 0 to 3600"));
    // Fractions of a second are allowed: 2.5 s gives 2500 ms. The 1e-6 keeps a product that binary
    // rounding puts a hair below a whole millisecond from being floored one millisecond short.
    options.timing.intervalMs = int(std::floor(seconds * 1000 + 1e-6));
    // seconds is reused for each option, so each result is converted before the next parse
    // overwrites it.
    if (!parseSeconds(parser.value(QStringLiteral("max-backoff")), 1, 3600, seconds))
        return bad(QStringLiteral("--max-backoff"), parser.value(QStringLiteral("max-backoff")),
                   QStringLiteral("expected seconds from 1 to 3600"));
    options.timing.maxBackoffMs = int(std::floor(seconds * 1000 + 1e-6));
    if (!parseSeconds(parser.value(QStringLiteral("config-check")), 1, 86400, seconds))
        return bad(QStringLiteral("--config-check"), parser.value(QStringLiteral("config-check")),
                   QStringLiteral("expected seconds from 1 to 86400"));
    options.timing.configCheckMs = int(std::floor(seconds * 1000 + 1e-6));
    qint64 timeout = 0;
    // When --timeout-ms is not given, timeout stays 0 and 0 is stored.
    if (parser.isSet(QStringLiteral("timeout-ms")) &&
        !parseInteger(parser.value(QStringLiteral("timeout-ms")), 1, 60000, timeout))
        return bad(QStringLiteral("--timeout-ms"), parser.value(QStringLiteral("timeout-ms")),
                   QStringLiteral("expected milliseconds from 1 to 60000"));
    options.timing.timeoutMs = int(timeout);
    QString error;
    // Thresholds start from their defaults, and each --threshold, then --load-pf, then --load-band
    // is applied to this one set in that order, so the later one wins wherever two touch the same
    // value.
    CheckThresholds checks;
    for (const QString &assignment : parser.values(QStringLiteral("threshold")))
        if (!setCheckThreshold(checks, assignment, error)) {
            printError(error);
            return ExitUsage;
        }
    if (parser.isSet(QStringLiteral("load-pf")) &&
        !setLoadPowerFactors(checks, parser.value(QStringLiteral("load-pf")), error)) {
        printError(error);
        return ExitUsage;
    }
    if (parser.isSet(QStringLiteral("load-band")) &&
        !setLoadBand(checks, parser.value(QStringLiteral("load-band")), error)) {
        printError(error);
        return ExitUsage;
    }
    // Checked once, after every setting, so the thresholds are judged only as a complete set; an
    // empty text means no problem.
    error = checkThresholdsProblem(checks);
    if (!error.isEmpty()) {
        printError(error);
        return ExitUsage;
    }
    // Every line, whether from --line or from the site file, gets the same command-line
    // thresholds; applySiteLoadRanges runs after the copy, so the copy cannot overwrite what it
    // sets.
    for (LineConfig &line : options.lines) {
        line.checks = checks;
        applySiteLoadRanges(line);
    }
    if (!readMqttOptions(parser, options.mqtt, error)) {
        printError(error);
        return ExitUsage;
    }
    QStringList ports;
    for (const LineConfig &line : qAsConst(options.lines))
        ports << line.port;
    // Topic clashes matter only when MQTT is enabled; otherwise the check is skipped.
    const QString clash = options.mqtt.enabled() ? mqttLineIdClash(ports) : QString();
    if (!clash.isEmpty()) {
        printError(QStringLiteral("the lines %1 would share their MQTT topics").arg(clash));
        return ExitUsage;
    }
    // -1 is the signal to go on, since every earlier return is an exit code.
    return -1;
}
