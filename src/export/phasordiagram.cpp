// Drawing the phasors of one cycle.
#include "phasordiagram.h"

#include "meter/ctsignature.h"
#include "registermap/measuredquantity.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace {

constexpr Phase phases[3] = {Phase::A, Phase::B, Phase::C};
const char *const phaseLetters[3] = {"A", "B", "C"};
// The colours of the phases' wires as Chinese boards mark them, darkened to
// read on white paper.
const QColor phaseColors[3] = {QColor(0xc2, 0x8e, 0x00), QColor(0x2e, 0x8b, 0x3c),
                               QColor(0xc0, 0x39, 0x2b)};

double valueOf(const MeasurementMap &cycle, QuantityKind kind, Phase phase)
{
    const MeasuredQuantity *q = findQuantity(kind, phase);
    return q ? cycle.value(QLatin1String(q->key), 0.0) : 0.0;
}

QPointF tipOf(const QPointF &centre, double length, double angleDeg)
{
    const double a = qDegreesToRadians(angleDeg);
    return centre + QPointF(length * std::cos(a), -length * std::sin(a));
}

void arrow(QPainter &painter, const QPointF &from, const QPointF &to, const QPen &pen, double head)
{
    painter.setPen(pen);
    const QLineF line(from, to);
    if (line.length() < head)
        return;
    QLineF shaft = line;
    shaft.setLength(line.length() - head * 0.8);
    painter.drawLine(shaft);
    QLineF back(to, from);
    back.setLength(head);
    QLineF side1 = back, side2 = back;
    side1.setAngle(back.angle() + 22);
    side2.setAngle(back.angle() - 22);
    QPainterPath path(to);
    path.lineTo(side1.p2());
    path.lineTo(side2.p2());
    path.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(pen.color());
    painter.drawPath(path);
    painter.setBrush(Qt::NoBrush);
}

void label(QPainter &painter, const QPointF &centre, const QPointF &tip, const QString &text,
           const QColor &color, double size)
{
    QLineF ray(centre, tip);
    ray.setLength(ray.length() + size * 0.9);
    const QRectF box(ray.p2() - QPointF(size * 1.2, size * 0.6), QSizeF(size * 2.4, size * 1.2));
    painter.setPen(color);
    painter.drawText(box, Qt::AlignCenter, text);
}

} // namespace

void paintPhasorDiagram(QPainter &painter, const QRectF &area, const MeasurementMap &cycle)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double side = qMin(area.width(), area.height());
    const double textSize = side * 0.065;
    // Room for the labels beyond the longest phasor.
    const double radius = side / 2 - textSize * 2;
    const QPointF centre = area.center();

    painter.setPen(QPen(QColor(0xd0, 0xd0, 0xd0), side / 300));
    painter.drawEllipse(centre, radius, radius);
    painter.drawLine(centre - QPointF(radius, 0), centre + QPointF(radius, 0));
    painter.drawLine(centre - QPointF(0, radius), centre + QPointF(0, radius));

    double voltages[3], currents[3];
    double maxVoltage = 0, maxCurrent = 0;
    for (int k = 0; k < 3; ++k) {
        voltages[k] = std::abs(valueOf(cycle, QuantityKind::PhaseVoltage, phases[k]));
        currents[k] = std::abs(valueOf(cycle, QuantityKind::Current, phases[k]));
        maxVoltage = qMax(maxVoltage, voltages[k]);
        maxCurrent = qMax(maxCurrent, currents[k]);
    }

    QFont font = painter.font();
    font.setPixelSize(qMax(1, int(textSize)));
    font.setBold(true);
    painter.setFont(font);
    const double head = side * 0.035;
    for (int k = 0; k < 3; ++k) {
        const QColor color = phaseColors[k];
        const QString letter = QLatin1String(phaseLetters[k]);
        const double voltageAngle = 90 - 120 * k;
        if (maxVoltage > 0 && voltages[k] > 0) {
            const QPointF tip = tipOf(centre, radius * voltages[k] / maxVoltage, voltageAngle);
            arrow(painter, centre, tip, QPen(color, side / 110, Qt::SolidLine, Qt::FlatCap), head);
            label(painter, centre, tip, QStringLiteral("U") + letter, color, textSize);
        }
        const double active = valueOf(cycle, QuantityKind::ActivePower, phases[k]);
        const double reactive = valueOf(cycle, QuantityKind::ReactivePower, phases[k]);
        // A current too small to be drawn, or without a power to give it an
        // angle, is left out rather than drawn at a made-up angle.
        if (maxCurrent <= 0 || currents[k] < maxCurrent * 0.02 || (active == 0 && reactive == 0))
            continue;
        const double angle = voltageAngle - powerAngleDeg(active, reactive);
        const QPointF tip = tipOf(centre, radius * 0.62 * currents[k] / maxCurrent, angle);
        arrow(painter, centre, tip, QPen(color, side / 200, Qt::DashLine, Qt::FlatCap), head * 0.8);
        label(painter, centre, tip, QStringLiteral("I") + letter, color, textSize * 0.9);
    }
    painter.restore();
}
