// The phasor diagram of one measurement cycle, drawn with a QPainter alone
// (no widgets): the commissioning report's page draws it, and so can any
// window that shows the wiring check.
#pragma once

#include "registermap/measurementmap.h"

#include <QRectF>

class QPainter;

// The three phase voltages at their places of an A-B-C sequence (A upwards),
// and each phase's current turned from its voltage by its power angle
// atan2(Q, P), lagging clockwise. Voltages and currents are scaled apart,
// each to its largest. A phase without current shows its voltage alone.
void paintPhasorDiagram(QPainter &painter, const QRectF &area, const MeasurementMap &cycle);
