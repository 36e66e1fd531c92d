// The phasor diagram widget: a white ground and the diagram fitted to it.
#include "phasorwidget.h"

#include "export/phasordiagram.h"

#include <QPainter>

PhasorDiagram::PhasorDiagram(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
}

void PhasorDiagram::setPicture(const PhasorPicture &picture)
{
    shown = picture;
    update();
}

QSize PhasorDiagram::sizeHint() const
{
    return QSize(360, 420);
}

QSize PhasorDiagram::minimumSizeHint() const
{
    return QSize(240, 300);
}

void PhasorDiagram::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    paintPhasors(painter, QRectF(rect()), shown);
}
