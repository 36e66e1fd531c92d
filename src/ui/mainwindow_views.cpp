// The two measurement panes are rebuilt as whole documents on every update.
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "measurementviews.h"

void MainWindow::updateRegularDataView(const MeasurementMap &data)
{
    ui->textEditRegularData->setHtml(buildRegularDataHtml(data));
}

void MainWindow::updateEnergyDataView(const MeasurementMap &data)
{
    ui->textEditEnergyData->setHtml(buildEnergyDataHtml(data));
}
