// The phasor diagram: its layout and its painting.
#include "phasordiagram.h"

#include "texts/languagestate.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// Indexed by phase 0, 1, 2 and appended to "U" or "I" to build arrow labels such as "UB" or "IC".
const char *const phaseLetter[3] = {"A", "B", "C"};
// The voltages reach nearly to the circle, leaving room for their labels;
// the currents stay inside them, so that neither hides the other.
constexpr double VoltageReach = 0.86;
// The largest current's arrow is 0.62 of the radius. With a radius of 100, the longest voltage
// reaches 86 and the largest current 62.
constexpr double CurrentReach = 0.62;
// The arrow head's length in painter units. drawArrow caps it at half the arrow, so a short arrow
// keeps a shaft.
constexpr double ArrowHead = 9;
// The gap kept at the area's edges, between the circle and the legend, and between the legend
// entries and the note.
constexpr double Margin = 6;

const QColor voltageColour(0x37, 0x47, 0x4f);
// An alpha of 110 lets the circle and axes, painted first, show through the load range shading.
const QColor sectorColour(0x90, 0xca, 0xf9, 110);
const QColor circleColour(0xcf, 0xd8, 0xdc);

// The point `length` from the centre at `degrees` counter-clockwise from
// three o'clock (the screen's y runs downwards).
QPointF polar(const QPointF &centre, double length, double degrees)
{
    // For example, degrees 90 gives (cx, cy - length), a point above the centre, because the y
    // term is negated.
    const double radians = degrees * M_PI / 180.0;
    return centre + QPointF(length * std::cos(radians), -length * std::sin(radians));
}

struct LegendEntry
{
    QColor colour;
    QString text;
    bool shaded = false; // a patch of the load range's shading, not a line
};

// The legend is laid out in this order. The texts are translated on each call, so a language
// change shows at the next paint.
QVector<LegendEntry> legendEntries()
{
    return {{verdictColour(PhasorVerdict::Ok), severityText(CheckSeverity::Ok)},
            {verdictColour(PhasorVerdict::Warning), severityText(CheckSeverity::Warning)},
            {verdictColour(PhasorVerdict::Fault), severityText(CheckSeverity::Fault)},
            {verdictColour(PhasorVerdict::NotJudged), translateText("未判断")},
            {sectorColour, translateText("阴影：负载范围"), true}};
}

QString sequenceNote()
{
    return translateText("相序假定为 A-B-C：仪表只测电压的大小，不测相位");
}

// Lays the legend's entries out in rows across `width` from `top`, painting
// them when a painter is given; returns the height they take.
double flowLegend(QPainter *painter, const QFontMetricsF &metrics, const QRectF &area, double top)
{
    // Each entry is a swatch 1.2 line heights wide, a 4-unit gap, its text, and 12 units of space
    // before the next entry.
    const double line = metrics.height();
    const double swatch = line * 1.2;
    double x = area.left() + Margin;
    double y = top;
    for (const LegendEntry &entry : legendEntries()) {
        const double width = swatch + 4 + metrics.horizontalAdvance(entry.text) + 12;
        // A row wraps only when it already holds an entry. An entry wider than the whole area
        // therefore takes a row of its own and overruns it, rather than wrapping again.
        if (x > area.left() + Margin && x + width > area.right() - Margin) {
            x = area.left() + Margin;
            y += line + 2;
        }
        // Without a painter the function only measures. paintPhasors calls it this way first, with
        // top 0, to learn the height before laying out the circle.
        if (painter) {
            const double middle = y + line / 2;
            if (entry.shaded) {
                painter->fillRect(QRectF(x, y + 2, swatch, line - 4), entry.colour);
            } else {
                painter->setPen(QPen(entry.colour, 3, Qt::SolidLine, Qt::RoundCap));
                painter->drawLine(QPointF(x, middle), QPointF(x + swatch, middle));
            }
            painter->setPen(voltageColour);
            painter->drawText(QPointF(x + swatch + 4, y + metrics.ascent()), entry.text);
        }
        x += width;
    }
    // This is the height from top to the bottom of the last row: one row gives line, two rows give
    // 2 * line + 2.
    return y + line - top;
}

