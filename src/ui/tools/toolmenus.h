// The tool windows' entry points: right-click menus on the measurement views
// and the history table, built when shown, and the one open window of each
// tool. Lives beside the main window, not in its widget tree.
#pragma once

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class ModbusRtuClient;
class MeterSession;
class QAbstractItemView;
class QComboBox;
class QContextMenuEvent;
class QMenu;
class QTableWidget;
class QTextEdit;
class ToolWindow;

// What the tool windows see of the main window.
struct ToolContext
{
    QTextEdit *regularView = nullptr;
    QTextEdit *energyView = nullptr;
    QTableWidget *historyTable = nullptr;
    QComboBox *portBox = nullptr;
    QComboBox *baudBox = nullptr;
    QComboBox *addressBox = nullptr;
    ModbusRtuClient *client = nullptr;
    MeterSession *session = nullptr;
    // The main window's own Disconnect.
    std::function<void()> disconnectWindow;
    // A tool window takes the main window's line (true) or gives it back: the
    // main window does not connect meanwhile.
    std::function<void(bool held)> holdLine;
};

class ToolMenus : public QObject
{
    Q_OBJECT

public:
    explicit ToolMenus(const ToolContext &context);
    ~ToolMenus() override;

    void retranslate();

    // The tool windows, opened or brought to the front; for the trend, the
    // quantity of a history column (2 to 30).
    ToolWindow *openWiringCheck();
    ToolWindow *openLinkStatistics();
    ToolWindow *openFindMeters();
    ToolWindow *openTrend(int column);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showTextViewMenu(QTextEdit *view, QContextMenuEvent *event);
    void showHistoryMenu(int column, const QPoint &globalPos);
    void addToolEntries(QMenu *menu);
    ToolWindow *present(const QString &key, const std::function<ToolWindow *()> &create);

    ToolContext tools;
    QMap<QString, QPointer<ToolWindow>> open;
};
