/*
 * Holds the steps every command shares. parseArguments sets up the command's parser and deals with
 * --help and stray arguments. openLink checks the common options and opens a MeterLink, and finish
 * flushes output and prints statistics. parseArguments and openLink both return -1 to mean carry
 * on, so a command stops at the first other value and returns it as its exit code. The progress
 * helpers rewrite one stderr line in place with a carriage return, and the command-table helpers
 * serve main's dispatch and help.
 */
#include "commandsupport.h"

#include "commands.h"

#include "meterlink.h"
#include "terminal/exitcode.h"
#include "texts/languagestate.h"

#include <QCoreApplication>
#include <QLoggingCategory>

int parseArguments(QCommandLineParser &parser, const QString &description,
                   const QStringList &arguments, const QString &positionalSyntax)
{
    // The exit-code table follows the description, so each command's --help lists it.
    parser.setApplicationDescription(description + QStringLiteral("\n\n") +
                                     QLatin1String(exitCodeHelp()));
    // With this mode -timeout-ms is read as --timeout-ms rather than as the single-letter options
    // t, i, m and so on.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("show this help"));
    parser.addOption(help);
    if (!positionalSyntax.isEmpty())
        parser.addPositionalArgument(QStringLiteral("arguments"), QString(), positionalSyntax);
    if (!parser.parse(arguments)) {
        printError(parser.errorText());
        return ExitUsage;
    }
    // When a command takes no positional arguments, any leftover word is an error, and only the
    // first one is named.
    if (positionalSyntax.isEmpty() && !parser.positionalArguments().isEmpty()) {
        printError(translateText("多余的参数：%1").arg(parser.positionalArguments().first()));
        return ExitUsage;
    }
    if (parser.isSet(help)) {
        QString text = parser.helpText();
        // The usage line names the command, not only the program.
        // Qt puts the program path as it was started there (argv[0]).
        text.replace(QStringLiteral("Usage: %1").arg(QCoreApplication::arguments().constFirst()),
                     QStringLiteral("Usage: tm8215c-cli %1").arg(arguments.first()));
        standardOutput() << text;
        return ExitDone;
    }
    return -1;
}

// link is set before open is tried, so after a failed open the caller still holds a MeterLink to
// pass to finish; its parent is the application object, which deletes it.
int openLink(const QCommandLineParser &parser, CommonOptions &options, MeterLink *&link)
{
    QString error;
    if (!readCommonOptions(parser, options, error)) {
        printError(error);
        return ExitUsage;
    }
    if (options.trace) {
        // Turns on the debug messages of the frames category only.
        QLoggingCategory::setFilterRules(QStringLiteral("tm8215c.frames.debug=true"));
    }
    link = new MeterLink(options, QCoreApplication::instance());
    const int opened = link->open(options.baud, error);
    if (opened != ExitDone) {
        printError(QStringLiteral("%1: %2").arg(options.port, error));
        return opened;
    }
    return -1;
}

int finish(MeterLink *link, int exitCode)
{
    // stdout is flushed before the statistics go to stderr, so on a shared terminal the results
    // appear above the table.
    standardOutput().flush();
    if (link && link->options().stats)
        link->printStatistics(standardError());
    standardError().flush();
    return exitCode;
}

void showScanProgress(int baud, int index, int count, int found)
{
    // With baud 9600 the first text gets %1 here, and index, count and found then fill %2 to %4.
    // With baud 0 or below, a gateway sweep, the second text's %1 to %3 take them. The trailing
    // spaces cover the tail of a longer earlier line.
    const QString text = baud > 0 ? translateText("扫描 %1 波特：地址 %2/%3，已找到 %4").arg(baud)
                                  : translateText("扫描网关：地址 %1/%2，已找到 %3");
    standardError() << '\r' << text.arg(index).arg(count).arg(found) << "   ";
    standardError().flush();
}

void clearProgressLine()
{
    // Sixty spaces blank the line, then the cursor goes back to its start for the next output.
    standardError() << '\r' << QString(60, QLatin1Char(' ')) << '\r';
    standardError().flush();
}

QString commandListText(const QVector<CommandEntry> &commands)
{
    // The names are padded to the longest name plus one, then two spaces follow. With "check" as
    // the longest, "read" becomes "read  " and every summary starts in column 10.
    int width = 0;
    for (const CommandEntry &c : commands)
        width = qMax(width, int(qstrlen(c.name)));
    QString text;
    for (const CommandEntry &c : commands)
        text += QStringLiteral("  %1  %2\n")
                    .arg(QString::fromLatin1(c.name).leftJustified(width + 1),
                         QLatin1String(c.summary));
    return text;
}

const CommandEntry *findCommand(const QVector<CommandEntry> &commands, const QString &word)
{
    // The match is exact and case-sensitive, and the first entry with the name wins.
    for (const CommandEntry &c : commands)
        if (word == QLatin1String(c.name))
            return &c;
    return nullptr;
}

bool isHelpWord(const QString &word)
{
    // An empty word counts as help, so running with no command at all prints the program's help.
    return word.isEmpty() || word == QLatin1String("--help") || word == QLatin1String("-h") ||
           word == QLatin1String("help");
}