void drawArrow(QPainter &painter, const PhasorArrow &arrow)
{
    const double length = arrow.line.length();
    // Arrows shorter than one unit are not drawn, so the division for the unit vector never uses a
    // near-zero length.
    if (length < 1)
        return;
    const QPointF unit = (arrow.line.p2() - arrow.line.p1()) / length;
    const QPointF normal(-unit.y(), unit.x());
    // For example, an arrow 10 long gets a head of 5. The shaft stops at the head's base, and the
    // head's half-width is 0.45 of its length.
    const double head = std::min(ArrowHead, length / 2);
    const QPointF base = arrow.line.p2() - unit * head;
    painter.setPen(QPen(arrow.colour, arrow.voltage ? 2.5 : 2.0, Qt::SolidLine, Qt::FlatCap));
    painter.drawLine(arrow.line.p1(), base);
    painter.setPen(Qt::NoPen);
    painter.setBrush(arrow.colour);
    const QPointF tip[3] = {arrow.line.p2(), base + normal * head * 0.45,
                            base - normal * head * 0.45};
    painter.drawPolygon(tip, 3);
    painter.setBrush(Qt::NoBrush);
    // The label beyond the tip, centred on the arrow's line.
    const QFontMetricsF metrics(painter.font());
    // The label is centred 0.8 line heights past the tip in a box 40 units wide. The reduced
    // radius and VoltageReach leave room for it inside the area.
    const QPointF at = arrow.line.p2() + unit * (metrics.height() * 0.8);
    const QRectF box(at.x() - 20, at.y() - metrics.height() / 2, 40, metrics.height());
    painter.setPen(arrow.colour);
    painter.drawText(box, Qt::AlignCenter, arrow.label);
}

} // namespace

// NotJudged and any value outside the switch fall through to grey.
QColor verdictColour(PhasorVerdict verdict)
{
    switch (verdict) {
    case PhasorVerdict::Ok:
        return QColor(0x2e, 0x7d, 0x32);
    case PhasorVerdict::Warning:
        return QColor(0xef, 0x8f, 0x00);
    case PhasorVerdict::Fault:
        return QColor(0xc6, 0x28, 0x28);
    case PhasorVerdict::NotJudged:
        break;
    }
    return QColor(0x9e, 0x9e, 0x9e);
}

PhasorLayout phasorLayout(const PhasorPicture &picture, const QRectF &area)
{
    PhasorLayout layout;
    layout.centre = area.center();
    // Room for the labels beyond the tips.
    layout.radius = std::max(0.0, std::min(area.width(), area.height()) / 2 - 2 * Margin);
    // An invalid picture still gets a centre and a radius, so paintPhasors draws the empty circle
    // and axes.
    if (!picture.valid)
        return layout;
    double largestVoltage = 0;
    double largestCurrent = 0;
    // Only currents that will be drawn (those with an angle) set the scale, so an undrawable
    // current cannot shrink the others.
    for (const PhasorPhase &p : picture.phases) {
        largestVoltage = std::max(largestVoltage, p.voltage);
        if (p.hasCurrentAngle)
            largestCurrent = std::max(largestCurrent, p.current);
    }
    const double reach = layout.radius * VoltageReach;
    const QRectF circle(layout.centre - QPointF(reach, reach), QSizeF(2 * reach, 2 * reach));
    // The sector starts at the voltage angle less the maximum lag and spans max - min. For
    // example, phase B at -120 with a range of -30 to 60 starts at -180 and spans 90, up to -90. A
    // sector is added for every phase, even one with no voltage.
    for (int k = 0; k < 3; ++k) {
        const PhasorPhase &p = picture.phases[k];
        // Where a correct CT puts the current: lagging its voltage by the
        // load's angle, which lies inside the range.
        layout.sectors << PhasorSector{circle, p.voltageAngleDeg - picture.loadAngleMaxDeg,
                                       picture.loadAngleMaxDeg - picture.loadAngleMinDeg, k};
    }
    for (int k = 0; k < 3; ++k) {
        const PhasorPhase &p = picture.phases[k];
        if (largestVoltage <= 0 || p.voltage <= 0)
            continue;
        // Voltages scale to the largest one. With a reach of 86, readings of 230 V and 115 V give
        // arrows of 86 and 43.
        const double length = reach * p.voltage / largestVoltage;
        layout.arrows << PhasorArrow{
            QLineF(layout.centre, polar(layout.centre, length, p.voltageAngleDeg)), voltageColour,
            QStringLiteral("U") + phaseLetter[k], true, k};
    }
    for (int k = 0; k < 3; ++k) {
        const PhasorPhase &p = picture.phases[k];
        if (largestCurrent <= 0 || !p.hasCurrentAngle || p.current <= 0)
            continue;
        // Currents scale to the largest drawable current, against the reduced reach of radius *
        // CurrentReach.
        const double length = layout.radius * CurrentReach * p.current / largestCurrent;
        layout.arrows << PhasorArrow{
            QLineF(layout.centre, polar(layout.centre, length, p.currentAngleDeg)),
            verdictColour(p.verdict), QStringLiteral("I") + phaseLetter[k], false, k};
    }
    return layout;
}

