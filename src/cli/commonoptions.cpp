/*
 * Defines the shared options as file-level objects and turns their parsed values into a
 * CommonOptions, one check at a time. It stops at the first bad value with a one-line message from
 * invalidValueText. The language is read first and set in LanguageState, so every later message
 * comes out in it. Commands that talk to a meter add and read the full set. Commands whose lines
 * come from a file use the file-line pair, which leaves out port, baud and address. Sweep
 * addresses and the output format are separate options that a command adds when it needs them.
 */
#include "commonoptions.h"

#include "meter/meteraddress.h"
#include "modbus/linkaddress.h"
#include "terminal/argumentparsing.h"
#include "terminal/portlocation.h"
#include "texts/languagestate.h"

#include <QFileInfo>

namespace {

// Each option object is used both to add the option to a parser and to look up its value, so
// adding and reading always agree on the names.
const QCommandLineOption
    portOption(QStringLiteral("port"),
               QStringLiteral("serial port: a device name (COM3, ttyUSB0) or a path "
                              "(/dev/ttyUSB0; with a '/', relative to the "
                              "working directory); or an RS-485 gateway: tcp://HOST[:PORT] "
                              "(Modbus TCP, port 502 by default) or rtu+tcp://HOST:PORT (RTU "
                              "frames over TCP)"),
               QStringLiteral("PORT"));
const QCommandLineOption baudOption(QStringLiteral("baud"),
                                    QStringLiteral("baud rate, 8N1 (default 9600; not used "
                                                   "through a gateway)"),
                                    QStringLiteral("BAUD"), QStringLiteral("9600"));
const QCommandLineOption addressOption(QStringLiteral("address"),
                                       QStringLiteral("meter address 1-247 (default 1)"),
                                       QStringLiteral("N"), QStringLiteral("1"));
// This option has no default, so it is applied only when given; otherwise timeoutMs stays 0 and
// each request keeps its own timeout.
const QCommandLineOption timeoutOption(
    QStringLiteral("timeout-ms"),
    QStringLiteral("response timeout per request, 1-60000 ms (default: 3000, 5000 for the "
                   "measurement and energy blocks)"),
    QStringLiteral("MS"));
const QCommandLineOption traceOption(
    QStringLiteral("trace"),
    QStringLiteral("every frame sent and every chunk received, as timestamped hex on stderr"));
const QCommandLineOption statsOption(
    QStringLiteral("stats"),
    QStringLiteral("at exit, per address on stderr: requests, answers, timeouts, garbled "
                   "answers, exceptions by code"));
const QCommandLineOption langOption(QStringLiteral("lang"),
                                    QStringLiteral("output language: en (default) or zh"),
                                    QStringLiteral("LANG"), QStringLiteral("en"));
// Only this option's names are used: addFormatOption builds the real option with each command's
// help text and default.
const QCommandLineOption formatOption(QStringLiteral("format"), QString(),
                                      QStringLiteral("FORMAT"));

} // namespace

QString invalidValueText(const QString &option, const QString &value, const QString &expected)
{
    return translateText("%1 的值“%2”无效：%3").arg(option, value, expected);
}

void addCommonOptions(QCommandLineParser &parser)
{
    // --format and --addresses are not here; a command adds them itself.
    parser.addOptions({portOption, baudOption, addressOption, timeoutOption, traceOption,
                       statsOption, langOption});
}

namespace {

// The language first: every later message is shown in it.
bool readLanguage(const QCommandLineParser &parser, CommonOptions &options, QString &error)
{
    // A value such as "de" is refused before the language is set, so its message uses the language
    // already in force, English as main sets it.
    const QString lang = parser.value(langOption);
    if (lang != QLatin1String("en") && lang != QLatin1String("zh")) {
        error = invalidValueText(QStringLiteral("--lang"), lang, translateText("应为 en 或 zh"));
        return false;
    }
    options.chinese = lang == QLatin1String("zh");
    // From here on translateText gives every message in the chosen language.
    LanguageState::instance().setEnglish(!options.chinese);
    return true;
}

bool readTimeoutTraceStats(const QCommandLineParser &parser, CommonOptions &options, QString &error)
{
    // When the option is absent, timeoutMs keeps whatever the caller's CommonOptions held, 0 for a
    // fresh one.
    if (parser.isSet(timeoutOption)) {
        qint64 number = 0;
        if (!parseInteger(parser.value(timeoutOption), 1, 60000, number)) {
            error = invalidValueText(QStringLiteral("--timeout-ms"), parser.value(timeoutOption),
                                     translateText("应为 1 到 60000 之间的毫秒数"));
            return false;
        }
        // The range check above keeps this narrowing to int lossless.
        options.timeoutMs = int(number);
    }
    options.trace = parser.isSet(traceOption);
    options.stats = parser.isSet(statsOption);
    return true;
}

} // namespace

