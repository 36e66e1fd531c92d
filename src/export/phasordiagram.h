// The phasor diagram of the wiring check: the three voltages and the three
// currents as arrows from one centre, the load range shaded behind each
// voltage and each current in the colour of its verdict. Where everything
// goes is worked out by phasorLayout, apart from the painting, so that it can
// be checked without looking at pixels. Painted with a QPainter alone, so the
// wiring check window and the commissioning report draw the same diagram.
#pragma once

#include "phasorpicture.h"

#include <QColor>
#include <QImage>
#include <QLineF>
#include <QRectF>
#include <QString>
#include <QVector>

class QPainter;

struct PhasorArrow
{
    QLineF line; // from the centre to the tip
    QColor colour;
    QString label; // "UA", "IA"
    bool voltage = false;
    int phase = 0; // 0, 1, 2 for A, B, C
};

// A pie of the circle around the centre, in QPainter::drawPie's terms:
// degrees counter-clockwise from three o'clock.
struct PhasorSector
{
    QRectF bounds;
    double startDeg = 0;
    double spanDeg = 0;
    int phase = 0;
};

struct PhasorLayout
{
    QPointF centre;
    double radius = 0;
    QVector<PhasorSector> sectors;
    QVector<PhasorArrow> arrows; // the voltages, then the currents
};

// The colour a current is drawn in for its verdict.
QColor verdictColour(PhasorVerdict verdict);

// The diagram fitted into `area`: the longest voltage reaches nearly to the
// circle, the largest current to two thirds of it, both in proportion to the
// others. A phase without a voltage or without power has no arrow for it.
PhasorLayout phasorLayout(const PhasorPicture &picture, const QRectF &area);

// The diagram and its legend (the colours, the shading, the assumed
// sequence), in the current language. Sizes are in the painter's units at
// about 96 to the inch (a screen's pixels), the text in the painter's font.
void paintPhasors(QPainter &painter, const QRectF &area, const PhasorPicture &picture);

// The diagram on a white ground, for the saved report.
QImage phasorImage(const PhasorPicture &picture, const QSize &size);
