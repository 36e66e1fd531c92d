/*
 * Sets the high-DPI attributes before the QApplication exists, as Qt requires, then shows the main
 * window and runs the event loop until it quits.
 */
#include "ui/mainwindow.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps, true);
    QApplication app(argc, argv);
    MainWindow window;
    window.show();
    return app.exec();
}