QString portProblem(const QString &port)
{
    LinkAddress gateway;
    QString reason;
    // A false result from parseLinkAddress ends the check with the reason it gives.
    if (!parseLinkAddress(port, gateway, &reason))
        return reason;
    // Opening a plain file as a port would "succeed" on some systems and
    // send frames into it.
    if (!gateway.isNetwork() && port.contains(QLatin1Char('/')) &&
        QFileInfo(serialPortLocation(port)).isFile())
        return translateText("这是普通文件，不是串口");
    return {};
}

bool readCommonOptions(const QCommandLineParser &parser, CommonOptions &options, QString &error)
{
    // The language is read first, so the port, baud and address errors below appear in it.
    if (!readLanguage(parser, options, error))
        return false;
    options.port = parser.value(portOption);
    // --port has no default, so an empty value means it was not given.
    if (options.port.isEmpty()) {
        error = translateText("缺少 --port：请指定串口");
        return false;
    }
    const QString problem = portProblem(options.port);
    if (!problem.isEmpty()) {
        error = invalidValueText(QStringLiteral("--port"), options.port, problem);
        return false;
    }
    qint64 number = 0;
    // The baud rate is checked even for a gateway, where it is unused; the default 9600 passes.
    if (!parseInteger(parser.value(baudOption), MinimumBaud, MaximumBaud, number)) {
        error = invalidValueText(QStringLiteral("--baud"), parser.value(baudOption),
                                 translateText("应为 1200 到 921600 之间的波特率"));
        return false;
    }
    options.baud = int(number);
    // The same number variable is reused; options.baud already holds its copy.
    if (!parseInteger(parser.value(addressOption), MinMeterAddress, MaxMeterAddress, number)) {
        error = invalidValueText(QStringLiteral("--address"), parser.value(addressOption),
                                 meterAddressRangeText());
        return false;
    }
    options.address = int(number);
    // Timeout, trace and stats come last and share their reading with the file-line commands.
    return readTimeoutTraceStats(parser, options, error);
}

void addFileLineOptions(QCommandLineParser &parser)
{
    // These are the same shared option objects as in addCommonOptions, so readTimeoutTraceStats
    // works on either parser.
    parser.addOptions({timeoutOption, traceOption, statsOption, langOption});
}

bool readFileLineOptions(const QCommandLineParser &parser, CommonOptions &options, QString &error)
{
    // && stops at the first failure and leaves that failure's message in error.
    return readLanguage(parser, options, error) && readTimeoutTraceStats(parser, options, error);
}

void addSweepAddressesOption(QCommandLineParser &parser, const QString &purpose)
{
    // The default "1-247" is parsed like a typed value, so a command that does not pass the option
    // sweeps every address.
    parser.addOption({QStringLiteral("addresses"),
                      purpose + QStringLiteral(": a range or list, e.g. 1-247 or 1,5,7-9 "
                                               "(default 1-247)"),
                      QStringLiteral("LIST"), QStringLiteral("1-247")});
}

bool readSweepAddressesOption(const QCommandLineParser &parser, QVector<int> &addresses,
                              QString &error)
{
    const QString value = parser.value(QStringLiteral("addresses"));
    // Whatever parseAddressList rejects is reported with the value exactly as typed.
    if (parseAddressList(value, addresses))
        return true;
    error = invalidValueText(QStringLiteral("--addresses"), value,
                             translateText("应为 1 到 247 之间不重复的地址或范围"));
    return false;
}

void addFormatOption(QCommandLineParser &parser, const QStringList &formats)
{
    // The shared formatOption's names are reused so readFormatOption finds the value. formats must
    // not be empty, since its first entry is the default. For example, table and json give the
    // help "output format: table|json (default table)".
    QCommandLineOption option(formatOption.names(),
                              QStringLiteral("output format: %1 (default %2)")
                                  .arg(formats.join(QLatin1Char('|')), formats.first()),
                              QStringLiteral("FORMAT"), formats.first());
    parser.addOption(option);
}

bool readFormatOption(const QCommandLineParser &parser, const QStringList &formats,
                      OutputFormat &format, QString &error)
{
    const QString value = parser.value(formatOption);
    // The value is checked against this command's list, so a format it does not offer is refused
    // even if it is known below.
    if (!formats.contains(value)) {
        error =
            invalidValueText(QStringLiteral("--format"), value,
                             translateText("应为以下之一：%1").arg(formats.join(QLatin1Char('|'))));
        return false;
    }
    // A value that passed the check and is neither table nor json is taken as Csv.
    if (value == QLatin1String("table"))
        format = OutputFormat::Table;
    else if (value == QLatin1String("json"))
        format = OutputFormat::Json;
    else
        format = OutputFormat::Csv;
    return true;
}
