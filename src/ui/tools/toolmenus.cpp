/*
 * Opens the tool windows from right-click menus on the two measurement text views and the history
 * table, by filtering context-menu events on their viewports. Each menu ends with the same three
 * tool entries, and the history menu also offers a trend for the clicked column. Every window is
 * opened through present, which keeps at most one live window per key in open: it creates the
 * window on first request, drops it when the window emits closed, and otherwise brings the
 * existing one to the front. retranslate and the destructor walk the same map.
 */
#include "toolmenus.h"

#include "findmeterswindow.h"
#include "linkstatisticswindow.h"
#include "registermap/measuredquantity.h"
#include "texts/languagestate.h"
#include "trendwindow.h"
#include "wiringcheckwindow.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QTableWidget>
#include <QTextEdit>

namespace {

// History columns 0 and 1 are the time and the address, not a quantity.
constexpr int FirstQuantityColumn = 2;

} // namespace

ToolMenus::ToolMenus(const ToolContext &context) : tools(context)
{
    // The filters sit on the viewports because a scroll area's context-menu events reach its
    // viewport, not the view itself. The header has a viewport of its own, so right-clicks on
    // column titles are caught separately.
    tools.regularView->viewport()->installEventFilter(this);
    tools.energyView->viewport()->installEventFilter(this);
    tools.historyTable->viewport()->installEventFilter(this);
    tools.historyTable->horizontalHeader()->viewport()->installEventFilter(this);
}

ToolMenus::~ToolMenus()
{
    // The main window is going: what the windows say as they go is for no one.
    for (const QPointer<ToolWindow> &window : open) {
        if (window)
            window->disconnect(this);
        // A window that is already gone reads as null here, and deleting null does nothing.
        delete window.data();
    }
}

void ToolMenus::retranslate()
{
    for (const QPointer<ToolWindow> &window : open)
        if (window)
            window->retranslate();
}

bool ToolMenus::eventFilter(QObject *watched, QEvent *event)
{
    // Only context-menu events on the four watched viewports are taken. Returning true stops the
    // widget from also showing its own menu. Every other event or object goes to the base filter.
    if (event->type() != QEvent::ContextMenu)
        return QObject::eventFilter(watched, event);
    auto *menuEvent = static_cast<QContextMenuEvent *>(event);
    if (watched == tools.regularView->viewport()) {
        showTextViewMenu(tools.regularView, menuEvent);
    } else if (watched == tools.energyView->viewport()) {
        showTextViewMenu(tools.energyView, menuEvent);
    } else if (watched == tools.historyTable->viewport()) {
        // columnAt gives -1 past the last column. showHistoryMenu then shows an empty name with
        // the trend entry disabled.
        showHistoryMenu(tools.historyTable->columnAt(menuEvent->pos().x()), menuEvent->globalPos());
    } else if (watched == tools.historyTable->horizontalHeader()->viewport()) {
        showHistoryMenu(tools.historyTable->horizontalHeader()->logicalIndexAt(menuEvent->pos()),
                        menuEvent->globalPos());
    } else {
        return QObject::eventFilter(watched, event);
    }
    return true;
}

void ToolMenus::showTextViewMenu(QTextEdit *view, QContextMenuEvent *event)
{
    // The view's own entries (Copy, Select All) stay first.
    QMenu *menu = view->createStandardContextMenu(event->pos());
    menu->addSeparator();
    addToolEntries(menu);
    menu->exec(event->globalPos());
    // exec blocks until the menu closes and any chosen action has fired. The caller owns the
    // standard menu, so it is deleted here.
    delete menu;
}

void ToolMenus::showHistoryMenu(int column, const QPoint &globalPos)
{
    QMenu menu;
    const QVector<MeasuredQuantity> &quantities = cycleQuantities();
    const int index = column - FirstQuantityColumn;
    // Column 2 gives index 0, the first cycle quantity. Column 1, the address, gives -1, so the
    // entry shows the header's text but stays disabled.
    const bool isQuantity = index >= 0 && index < quantities.size();
    const QString name =
        isQuantity
            ? translateText(quantities.at(index).label)
            : (column >= 0 ? tools.historyTable->horizontalHeaderItem(column)->text() : QString());
    QAction *trend = menu.addAction(translateText("%1 的趋势…").arg(name));
    trend->setEnabled(isQuantity);
    // The column is captured, not the index; openTrend checks it again.
    connect(trend, &QAction::triggered, this, [this, column] { openTrend(column); });
    menu.addSeparator();
    addToolEntries(&menu);
    menu.exec(globalPos);
}

void ToolMenus::addToolEntries(QMenu *menu)
{
    connect(menu->addAction(translateText("接线检查…")), &QAction::triggered, this,
            &ToolMenus::openWiringCheck);
    connect(menu->addAction(translateText("查找仪表…")), &QAction::triggered, this,
            &ToolMenus::openFindMeters);
    connect(menu->addAction(translateText("通信统计与报文…")), &QAction::triggered, this,
            &ToolMenus::openLinkStatistics);
}

ToolWindow *ToolMenus::present(const QString &key, const std::function<ToolWindow *()> &create)
{
    QPointer<ToolWindow> &window = open[key];
    // open[key] inserts a null pointer for a new key, and a QPointer to a deleted window also
    // reads null, so both cases create a new window.
    if (!window) {
        window = create();
        // The entry is removed on close because the window deletes itself on close. The next
        // request must build a fresh one rather than raise a window being deleted.
        connect(window, &ToolWindow::closed, this, [this, key] { open.remove(key); });
    }
    ToolWindow *shown = window;
    shown->present();
    return shown;
}

ToolWindow *ToolMenus::openWiringCheck()
{
    return present(QStringLiteral("wiring"),
                   [this] { return new WiringCheckWindow(tools.session); });
}

ToolWindow *ToolMenus::openLinkStatistics()
{
    return present(QStringLiteral("link"),
                   [this] { return new LinkStatisticsWindow(tools.client); });
}

ToolWindow *ToolMenus::openFindMeters()
{
    return present(QStringLiteral("scan"), [this] {
        auto *window = new FindMetersWindow(tools.client, tools.portBox, tools.baudBox,
                                            tools.addressBox, tools.disconnectWindow);
        // Relays the scan's hold on the line to the main window, which does not connect while the
        // line is held.
        connect(window, &FindMetersWindow::lineHeld, this,
                [this](bool held) { tools.holdLine(held); });
        return window;
    });
}

ToolWindow *ToolMenus::openTrend(int column)
{
    const QVector<MeasuredQuantity> &quantities = cycleQuantities();
    const int index = column - FirstQuantityColumn;
    // A column outside the quantities opens nothing and returns null.
    if (index < 0 || index >= quantities.size())
        return nullptr;
    const MeasuredQuantity &quantity = quantities.at(index);
    // Keyed by quantity id, so each quantity has its own trend window. create runs inside present,
    // before this function returns, so capturing the quantity by reference into cycleQuantities is
    // enough.
    return present(QStringLiteral("trend/%1").arg(QLatin1String(quantity.id)),
                   [this, &quantity] { return new TrendWindow(quantity, tools.session); });
}
