// The application object of tm8215c-cli: Qt Core's for the commands that
// talk to meters, Qt GUI's for one that draws pages (text on a page needs
// the GUI's font database), never a window.
#pragma once

#include <QCoreApplication>

#include <memory>

// Whether the arguments name a command that draws pages (site report).
bool drawsPages(int argc, char **argv);

// Made before anything else of Qt. A command that draws pages gets a
// QGuiApplication; on X11 and Wayland systems it runs on the offscreen
// platform unless QT_QPA_PLATFORM names another, since it shows nothing and
// a display that is missing or gone (an SSH session, cron, a stale DISPLAY)
// must not stop it. Windows and macOS keep their own platform, which needs
// no display session.
std::unique_ptr<QCoreApplication> makeApplication(int &argc, char **argv);
