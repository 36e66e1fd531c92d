// The journal of the writes made to bring meters to their site: JSON Lines,
// one write of one setting a line, appended and never rewritten, so that the
// history of a board survives every run that touched it.
#pragma once

#include <QDateTime>
#include <QJsonValue>
#include <QList>
#include <QString>

struct JournalEntry
{
    QDateTime time;
    QString line; // the line's port as the site names it
    int address = 0;
    QString setting; // the site file's key
    QJsonValue before;
    QJsonValue after;    // what was written
    QJsonValue readBack; // null when the read-back failed
    // "ok"; "differs" (read back otherwise); "unconfirmed" (the meter
    // confirmed the write, its read-back failed); "failed" (the write itself)
    QString result;
    QString error; // why, when not ok
};

// One entry as its line, ending in a newline.
QByteArray journalLine(const JournalEntry &entry);

// Appends the entries and flushes them to the disk; false with the reason.
bool appendToJournal(const QString &path, const QList<JournalEntry> &entries, QString &error);
