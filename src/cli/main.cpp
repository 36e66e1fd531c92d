// tm8215c-cli: the meter engine of the window, from a terminal: read,
// configure, scan, poll and check TM8215C meters on a serial line.
#include "cliapplication.h"
#include "commands.h"
#include "commandsupport.h"
#include "terminal/exitcode.h"
#include "texts/languagestate.h"

#include <QCoreApplication>

namespace {

// The help lists the commands in this order, and findCommand matches their names exactly.
const QVector<CommandEntry> commands = {
    {"read", runRead, "read measurements, energy counters, configuration, identification"},
    {"set", runSet, "write ratios, the address, alarm settings or energy control; read back"},
    {"scan", runScan, "find the meters on a line (addresses x baud rates)"},
    {"poll", runPoll, "poll meters continuously; CSV and workbook logging"},
    {"check", runCheck,
     "check a meter's wiring: voltages, CTs, ratios, frequency; exit 6 on a fault"},
    {"site", runSite,
     "a site file: check a board against it, apply it, capture a board into one, report on it"},
};

QString programHelp()
{
    QString text = QStringLiteral(
        "Usage: tm8215c-cli COMMAND [options]\n\n"
        "TM8215C three-phase power meters over Modbus RTU (RS-485), from a terminal.\n\n"
        "Commands:\n");
    // The summaries line up at one column after the longest command name.
    text += commandListText(commands);
    text +=
        QStringLiteral("\n'tm8215c-cli COMMAND --help' lists a command's options.\n"
                       "Options of every command: --port, --baud, --address, --timeout-ms, "
                       "--trace, --stats, --lang en|zh (site check, apply and report take their "
                       "lines from the file).\n\n");
    return text + QLatin1String(exitCodeHelp()) + QLatin1Char('\n');
}

} // namespace

int main(int argc, char *argv[])
{
    // The application is made first, before anything else of Qt. argc is passed by reference
    // because Qt's application object may remove the arguments it handles itself.
    const std::unique_ptr<QCoreApplication> app = makeApplication(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tm8215c-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TM8215C_VERSION));
    installMessageHandler();
    // English unless --lang zh says otherwise.
    LanguageState::instance().setEnglish(true);

    const QStringList arguments = QCoreApplication::arguments();
    // value(1) is empty when no command is given, and isHelpWord counts that as a request for
    // help.
    const QString first = arguments.value(1);
    if (isHelpWord(first)) {
        standardOutput() << programHelp();
        // Running with no command prints the help but exits with ExitUsage; asking for help
        // explicitly exits with ExitDone.
        return first.isEmpty() ? ExitUsage : ExitDone;
    }
    if (first == QLatin1String("--version")) {
        standardOutput() << "tm8215c-cli " << QCoreApplication::applicationVersion() << '\n';
        return ExitDone;
    }
    if (const CommandEntry *command = findCommand(commands, first))
        return command->run(arguments.mid(1));
    printError(translateText("未知命令：%1（见 tm8215c-cli --help）").arg(first));
    return ExitUsage;
}
