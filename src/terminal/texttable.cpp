/*
 * Lays out rows of cells as aligned text columns for a terminal. displayWidth counts wide CJK and
 * full-width characters as two columns. text() sizes each column to its widest cell, pads to that
 * width, and right-aligns cells that begin with a digit.
 */
#include "texttable.h"

int displayWidth(const QString &text)
{
    int width = 0;
    for (const QChar c : text) {
        const ushort u = c.unicode();
        // CJK ideographs, full-width forms and punctuation take two columns.
        const bool wide = (u >= 0x1100 && u <= 0x115F) || (u >= 0x2E80 && u <= 0xA4CF) ||
                          (u >= 0xAC00 && u <= 0xD7A3) || (u >= 0xF900 && u <= 0xFAFF) ||
                          (u >= 0xFE30 && u <= 0xFE4F) || (u >= 0xFF00 && u <= 0xFF60) ||
                          (u >= 0xFFE0 && u <= 0xFFE6);
        width += wide ? 2 : 1;
    }
    return width;
}

namespace {

// Numbers (with or without a unit after them) line up on the right.
bool isNumeric(const QString &cell)
{
    // A leading minus is skipped, so -3.2 kW counts as numeric. Only ASCII digits count, so a
    // full-width digit stays left-aligned.
    const int start = cell.startsWith(QLatin1Char('-')) ? 1 : 0;
    return cell.size() > start && cell.at(start).isDigit() && cell.at(start).unicode() < 128;
}

} // namespace

QString TextTable::text(const QString &indent) const
{
    QList<int> widths;
    for (const QStringList &row : rows) {
        for (int i = 0; i < row.size(); ++i) {
            if (widths.size() <= i)
                widths.append(0);
            widths[i] = qMax(widths[i], displayWidth(row.at(i)));
        }
    }
    QString out;
    for (const QStringList &row : rows) {
        QString line = indent;
        for (int i = 0; i < row.size(); ++i) {
            const QString fill(widths[i] - displayWidth(row.at(i)), QLatin1Char(' '));
            if (i > 0)
                line += QStringLiteral("  ");
            line += i > 0 && isNumeric(row.at(i)) ? fill + row.at(i) : row.at(i) + fill;
        }
        // Padding of the last cells is dropped, so no line ends in spaces.
        while (line.endsWith(QLatin1Char(' ')))
            line.chop(1);
        out += line + QLatin1Char('\n');
    }
    return out;
}
