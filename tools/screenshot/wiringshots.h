// Renders the wiring check window with its phasor diagram for simulated
// sites, in Chinese and in English.
#pragma once

#include <QDir>
#include <QString>

class MainWindow;

// Connects the window to meter 1 on `port`, lets the read of everything that
// follows be judged and writes wiring-NAME-zh.png and wiring-NAME-en.png.
bool renderWiringSite(MainWindow &window, const QString &name, const QString &port,
                      const QDir &out);
