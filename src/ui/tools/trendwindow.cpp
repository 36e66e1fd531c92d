/*
 * Charts one quantity from a TrendStore, with one line series per meter address over a time axis
 * and a value axis. Samples from MeterSession::sampleTaken go into the store at once, but drawing
 * waits on a single-shot timer so that a burst redraws once. redraw decimates each address's
 * points to the plot's pixel width over the visible time range. When following, it fits both axes
 * to the data; otherwise it keeps the range the operator zoomed to. A zoom clears the follow box,
 * and All or rechecking the box returns to following.
 */
#include "trendwindow.h"

#include "meter/metersession.h"
#include "meter/samplehistory.h"
#include "texts/languagestate.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtCharts/QChartView>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>

#include <algorithm>

using namespace QtCharts;

namespace {

// New samples are drawn together at most this often.
constexpr int RedrawDelayMs = 100;

} // namespace

// Wheel zooms about the middle; a dragged rectangle zooms into it (the
// chart view's rubber band). Either stops following the newest sample.
class TrendChartView : public QChartView
{
public:
    TrendChartView(QChart *chart, QWidget *parent, std::function<void()> onZoom)
        : QChartView(chart, parent), zoomed(std::move(onZoom))
    {
        setRubberBand(QChartView::RectangleRubberBand);
        setRenderHint(QPainter::Antialiasing, false);
    }

protected:
    void wheelEvent(QWheelEvent *event) override
    {
        // Called before the zoom. The zoom changes the time axis range, which makes
        // onVisibleRangeChanged redraw, and that redraw must already see following off. Otherwise
        // it would reset the axes to the whole data.
        zoomed();
        // Wheel up zooms in by 1.25 and wheel down out by 0.8, its inverse, about the plot's
        // centre.
        chart()->zoom(event->angleDelta().y() > 0 ? 1.25 : 0.8);
        event->accept();
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        // Any left press may start a rubber-band zoom, so following stops even if the press ends
        // as a plain click.
        if (event->button() == Qt::LeftButton)
            zoomed();
        QChartView::mousePressEvent(event);
    }

private:
    std::function<void()> zoomed;
};

TrendWindow::TrendWindow(const MeasuredQuantity &shown, MeterSession *session)
    : ToolWindow(QStringLiteral("trend")), quantity(shown), points(QString::fromLatin1(shown.key)),
      redrawTimer(new QTimer(this)), chart(new QChart),
      view(new TrendChartView(chart, this, [this] { pause(); })), timeAxis(new QDateTimeAxis),
      valueAxis(new QValueAxis), followBox(new QCheckBox(this)), allButton(new QPushButton(this)),
      pngButton(new QPushButton(this)), csvButton(new QPushButton(this))
{
    resize(900, 520);
    chart->addAxis(timeAxis, Qt::AlignBottom);
    chart->addAxis(valueAxis, Qt::AlignLeft);
    timeAxis->setFormat(QStringLiteral("HH:mm:ss"));
    // Starts following, so the first redraw sets both axes from the data.
    followBox->setChecked(true);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(followBox);
    buttons->addWidget(allButton);
    buttons->addStretch(1);
    buttons->addWidget(pngButton);
    buttons->addWidget(csvButton);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(view, 1);
    layout->addLayout(buttons);

    // Single-shot, and addSample does not restart it while it is active. A burst of samples is
    // therefore drawn once, about 100 ms after its first sample.
    redrawTimer->setSingleShot(true);
    redrawTimer->setInterval(RedrawDelayMs);
    connect(redrawTimer, &QTimer::timeout, this, &TrendWindow::redraw);
    connect(allButton, &QPushButton::clicked, this, &TrendWindow::showAll);
    connect(followBox, &QCheckBox::toggled, this, [this](bool on) {
        if (on)
            redraw();
    });
    connect(pngButton, &QPushButton::clicked, this, &TrendWindow::savePng);
    connect(csvButton, &QPushButton::clicked, this, &TrendWindow::saveCsv);
    // redraw's own setRange also emits this signal; the drawing flag keeps that from redrawing
    // again.
    connect(timeAxis, &QDateTimeAxis::rangeChanged, this, &TrendWindow::onVisibleRangeChanged);
    // The chart lays itself out after the window's show and resize events,
    // and again when its axis labels change width.
    connect(chart, &QChart::plotAreaChanged, this, &TrendWindow::redrawForPlotWidth,
            Qt::QueuedConnection);
    connect(session, &MeterSession::sampleTaken, this, &TrendWindow::addSample);

    const SampleHistory &history = session->history();
    for (int i = 0; i < history.size(); ++i)
        points.add(history.at(i));
    retranslate();
    redraw();
}

void TrendWindow::retranslate()
{
    const QString name = translateText(quantity.label);
    setWindowTitle(translateText("%1 的趋势").arg(name));
    chart->setTitle(name);
    timeAxis->setTitleText(translateText("时间"));
    valueAxis->setTitleText(unitOf(quantity.kind));
    for (auto it = lines.cbegin(); it != lines.cend(); ++it)
        it.value()->setName(translateText("地址 %1").arg(it.key()));
    followBox->setText(translateText("跟随最新"));
    allButton->setText(translateText("全部"));
    pngButton->setText(translateText("保存为 PNG…"));
    csvButton->setText(translateText("保存为 CSV…"));
}

bool TrendWindow::isFollowing() const
{
    return followBox->isChecked();
}

