// The status page's files (HTML, style sheet, script, icon), built into the
// binary as Qt resources so the page needs nothing from the internet.
#pragma once

#include <QByteArray>

struct StatusPageFile
{
    QByteArray body;
    const char *type = nullptr; // null: no such file
};

// The file served at path ("/", "/app.js", ...); type null when there is none.
StatusPageFile statusPageFile(const QByteArray &path);
