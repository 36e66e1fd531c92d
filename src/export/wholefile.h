// Putting a file's bytes on the disk whole or not at all: what every writer
// of the export floor ends with.
#pragma once

#include <QByteArray>
#include <QString>

// Writes bytes to path through a temporary file renamed into place. Returns
// true only when every byte reached the file; on failure an existing file
// keeps its old content, nothing new is left behind, and error (when given)
// says why.
bool writeWholeFile(const QString &path, const QByteArray &bytes, QString *error = nullptr);