int TrendWindow::plotColumns() const
{
    // Clamped to 1 so decimation always gets at least one column, as before layout, when the plot
    // area is empty.
    return std::max(1, int(chart->plotArea().width()));
}

void TrendWindow::showEvent(QShowEvent *event)
{
    ToolWindow::showEvent(event);
    redrawForPlotWidth();
}

void TrendWindow::resizeEvent(QResizeEvent *event)
{
    ToolWindow::resizeEvent(event);
    redrawForPlotWidth();
}

void TrendWindow::redrawForPlotWidth()
{
    // Points decimated to another width are too few or too many for this
    // one: the first drawing, before the window had a size, had one column.
    if (plotColumns() != columnsDrawn)
        redraw();
}

int TrendWindow::drawnPoints() const
{
    int n = 0;
    for (const QLineSeries *line : lines)
        n += line->count();
    return n;
}

void TrendWindow::addSample(const MeterSample &sample)
{
    // A sample the store does not take schedules nothing. While not following, new samples are
    // stored but not drawn until a redraw comes from elsewhere.
    if (points.add(sample) && isFollowing() && !redrawTimer->isActive())
        redrawTimer->start();
}

void TrendWindow::pause()
{
    // Unchecking emits toggled(false), which the constructor's handler ignores, so the chart keeps
    // its current range.
    followBox->setChecked(false);
}

void TrendWindow::showAll()
{
    followBox->setChecked(true);
    // Checking an already checked box emits nothing, so redraw is called directly. If the box was
    // unchecked, toggled has already redrawn and this draws a second time.
    redraw();
}

void TrendWindow::onVisibleRangeChanged()
{
    // A zoom changed the range: draw the points of the new range at the
    // plot's resolution.
    if (!drawing)
        redraw();
}

QLineSeries *TrendWindow::seriesFor(int address)
{
    // lines[address] inserts a null entry for a new address. That entry is filled below, so each
    // address keeps one series for the window's life.
    QLineSeries *&line = lines[address];
    if (!line) {
        line = new QLineSeries;
        line->setName(translateText("地址 %1").arg(address));
        // Added to the chart before attachAxis, which needs the series to belong to the chart
        // already.
        chart->addSeries(line);
        line->attachAxis(timeAxis);
        line->attachAxis(valueAxis);
    }
    return line;
}

void TrendWindow::redraw()
{
    // The pending timer is stopped because this draw already covers the samples it was waiting
    // for.
    redrawTimer->stop();
    // Recorded before the early return, so an empty store does not make redrawForPlotWidth redraw
    // on every resize.
    columnsDrawn = plotColumns();
    double from = 0;
    double to = 0;
    if (!points.timeRange(from, to))
        return;
    // Stays true until the end, so the rangeChanged that setRange emits does not start a redraw
    // inside this one.
    drawing = true;
    if (isFollowing()) {
        if (to <= from)
            to = from + 1000;
        timeAxis->setRange(QDateTime::fromMSecsSinceEpoch(qint64(from)),
                           QDateTime::fromMSecsSinceEpoch(qint64(to)));
    } else {
        // Not following: keep the range the operator zoomed to, and decimate only within it.
        from = double(timeAxis->min().toMSecsSinceEpoch());
        to = double(timeAxis->max().toMSecsSinceEpoch());
    }
    const int columns = columnsDrawn;
    double low = qInf();
    double high = -qInf();
    for (auto it = points.series().cbegin(); it != points.series().cend(); ++it) {
        const QVector<QPointF> drawn = decimateMinMax(it->begin(), it->end(), from, to, columns);
        for (const QPointF &p : drawn) {
            // Only points inside the visible range count toward the value range, so the autoscale
            // fits what is on screen.
            if (p.x() >= from && p.x() <= to) {
                low = std::min(low, p.y());
                high = std::max(high, p.y());
            }
        }
        seriesFor(it.key())->replace(drawn);
    }
    // low <= high only when some point fell in range; with none, the value axis keeps its old
    // range.
    if (isFollowing() && low <= high) {
        const double margin =
            low == high ? std::max(1.0, std::abs(low) * 0.05) : (high - low) * 0.05;
        valueAxis->setRange(low - margin, high + margin);
    }
    drawing = false;
}

void TrendWindow::savePng()
{
    const QString path =
        QFileDialog::getSaveFileName(this, translateText("保存为 PNG…"),
                                     QStringLiteral("%1.png").arg(QLatin1String(quantity.id)),
                                     translateText("PNG 图片 (*.png)"));
    // An empty path means the dialog was cancelled. grab renders the view as it is now, so the PNG
    // shows the current zoom.
    if (!path.isEmpty() && !view->grab().save(path, "PNG"))
        warnNotWritten(path);
}

void TrendWindow::saveCsv()
{
    const QString path =
        QFileDialog::getSaveFileName(this, translateText("保存为 CSV…"),
                                     QStringLiteral("%1.csv").arg(QLatin1String(quantity.id)),
                                     translateText("CSV 文件 (*.csv)"));
    if (path.isEmpty())
        return;
    // Built from the store rather than from the decimated series on screen, and written through
    // saveFile so a failed write leaves any old file whole.
    if (!saveFile(path, points.csv(QLatin1String(quantity.id), decimalsOf(quantity)).toUtf8()))
        warnNotWritten(path);
}

void TrendWindow::warnNotWritten(const QString &path)
{
    // The operator chose the file a moment ago and would otherwise look for
    // it in vain.
    QMessageBox::warning(this, translateText("警告"), translateText("无法写入文件 %1").arg(path));
}
