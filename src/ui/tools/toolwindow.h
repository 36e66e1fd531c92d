// What every tool window beside the main window shares: a top-level window of
// its own that keeps the main window usable, is deleted when closed, comes
// back in the size and place it was left and re-sets its texts when the
// display language changes.
#pragma once

#include <QWidget>

class ToolWindow : public QWidget
{
    Q_OBJECT

public:
    // settingsName keys its geometry in the settings store.
    explicit ToolWindow(const QString &settingsName);
    ~ToolWindow() override;

    // Re-sets every shown text in the current language.
    virtual void retranslate() = 0;

    // Shows the window, restoring its geometry the first time, and brings it
    // to the front.
    void present();

signals:
    // Closed by the operator: the window is deleted soon and is no longer the
    // one to bring back.
    void closed();

protected:
    void closeEvent(QCloseEvent *event) override;
    // Replaces the file at path with data as a whole, or leaves it as it was.
    static bool saveFile(const QString &path, const QByteArray &data);

private:
    void saveGeometrySetting();

    QString geometryKey;
    bool restored = false;
};
