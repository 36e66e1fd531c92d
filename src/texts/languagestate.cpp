#include "languagestate.h"

#include "translationcatalogue.h"

LanguageState &LanguageState::instance()
{
    // A function-local static is created exactly once, even on concurrent first use.
    static LanguageState state;
    return state;
}

QString translateText(const QString &text)
{
    // Chinese mode must not build the catalogue: a Chinese-only session never needs it.
    if (!LanguageState::instance().isEnglish())
        return text;
    const QHash<QString, QString> &catalogue = TranslationCatalogue::entries();
    const auto found = catalogue.constFind(text);
    return found == catalogue.constEnd() ? text : found.value();
}

QString translateText(const char *utf8)
{
    return translateText(QString::fromUtf8(utf8));
}
