// Renders the tool windows, opened from the main window's right-click menus,
// in Chinese and in English.
#pragma once

#include <QDir>

class MainWindow;

// With the window connected to meters 1 to 3: polls them in turn for a few
// seconds with the wiring check, the trend and the link window open, then
// disconnects and finds the meters. Writes tool-*-zh.png and tool-*-en.png.
bool renderToolWindows(MainWindow &window, const QDir &out);
