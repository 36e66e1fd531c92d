// tm8215c-cli read: measurements, energy counters, configuration and
// identification of one meter, as a table, JSON or CSV.
#include "commands.h"

#include "commandsupport.h"
#include "meteroperations.h"
#include "terminal/exitcode.h"
#include "terminal/readresults.h"
#include "texts/languagestate.h"

namespace {

// This fixed order is the order in which sections are read and printed, and the list --what
// accepts besides "all".
const QStringList sections = {QStringLiteral("measurements"), QStringLiteral("energy"),
                              QStringLiteral("ratio"),        QStringLiteral("alarm"),
                              QStringLiteral("address"),      QStringLiteral("energy-control"),
                              QStringLiteral("info")};

// The sections named by --what (repeatable, comma separated), in the fixed
// order; empty with `bad` set to the first unknown name.
QStringList selectedSections(const QStringList &values, QString &bad)
{
    // Every --what value is split on commas. "all" replaces what came before with every section;
    // the reordering below drops the duplicates that later names then add.
    QStringList wanted;
    for (const QString &value : values) {
        for (const QString &name : value.split(QLatin1Char(','))) {
            if (name == QLatin1String("all")) {
                wanted = sections;
            } else if (sections.contains(name)) {
                wanted << name;
            } else {
                // Any unknown name, including the empty one a trailing comma leaves, rejects the
                // whole selection.
                bad = name;
                return {};
            }
        }
    }
    // Sorts into the fixed order and removes repeats: "--what info,ratio,info" gives ratio, then
    // info.
    QStringList ordered;
    for (const QString &section : sections)
        if (wanted.contains(section))
            ordered << section;
    return ordered;
}

// Reads one section and stores it in results only when the read ended with ExitDone, so a failed
// section leaves its optional empty. The final branch serves "info", the only name left after
// selectedSections.
OperationResult readSection(MeterLink &link, const QString &section, quint8 address,
                            ReadResults &results)
{
    OperationResult r;
    if (section == QLatin1String("measurements")) {
        MeasurementMap values;
        if ((r = readMeasurements(link, address, values)).exitCode == ExitDone)
            results.measurements = values;
    } else if (section == QLatin1String("energy")) {
        MeasurementMap values;
        if ((r = readEnergy(link, address, values)).exitCode == ExitDone)
            results.energy = values;
    } else if (section == QLatin1String("ratio")) {
        TransformerRatios ratios;
        if ((r = readRatios(link, address, ratios)).exitCode == ExitDone)
            results.ratios = ratios;
    } else if (section == QLatin1String("alarm")) {
        AlarmSettings settings;
        if ((r = readAlarm(link, address, settings)).exitCode == ExitDone)
            results.alarm = settings;
    } else if (section == QLatin1String("address")) {
        quint16 reported = 0;
        if ((r = readDeviceAddress(link, address, reported)).exitCode == ExitDone)
            results.deviceAddress = reported;
    } else if (section == QLatin1String("energy-control")) {
        quint16 value = 0;
        if ((r = readEnergyControl(link, address, value)).exitCode == ExitDone)
            results.energyControl = value;
    } else {
        DeviceIdentity identity;
        if ((r = readIdentity(link, address, identity)).exitCode == ExitDone)
            results.identity = identity;
    }
    return r;
}

} // namespace

// Checks arguments, opens the link, reads each selected section in order and prints all results in
// one chosen format.
int runRead(const QStringList &arguments)
{
    QCommandLineParser parser;
    addCommonOptions(parser);
    parser.addOption({QStringLiteral("what"),
                      QStringLiteral("what to read, comma separated or repeated: measurements, "
                                     "energy, ratio, alarm, address, energy-control, info, or all "
                                     "(default measurements)"),
                      QStringLiteral("LIST"), QStringLiteral("measurements")});
    const QStringList formats = {QStringLiteral("table"), QStringLiteral("json"),
                                 QStringLiteral("csv")};
    addFormatOption(parser, formats);
    const int parsed = parseArguments(
        parser, QStringLiteral("Reads one meter once and prints what it holds."), arguments);
    if (parsed >= 0)
        return parsed;

    // Every argument is checked before the port is opened.
    CommonOptions options;
    QString error;
    OutputFormat format = OutputFormat::Table;
    if (!readCommonOptions(parser, options, error) ||
        !readFormatOption(parser, formats, format, error)) {
        printError(error);
        return ExitUsage;
    }
    QString bad;
    const QStringList wanted = selectedSections(parser.values(QStringLiteral("what")), bad);
    // An empty list here only comes from an unknown name, which bad holds.
    if (wanted.isEmpty()) {
        printError(
            invalidValueText(QStringLiteral("--what"), bad,
                             translateText("应为 %1 或 all").arg(sections.join(QLatin1Char(',')))));
        return ExitUsage;
    }

    MeterLink *link = nullptr;
    const int opened = openLink(parser, options, link);
    if (opened >= 0)
        return finish(link, opened);

    ReadResults results;
    results.address = options.address;
    // The first failing section ends the command with its exit code and message. Sections read
    // before it are not printed.
    for (const QString &section : wanted) {
        const OperationResult r = readSection(*link, section, quint8(options.address), results);
        if (r.exitCode != ExitDone) {
            printError(r.message);
            return finish(link, r.exitCode);
        }
    }
    // The timestamp is taken after the last read, once every section succeeded.
    results.time = QDateTime::currentDateTime();
    switch (format) {
    case OutputFormat::Table:
        standardOutput() << readResultsTable(results);
        break;
    case OutputFormat::Json:
        standardOutput() << readResultsJson(results);
        break;
    case OutputFormat::Csv:
        standardOutput() << readResultsCsv(results);
        break;
    }
    return finish(link, ExitDone);
}
