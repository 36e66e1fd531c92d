// The two measurement panes. The regular pane shows each read chain once it
// has merged its last step, rewrites only its changed value cells and waits
// while nobody can see it; the energy pane is rebuilt as a whole document on
// every energy read.
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "measurementviews.h"

void MainWindow::onMeasurementsMerged(MeasurementMap values)
{
    // A chain merges after its power factors and again after its frequency,
    // a few milliseconds apart: only the second is shown, unless the chain
    // ends without it (showPendingMeasurements).
    regularViewPending = !session->measurementsComplete();
    if (regularViewPending)
        pendingMeasurements = values;
    else
        updateRegularDataView(values);
}

void MainWindow::showPendingMeasurements()
{
    // The chain stopped after its power factors; the pane shows what it merged.
    if (!regularViewPending)
        return;
    regularViewPending = false;
    updateRegularDataView(pendingMeasurements);
}

bool MainWindow::isRegularViewSeen() const
{
    // A window never shown yet counts as seen: it shows the pane as it is
    // the moment it appears.
    return !isMinimized() && ui->textEditRegularData->isVisibleTo(this);
}

void MainWindow::showUnseenMeasurements()
{
    if (!regularViewStale || !isRegularViewSeen())
        return;
    // Not the session's values: a chain in flight may have merged no more
    // than its regular block.
    regularViewStale = false;
    updateRegularDataView(regularViewValues);
}

void MainWindow::updateRegularDataView(const MeasurementMap &data, bool rebuild)
{
    QTextEdit *view = ui->textEditRegularData;
    regularViewValues = data;
    // Nobody sees a minimised or hidden pane: it catches up with the latest
    // values when it is shown again (showUnseenMeasurements).
    if (!rebuild && !isRegularViewSeen()) {
        regularViewStale = true;
        return;
    }
    regularViewStale = false;
    // Setting a whole document empties the pane first: its scroll bar goes and
    // comes back and the tables are laid out twice. Rewriting the changed
    // cells lays them out once, and not at all when nothing changed.
    if (!rebuild && refreshRegularDocument(view->document(), data))
        return;
    view->setHtml(buildRegularDataHtml(data));
}

void MainWindow::updateEnergyDataView(const MeasurementMap &data)
{
    ui->textEditEnergyData->setHtml(buildEnergyDataHtml(data));
}
