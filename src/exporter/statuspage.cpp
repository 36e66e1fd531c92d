#include "statuspage.h"

#include <QFile>
#include <QHash>

// Resources of a static library must be registered by hand, and outside any
// namespace.
static void registerStatusPageResources()
{
    Q_INIT_RESOURCE(statuspage);
}

namespace {

struct Entry
{
    const char *path;
    const char *resource;
    const char *type;
};

const Entry entries[] = {
    {"/", ":/statuspage/index.html", "text/html; charset=utf-8"},
    {"/app.css", ":/statuspage/app.css", "text/css; charset=utf-8"},
    {"/app.js", ":/statuspage/app.js", "text/javascript; charset=utf-8"},
    {"/favicon.svg", ":/statuspage/favicon.svg", "image/svg+xml"},
};

// Read once: the HTTP threads then share the bytes without touching files.
QHash<QByteArray, StatusPageFile> loadFiles()
{
    registerStatusPageResources();
    QHash<QByteArray, StatusPageFile> files;
    for (const Entry &e : entries) {
        QFile file(QLatin1String(e.resource));
        if (file.open(QIODevice::ReadOnly))
            files.insert(e.path, {file.readAll(), e.type});
    }
    return files;
}

} // namespace

StatusPageFile statusPageFile(const QByteArray &path)
{
    static const QHash<QByteArray, StatusPageFile> files = loadFiles();
    return files.value(path);
}
