// The ZIP container of the workbook: members are stored, never compressed,
// so an archive is just headers around the member bytes plus a CRC-32 each.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

struct ZipEntry
{
    QString name;    // written as UTF-8
    QByteArray data; // written as is
};

// CRC-32 as ZIP uses it (reflected 0xEDB88320, preset and final complement).
quint32 computeCrc32(const QByteArray &data);

// The complete archive: local headers with data, central directory, end record.
QByteArray buildZipArchive(const QList<ZipEntry> &entries);