void paintPhasors(QPainter &painter, const QRectF &area, const PhasorPicture &picture)
{
    // The painter's state is saved and later restored, so the caller gets its pen, brush, font and
    // hints back unchanged.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QFontMetricsF metrics(painter.font());
    const QString note = sequenceNote();
    // The huge height serves only to measure how tall the wrapped note is at the legend's width.
    const QRectF noteWidth(area.left() + Margin, 0, area.width() - 2 * Margin, 1e6);
    const double noteHeight = metrics.boundingRect(noteWidth, Qt::TextWordWrap, note).height();
    const double entriesHeight = flowLegend(nullptr, metrics, area, 0);
    // Three margins are added: above the entries, between the entries and the note, and below the
    // note.
    const double legendHeight = entriesHeight + noteHeight + 3 * Margin;
    // The legend right below the circle, however tall the area.
    const double side = std::max(0.0, std::min(area.width(), area.height() - legendHeight));
    const QRectF circleArea(area.left(), area.top(), area.width(), side);

    const PhasorLayout layout = phasorLayout(picture, circleArea);
    painter.setPen(QPen(circleColour, 1));
    // The circle is drawn at the voltage reach, and the two axes across the full radius.
    painter.drawEllipse(layout.centre, layout.radius * VoltageReach, layout.radius * VoltageReach);
    painter.drawLine(polar(layout.centre, layout.radius, 180),
                     polar(layout.centre, layout.radius, 0));
    painter.drawLine(polar(layout.centre, layout.radius, 90),
                     polar(layout.centre, layout.radius, 270));
    painter.setPen(Qt::NoPen);
    painter.setBrush(sectorColour);
    for (const PhasorSector &sector : layout.sectors)
        painter.drawPie(sector.bounds, int(std::lround(sector.startDeg * 16)),
                        int(std::lround(sector.spanDeg * 16)));
    painter.setBrush(Qt::NoBrush);
    // The layout lists voltages before currents, so the currents are painted on top of the
    // voltages.
    for (const PhasorArrow &arrow : layout.arrows)
        drawArrow(painter, arrow);

    // The legend starts one margin below the circle's area and spans the whole area's width. The
    // note follows the entries, one more margin down.
    const double legendTop = circleArea.bottom() + Margin;
    flowLegend(&painter, metrics, area, legendTop);
    painter.setPen(voltageColour);
    painter.drawText(
        QRectF(noteWidth.left(), legendTop + entriesHeight + Margin, noteWidth.width(), noteHeight),
        Qt::TextWordWrap, note);
    painter.restore();
}

QImage phasorImage(const PhasorPicture &picture, const QSize &size)
{
    // The image is filled white first, because a new QImage's pixels are not initialised.
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    paintPhasors(painter, QRectF(QPointF(0, 0), QSizeF(size)), picture);
    return image;
}
