// Installing and removing Qt's Chinese catalogue with the interface language.
#include "qtcatalogue.h"

#include "uilogging.h"

#include <QCoreApplication>
#include <QLibraryInfo>

QtCatalogue::QtCatalogue(const QString &where) : directory(where) {}

QtCatalogue &QtCatalogue::forProcess()
{
    static QtCatalogue catalogue(QLibraryInfo::location(QLibraryInfo::TranslationsPath));
    return catalogue;
}

bool QtCatalogue::load()
{
    if (file == File::NotRead) {
        const QString name = QStringLiteral("qtbase_zh_CN");
        file = chinese.load(name, directory) ? File::Loaded : File::Missing;
        if (file == File::Missing)
            qCInfo(lcUi) << "No" << name << "in" << directory << "- Qt's own texts stay English";
    }
    return file == File::Loaded;
}

void QtCatalogue::follow(bool english)
{
    // Installing and removing make Qt re-set the texts it shows itself.
    if (!english && !installed && load()) {
        installed = QCoreApplication::installTranslator(&chinese);
    } else if (english && installed) {
        QCoreApplication::removeTranslator(&chinese);
        installed = false;
    }
}
