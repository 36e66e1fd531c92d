// tm8215c-cli site: a whole installation declared once in a site file, then
// checked against its meters, applied to them, or captured from a board.
#include "commands.h"

#include "sitecommands.h"
#include "terminal/exitcode.h"
#include "terminal/terminaloutput.h"
#include "texts/languagestate.h"

namespace {

const QVector<CommandEntry> subcommands = {
    {"check", runSiteCheck,
     "read every meter the file names; each setting wanted beside held, identity, wiring"},
    {"apply", runSiteApply, "write the settings that differ, each read back and journalled"},
    {"capture", runSiteCapture, "print a site file of what the meters on a line hold now"},
    {"report", runSiteReport,
     "write the commissioning report: a PDF per meter and the site's workbook"},
};

QString siteHelp()
{
    QString text = QStringLiteral(
        "Usage: tm8215c-cli site SUBCOMMAND [options]\n\n"
        "A site file (TOML) declares an installation's lines, the meters on each and the "
        "settings each should hold.\n\nSubcommands:\n");
    text += commandListText(subcommands);
    text += QStringLiteral("\n'tm8215c-cli site SUBCOMMAND --help' lists its options.\n\n");
    return text + QLatin1String(exitCodeHelp()) + QLatin1Char('\n');
}

} // namespace

int runSite(const QStringList &arguments)
{
    const QString word = arguments.value(1);
    if (isHelpWord(word)) {
        standardOutput() << siteHelp();
        return word.isEmpty() ? ExitUsage : ExitDone;
    }
    // The usage line of its --help then reads "tm8215c-cli site WORD".
    if (const CommandEntry *subcommand = findCommand(subcommands, word))
        return subcommand->run(QStringList{QStringLiteral("site ") + word} + arguments.mid(2));
    printError(translateText("未知的 site 子命令：%1（见 tm8215c-cli site --help）").arg(word));
    return ExitUsage;
}
