// Columns aligned for a terminal, counting a Chinese character as two.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class TextTable
{
public:
    void addRow(const QStringList &cells) { rows.append(cells); }
    // Numbers are right-aligned, texts and the first column left-aligned.
    QString text(const QString &indent = QStringLiteral("  ")) const;

private:
    QList<QStringList> rows;
};

// Terminal columns a text takes.
int displayWidth(const QString &text);
