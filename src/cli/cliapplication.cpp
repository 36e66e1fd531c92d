// Choosing tm8215c-cli's application object.
#include "cliapplication.h"

#include <QGuiApplication>
#include <QtGlobal>

#include <cstring>

namespace {

// Each command and sub-command that draws pages.
const char *const pageCommands[][2] = {{"site", "report"}};

} // namespace

// True only when argv[1] and argv[2] exactly match a pair in pageCommands; with fewer than two
// arguments after the program name nothing matches.
bool drawsPages(int argc, char **argv)
{
    if (argc < 3)
        return false;
    for (const auto &command : pageCommands)
        if (std::strcmp(argv[1], command[0]) == 0 && std::strcmp(argv[2], command[1]) == 0)
            return true;
    return false;
}

std::unique_ptr<QCoreApplication> makeApplication(int &argc, char **argv)
{
    if (!drawsPages(argc, argv))
        return std::make_unique<QCoreApplication>(argc, argv);
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN) && !defined(Q_OS_ANDROID)
    // A GUI application there needs a display platform, so offscreen is set only when the user has
    // not chosen a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    return std::make_unique<QGuiApplication>(argc, argv);
}
