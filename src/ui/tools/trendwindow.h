// A live chart of one quantity, one line per meter address: what the history
// holds when it opens and every later sample while it is open.
#pragma once

#include "meter/trendseries.h"
#include "registermap/measuredquantity.h"
#include "toolwindow.h"

#include <QMap>

class MeterSession;
class QCheckBox;
class QPushButton;
class QTimer;
class TrendChartView;

namespace QtCharts {
class QChart;
class QDateTimeAxis;
class QLineSeries;
class QValueAxis;
} // namespace QtCharts

class TrendWindow : public ToolWindow
{
    Q_OBJECT

public:
    // Starts with the samples the session's history holds.
    TrendWindow(const MeasuredQuantity &quantity, MeterSession *session);

    void retranslate() override;

    const TrendStore &store() const { return points; }
    // Draws the kept points decimated to the plot's width, at once.
    void redraw();
    // The plot's width in pixel columns now, and the width the points shown
    // were decimated to.
    int plotColumns() const;
    int drawnColumns() const { return columnsDrawn; }
    bool isFollowing() const;
    // Shows every kept point again and follows the newest.
    void showAll();
    int drawnPoints() const;

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // Draws again when the plot's width is no longer the one drawn for.
    void redrawForPlotWidth();
    void addSample(const MeterSample &sample);
    void pause();
    void onVisibleRangeChanged();
    void savePng();
    void saveCsv();
    void warnNotWritten(const QString &path);
    QtCharts::QLineSeries *seriesFor(int address);

    MeasuredQuantity quantity;
    TrendStore points;
    QTimer *redrawTimer;
    QtCharts::QChart *chart;
    TrendChartView *view;
    QtCharts::QDateTimeAxis *timeAxis;
    QtCharts::QValueAxis *valueAxis;
    QMap<int, QtCharts::QLineSeries *> lines;
    QCheckBox *followBox;
    QPushButton *allButton;
    QPushButton *pngButton;
    QPushButton *csvButton;
    bool drawing = false;
    int columnsDrawn = 0;
};
