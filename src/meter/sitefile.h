// Reads a site file (TOML) into a Site, refusing anything a face could not
// act on with the file, line, column and key of the first mistake.
#pragma once

#include "site.h"

#include <QByteArray>
#include <QString>

struct SiteFileError
{
    QString file;
    int line = 0;
    int column = 0;
    // The key as a dotted path of tables ("line.meter.current_ratio"); empty
    // for a mistake of the TOML itself.
    QString key;
    QString message; // in the display language

    // "FILE:LINE:COLUMN: KEY: MESSAGE", one line.
    QString text() const;
};

// `path` names the file in messages and is where relative port paths start
// from (its folder).
bool parseSiteText(const QByteArray &text, const QString &path, Site &site, SiteFileError &error);
bool readSiteFile(const QString &path, Site &site, SiteFileError &error);
