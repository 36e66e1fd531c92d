// The flow of a printed report over A4 pages.
#include "reportcanvas.h"

#include <QPagedPaintDevice>

namespace {

// Margins are in millimetres. mm() turns them into device units using the device's vertical
// logical DPI.
constexpr double MarginSideMm = 16;
constexpr double MarginTopMm = 14;
// The footer's room below the printable area.
constexpr double MarginBottomMm = 20;
// The padding inside table and pair cells, horizontally and vertically.
constexpr double CellPadMm = 1.2;
constexpr double CellPadVerticalMm = 0.7;
constexpr double HeadingGapMm = 5;

const QColor RuleColor(0xb8, 0xb8, 0xb8);
const QColor HeaderFill(0xec, 0xee, 0xf1);
const QColor LabelColor(0x55, 0x5b, 0x66);
const QColor TextColor(0x1a, 0x1a, 0x1a);

} // namespace

ReportCanvas::ReportCanvas(QPagedPaintDevice *device,
                           std::function<void(ReportCanvas &, int page)> footer)
    : device(device), footer(std::move(footer))
{
    // The families are tried in order for each character. The style hint covers a system that has
    // none of them.
    base.setStyleHint(QFont::SansSerif);
    base.setFamilies(fontFamilies());
    // Any letter spacing makes Qt set Latin text without ligatures, whose
    // glyphs a PDF reader would copy as "ﬀ" in place of "ff"; this one
    // moves no glyph by a visible amount.
    base.setLetterSpacing(QFont::AbsoluteSpacing, 0.02);
    // If begin fails, area stays empty and every later drawing call is made on an inactive
    // painter. finish then returns without drawing a footer.
    if (!painter.begin(device))
        return;
    // For example, at 300 dpi the 16 mm side margin is 16 * 300 / 25.4 ≈ 189 device units.
    area = QRectF(mm(MarginSideMm), mm(MarginTopMm), device->width() - 2 * mm(MarginSideMm),
                  device->height() - mm(MarginTopMm) - mm(MarginBottomMm));
    y = area.top();
}

QStringList ReportCanvas::fontFamilies()
{
    return {QStringLiteral("DejaVu Sans"),        QStringLiteral("Noto Sans CJK SC"),
            QStringLiteral("Source Han Sans SC"), QStringLiteral("Microsoft YaHei"),
            QStringLiteral("PingFang SC"),        QStringLiteral("WenQuanYi Micro Hei")};
}

ReportCanvas::~ReportCanvas()
{
    finish();
}

void ReportCanvas::finish()
{
    // The flag keeps the destructor, after an explicit finish, from drawing the last footer a
    // second time.
    if (finished || !painter.isActive())
        return;
    finished = true;
    if (footer)
        footer(*this, page);
    painter.end();
}

double ReportCanvas::mm(double millimetres) const
{
    // For example, 25.4 mm at 96 dpi gives 96.
    return millimetres * device->logicalDpiY() / 25.4;
}

void ReportCanvas::skip(double height)
{
    // If the height does not fit, skip moves to a new page first, so the gap opens at that page's
    // top.
    keepTogether(height);
    y += height;
}

void ReportCanvas::keepTogether(double height)
{
    // A page breaks only when y is below the top. A block taller than a page is therefore drawn
    // from the top and overflows, rather than producing blank pages.
    if (y + height > area.bottom() && y > area.top())
        newPage();
}

void ReportCanvas::newPage()
{
    // The footer is painted on the page being left, before the device advances and the page
    // counter rises.
    if (footer)
        footer(*this, page);
    device->newPage();
    ++page;
    y = area.top();
}

QFont ReportCanvas::font(Style style) const
{
    QFont f = base;
    switch (style) {
    case Style::Title:
        f.setPointSizeF(17);
        f.setBold(true);
        break;
    case Style::Heading:
        f.setPointSizeF(11.5);
        f.setBold(true);
        break;
    case Style::Body:
        f.setPointSizeF(9);
        break;
    case Style::Strong:
        f.setPointSizeF(9);
        f.setBold(true);
        break;
    case Style::Small:
        f.setPointSizeF(7.5);
        break;
    }
    return f;
}

