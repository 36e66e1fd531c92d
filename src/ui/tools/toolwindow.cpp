#include "toolwindow.h"

#include "ui/windowsettings.h"

#include <QCloseEvent>
#include <QSaveFile>
#include <QSettings>

ToolWindow::ToolWindow(const QString &settingsName)
    : QWidget(nullptr, Qt::Window),
      geometryKey(QStringLiteral("tools/%1/geometry").arg(settingsName))
{
    setAttribute(Qt::WA_DeleteOnClose);
    // Closing the main window ends the program even while tool windows are open.
    setAttribute(Qt::WA_QuitOnClose, false);
}

ToolWindow::~ToolWindow()
{
    // Still open when the program ends.
    if (isVisible())
        saveGeometrySetting();
}

void ToolWindow::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    if (!event->isAccepted())
        return;
    // Saved now: a window opened again before this one is deleted restores it.
    saveGeometrySetting();
    emit closed();
}

void ToolWindow::saveGeometrySetting()
{
    QSettings(SettingsOrganization, SettingsApplication).setValue(geometryKey, saveGeometry());
}

void ToolWindow::present()
{
    if (!restored) {
        restored = true;
        const QByteArray geometry =
            QSettings(SettingsOrganization, SettingsApplication).value(geometryKey).toByteArray();
        if (!geometry.isEmpty())
            restoreGeometry(geometry);
    }
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

bool ToolWindow::saveFile(const QString &path, const QByteArray &data)
{
    // A short write or failed flush keeps the old file: commit() alone
    // reports success for a truncated one.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.flush()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}
