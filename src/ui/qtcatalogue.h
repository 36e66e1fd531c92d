// Qt's own texts (the views' Copy and Select All, dialog buttons, file
// dialogs) in the interface language: Qt's Chinese catalogue is installed
// while the interface is Chinese and removed in English, where Qt's built-in
// English is what the operator reads.
#pragma once

#include <QString>
#include <QTranslator>

class QtCatalogue
{
public:
    // The catalogue is qtbase_zh_CN.qm in directory, read on first need.
    explicit QtCatalogue(const QString &directory);

    // The one of this process, from Qt's translations directory.
    static QtCatalogue &forProcess();

    // Installs the Chinese catalogue or removes it; without the file Qt's
    // texts just stay English.
    void follow(bool english);
    bool isInstalled() const { return installed; }

    QtCatalogue(const QtCatalogue &) = delete;
    QtCatalogue &operator=(const QtCatalogue &) = delete;

private:
    bool load();

    QString directory;
    QTranslator chinese;
    enum class File { NotRead, Loaded, Missing } file = File::NotRead;
    bool installed = false;
};
