// The widget that shows the wiring check's phasor diagram, painted by the
// export floor's paintPhasors as the commissioning report paints it.
#pragma once

#include "export/phasorpicture.h"

#include <QWidget>

class PhasorDiagram : public QWidget
{
    Q_OBJECT

public:
    explicit PhasorDiagram(QWidget *parent = nullptr);

    void setPicture(const PhasorPicture &picture);
    const PhasorPicture &picture() const { return shown; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    PhasorPicture shown;
};