double ReportCanvas::textHeight(const QString &text, double width, Style style) const
{
    // Measuring against the device gives heights in its units. Empty text is measured as "-", so
    // an empty cell still takes one line.
    const QFontMetricsF metrics(font(style), device);
    const QRectF bounds = metrics.boundingRect(QRectF(0, 0, width, 1e6), Qt::TextWordWrap,
                                               text.isEmpty() ? QStringLiteral("-") : text);
    return bounds.height();
}

void ReportCanvas::text(const QRectF &rect, const QString &text, Style style, int flags,
                        const QColor &color)
{
    painter.setFont(font(style));
    painter.setPen(color.isValid() ? color : TextColor);
    // Word wrap is always added to the flags, to match how textHeight measured the text.
    painter.drawText(rect, flags | Qt::TextWordWrap, text);
}

void ReportCanvas::title(const QString &text)
{
    const double height = textHeight(text, width(), Style::Title);
    keepTogether(height);
    this->text(QRectF(left(), y, width(), height), text, Style::Title);
    y += height + mm(1.5);
}

void ReportCanvas::heading(const QString &text)
{
    const double height = textHeight(text, width(), Style::Heading);
    // A heading never ends a page: it stays with a few lines of its section.
    keepTogether(mm(HeadingGapMm) + height + mm(14));
    // The gap above a heading is dropped at the top of a page.
    if (y > area.top())
        y += mm(HeadingGapMm);
    this->text(QRectF(left(), y, width(), height), text, Style::Heading);
    y += height + mm(0.8);
    painter.setPen(QPen(TextColor, mm(0.3)));
    painter.drawLine(QPointF(left(), y), QPointF(area.right(), y));
    y += mm(1.5);
}

void ReportCanvas::paragraph(const QString &text, Style style, const QColor &color)
{
    const double height = textHeight(text, width(), style);
    keepTogether(height);
    this->text(QRectF(left(), y, width(), height), text, style, Qt::AlignLeft | Qt::AlignTop,
               color);
    y += height + mm(1);
}

void ReportCanvas::pairs(const QList<QPair<QString, QString>> &list, int columns)
{
    const double gap = mm(4);
    // For example, a 178 mm width in two columns with a 4 mm gap gives 87 mm cells. The label
    // takes half; the value takes the other half less the padding.
    const double cell = (width() - gap * (columns - 1)) / columns;
    const double labelWidth = cell * 0.5;
    const double valueWidth = cell - labelWidth - mm(CellPadMm);
    for (int first = 0; first < list.size(); first += columns) {
        double height = 0;
        // A row is as tall as its tallest label or value, plus the vertical padding, so its pairs
        // share one rule line.
        for (int i = first; i < qMin(first + columns, list.size()); ++i)
            height = qMax(height, qMax(textHeight(list.at(i).first, labelWidth, Style::Small),
                                       textHeight(list.at(i).second, valueWidth, Style::Body)));
        height += 2 * mm(CellPadVerticalMm);
        keepTogether(height);
        for (int i = first; i < qMin(first + columns, list.size()); ++i) {
            const double x = left() + (i - first) * (cell + gap);
            const double textTop = y + mm(CellPadVerticalMm);
            const double textHeight = height - 2 * mm(CellPadVerticalMm);
            text(QRectF(x, textTop, labelWidth, textHeight), list.at(i).first, Style::Small,
                 Qt::AlignLeft | Qt::AlignVCenter, LabelColor);
            text(QRectF(x + labelWidth, textTop, valueWidth, textHeight), list.at(i).second,
                 Style::Body, Qt::AlignRight | Qt::AlignVCenter);
            painter.setPen(QPen(RuleColor, mm(0.15)));
            painter.drawLine(QPointF(x, y + height), QPointF(x + cell, y + height));
        }
        y += height;
    }
}

