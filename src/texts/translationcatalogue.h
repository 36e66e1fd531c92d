// The fixed Chinese-to-English text catalogue and the text lists several
// screens share (alarm parameter names, history columns, energy rows).
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

class TranslationCatalogue
{
public:
    // Every Chinese source text with its English form. Built on the first call
    // (safe against concurrent first use) and kept until the process ends; only
    // English mode asks for it, so a Chinese-only session never builds it.
    static const QHash<QString, QString> &entries();

    // Whether entries() has been built in this process.
    static bool isBuilt();

    TranslationCatalogue() = delete;
};

// The name of alarm parameter 0 to 29 in the current language; a null QString
// for any other number, which callers replace by their own wording.
QString alarmParameterName(unsigned number);

// The 31 headers of the continuous-reading table, in column order, in the
// current language.
QStringList continuousColumnHeaders();

// The 9 energy parameter names in display order, in the current language.
QStringList energyColumnHeaders();
