// tm8215c: the desktop window for commissioning and checking TM8215C meters.
#include "ui/mainwindow.h"

#include <QApplication>
#include <QCommandLineParser>

#include <cstring>

namespace {

bool asksForHelpOrVersion(int argc, char *argv[])
{
    const char *const answered[] = {"-h", "--help", "-?", "--help-all", "-v", "--version"};
    for (int i = 1; i < argc; ++i)
        for (const char *option : answered)
            if (std::strcmp(argv[i], option) == 0)
                return true;
    return false;
}

// Answered before any GUI exists, so that a machine without a display (a
// package check, help2man at build time, a server) still gets an answer.
int printHelpOrVersion(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral(TM8215C_VERSION));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Reads, polls and configures TM8215C three-phase power meters over "
                       "Modbus RTU (RS-485) in a window; Qt's own options (-platform, -style) "
                       "are accepted too."));
    parser.addHelpOption();
    parser.addVersionOption();
    // Qt's own options are not listed here, so unknown ones are no error.
    parser.parse(QCoreApplication::arguments());
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();
    parser.showHelp();
}

} // namespace

int main(int argc, char *argv[])
{
    if (asksForHelpOrVersion(argc, argv))
        return printHelpOrVersion(argc, argv);
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps, true);
    QApplication app(argc, argv);
    MainWindow window;
    window.show();
    return app.exec();
}