double ReportCanvas::rowHeight(const ReportTable &table, int row) const
{
    // A negative row means the header, measured in bold with no note.
    const bool header = row < 0;
    const QStringList &cells = header ? table.header : table.rows.at(row);
    double height = 0;
    for (int c = 0; c < cells.size(); ++c)
        height = qMax(height,
                      textHeight(cells.at(c), width() * table.widths.value(c) - 2 * mm(CellPadMm),
                                 header ? Style::Strong : Style::Body));
    const QString note = header ? QString() : table.notes.value(row);
    // A row's note sits below its cells, from the end of the first column to the right edge, and
    // its height is added to the row's.
    if (!note.isEmpty())
        height +=
            mm(0.5) + textHeight(note, width() * (1 - table.widths.value(0)) - 2 * mm(CellPadMm),
                                 Style::Small);
    return height + 2 * mm(CellPadVerticalMm);
}

void ReportCanvas::tableRow(const ReportTable &table, const QStringList &cells, int row,
                            bool header)
{
    const double height = rowHeight(table, header ? -1 : row);
    if (header)
        painter.fillRect(QRectF(left(), y, width(), height), HeaderFill);
    const Style style = header ? Style::Strong : Style::Body;
    // Cells of one row share a middle line: a Chinese text and a number
    // beside it come from fonts of different heights.
    double bodyHeight = 0;
    // The shared band is measured from the cells alone. The cells centre in it, and the note goes
    // below it.
    for (int c = 0; c < cells.size(); ++c)
        bodyHeight = qMax(
            bodyHeight,
            textHeight(cells.at(c), width() * table.widths.value(c) - 2 * mm(CellPadMm), style));
    double x = left();
    for (int c = 0; c < cells.size(); ++c) {
        const double cellWidth = width() * table.widths.value(c);
        const QRectF rect(x + mm(CellPadMm), y + mm(CellPadVerticalMm),
                          cellWidth - 2 * mm(CellPadMm), bodyHeight);
        // The colour callback is optional. An invalid QColor makes text() fall back to TextColor.
        const QColor color = !header && table.color ? table.color(row, c) : QColor();
        text(rect, cells.at(c), style, Qt::AlignLeft | Qt::AlignVCenter, color);
        x += cellWidth;
    }
    const QString note = header ? QString() : table.notes.value(row);
    if (!note.isEmpty()) {
        const double noteLeft = left() + width() * table.widths.value(0) + mm(CellPadMm);
        text(QRectF(noteLeft, y + mm(CellPadVerticalMm) + bodyHeight + mm(0.5),
                    area.right() - noteLeft - mm(CellPadMm), height),
             note, Style::Small, Qt::AlignLeft | Qt::AlignTop, LabelColor);
    }
    y += height;
    // A thicker, dark rule marks the header's bottom; body rows get a thin grey one.
    painter.setPen(QPen(header ? TextColor : RuleColor, mm(header ? 0.25 : 0.15)));
    painter.drawLine(QPointF(left(), y), QPointF(area.right(), y));
}

void ReportCanvas::table(const ReportTable &table)
{
    // A header as a printed table has it, whatever case the words came in
    // ("wanted" from the terminal's table reads "Wanted").
    QStringList header = table.header;
    // Only a copy is capitalised. rowHeight still measures the table's own header.
    for (QString &cell : header)
        if (!cell.isEmpty())
            cell[0] = cell.at(0).toUpper();
    const double headerHeight = rowHeight(table, -1);
    // The header is kept together with the first row, so a header never ends a page alone.
    keepTogether(headerHeight + (table.rows.isEmpty() ? 0 : rowHeight(table, 0)));
    tableRow(table, header, -1, true);
    for (int row = 0; row < table.rows.size(); ++row) {
        const int before = page;
        keepTogether(rowHeight(table, row));
        // A page change during keepTogether means this row starts a new page, so the header is
        // repeated above it.
        if (page != before)
            tableRow(table, header, -1, true);
        tableRow(table, table.rows.at(row), row, false);
    }
}
