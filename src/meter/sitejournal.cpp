// Writing the journal of site writes.
#include "sitejournal.h"

#include "texts/languagestate.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

QByteArray journalLine(const JournalEntry &entry)
{
    QJsonObject object;
    // Written in UTC with milliseconds, so entries from runs in different time zones still sort
    // correctly as text.
    object.insert(QStringLiteral("time"), entry.time.toUTC().toString(Qt::ISODateWithMs));
    object.insert(QStringLiteral("line"), entry.line);
    object.insert(QStringLiteral("address"), entry.address);
    object.insert(QStringLiteral("setting"), entry.setting);
    object.insert(QStringLiteral("before"), entry.before);
    object.insert(QStringLiteral("after"), entry.after);
    object.insert(QStringLiteral("read_back"), entry.readBack);
    object.insert(QStringLiteral("result"), entry.result);
    // The error member is left out entirely for an entry whose error is empty.
    if (!entry.error.isEmpty())
        object.insert(QStringLiteral("error"), entry.error);
    // Compact JSON escapes any newline inside a string, so each entry stays on exactly one line.
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

bool appendToJournal(const QString &path, const QList<JournalEntry> &entries, QString &error)
{
    QByteArray lines;
    for (const JournalEntry &entry : entries)
        lines += journalLine(entry);
    QFile file(path);
    // Unbuffered, so a short write is seen here and not lost in a later flush.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        error = translateText("无法写入日志 %1：%2").arg(path, file.errorString());
        return false;
    }
    // All entries go in one write, and a partial write is reported as a failure.
    if (file.write(lines) != lines.size()) {
        error = translateText("无法写入日志 %1：%2").arg(path, file.errorString());
        return false;
    }
    return true;
}
