// What the renderings share: waiting while the event loop runs, finding the
// window's widgets and choosing entries of its right-click menus.
#pragma once

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMenu>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace shots {

// Runs the event loop until the condition holds; false after timeoutMs.
inline bool waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

inline void settle(int ms)
{
    waitFor([] { return false; }, ms);
}

template <typename T> T *named(QWidget &window, const char *name)
{
    return window.findChild<T *>(QString::fromLatin1(name));
}

// Right-clicks the viewport at pos and chooses the menu entry that starts
// with `entry`.
inline void choose(QWidget *viewport, const QPoint &pos, const QString &entry)
{
    QTimer::singleShot(0, viewport, [entry] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction *action : menu->actions()) {
            if (action->text().startsWith(entry)) {
                menu->setActiveAction(action);
                QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                QApplication::sendEvent(menu, &press);
                return;
            }
        }
        menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, viewport->mapToGlobal(pos));
    QApplication::sendEvent(viewport, &event);
}

// The open tool window of class T, or null.
template <typename T> T *openTool()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *tool = qobject_cast<T *>(widget); tool && tool->isVisible())
            return tool;
    return nullptr;
}

} // namespace shots
