// A4 pages filled from top to bottom with headings, label/value grids and
// tables: the flow of a printed report. A block that does not fit the rest of
// a page starts the next; a table goes on under its header repeated.
#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QPainter>
#include <QString>
#include <QStringList>

#include <functional>

class QPagedPaintDevice;

struct ReportTable
{
    // Each column's share of the width; they add up to 1.
    QList<double> widths;
    QStringList header;
    QList<QStringList> rows;
    // A line in small print under a row, from its second column on; empty
    // for none.
    QStringList notes;
    // A cell's colour, or an invalid colour for the text's own.
    std::function<QColor(int row, int column)> color;
};

class ReportCanvas
{
public:
    enum class Style { Title, Heading, Body, Strong, Small };

    // Paints on device, which must be set to A4 and not yet painted on. Each
    // page gets its footer as it closes.
    ReportCanvas(QPagedPaintDevice *device,
                 std::function<void(ReportCanvas &, int page)> footer = {});
    ~ReportCanvas();
    ReportCanvas(const ReportCanvas &) = delete;
    ReportCanvas &operator=(const ReportCanvas &) = delete;

    bool isActive() const { return painter.isActive(); }
    // Closes the last page; the device holds the whole document after it.
    void finish();
    int pageCount() const { return page; }

    // Device units of a length in millimetres.
    double mm(double millimetres) const;
    double left() const { return area.left(); }
    double width() const { return area.width(); }
    double top() const { return y; }
    // The page's printable area: the footer draws below its bottom.
    QRectF pageArea() const { return area; }

    // Moves down; a new page starts when less than `height` is left.
    void skip(double height);
    void keepTogether(double height);
    void newPage();

    QFont font(Style style) const;
    double textHeight(const QString &text, double width, Style style) const;
    // Text in a rectangle with word wrap, in the style's font and colour.
    void text(const QRectF &rect, const QString &text, Style style,
              int flags = Qt::AlignLeft | Qt::AlignTop, const QColor &color = QColor());

    void title(const QString &text);
    void heading(const QString &text);
    // A line of text across the width.
    void paragraph(const QString &text, Style style = Style::Body, const QColor &color = QColor());
    // Label and value pairs, `columns` pairs a row.
    void pairs(const QList<QPair<QString, QString>> &pairs, int columns);
    void table(const ReportTable &table);

    QPainter &paint() { return painter; }
    // The families the report's text is set in, in the order they are tried
    // for each character: a sans serif for Latin, then Simplified Chinese
    // ones as the platforms name them, so that Chinese takes its mainland
    // shapes wherever a font has several.
    static QStringList fontFamilies();

private:
    double rowHeight(const ReportTable &table, int row) const;
    void tableRow(const ReportTable &table, const QStringList &cells, int row, bool header);

    QPagedPaintDevice *device;
    std::function<void(ReportCanvas &, int page)> footer;
    QPainter painter;
    QFont base;
    QRectF area;
    double y = 0;
    int page = 1;
    bool finished = false;
};
