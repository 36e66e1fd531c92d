// Right-click menus driven as an operator would: a context-menu event on a
// view's viewport, then an entry chosen in the menu that opens.
#pragma once

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QStringList>
#include <QTimer>
#include <QWidget>

namespace contextmenu {

// Opens the menu at pos of the viewport and returns its entries' texts
// (separators as empty strings, disabled entries prefixed with "-"), then
// chooses the entry whose text is `choose` (none when empty) or closes it.
inline QStringList open(QWidget *viewport, const QPoint &pos, const QString &choose = {})
{
    QStringList entries;
    QTimer::singleShot(0, viewport, [&entries, choose] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        QAction *chosen = nullptr;
        for (QAction *action : menu->actions()) {
            entries << (action->isSeparator()
                            ? QString()
                            : (action->isEnabled() ? QString() : QStringLiteral("-")) +
                                  action->text());
            if (!action->isSeparator() && action->text() == choose)
                chosen = action;
        }
        if (chosen) {
            menu->setActiveAction(chosen);
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(menu, &press);
        } else {
            menu->close();
        }
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, viewport->mapToGlobal(pos));
    QApplication::sendEvent(viewport, &event);
    return entries;
}

// The open top-level window of class T, or null.
template <typename T> T *topLevel()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *window = qobject_cast<T *>(widget))
            if (window->isVisible())
                return window;
    return nullptr;
}

} // namespace contextmenu
