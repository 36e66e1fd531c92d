// A small JSON writer that keeps the order of keys and writes each number
// exactly as given, so a value appears with its register's resolution
// (230.1, 1.234, 1234567.8912) rather than as whatever a double prints as.
#pragma once

#include <QJsonValue>
#include <QString>
#include <QStringList>

class JsonText
{
public:
    // Members of an object in the order they are added.
    JsonText &number(const QString &key, const QString &literal);
    JsonText &number(const QString &key, qint64 value);
    JsonText &string(const QString &key, const QString &value);
    JsonText &boolean(const QString &key, bool value);
    // A boolean, a string, a number (to 15 significant digits) or null.
    JsonText &value(const QString &key, const QJsonValue &value);
    JsonText &object(const QString &key, const JsonText &value);
    JsonText &array(const QString &key, const QList<JsonText> &values);

    // The object as text; indent < 0 writes it on one line.
    QString text(int indent = 2) const;
    static QString arrayText(const QList<JsonText> &values, int indent = 2);
    static QString quoted(const QString &value);

private:
    QString render(int indent, int level) const;
    struct Member
    {
        QString key;
        QString literal;        // a ready value, or:
        QList<JsonText> nested; // an object (one) or the array's items
        enum { Literal, Object, Array } kind = Literal;
    };
    QList<Member> members;
};
