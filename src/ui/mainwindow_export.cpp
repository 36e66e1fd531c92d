// PLACEHOLDER: replaced by the export command.
#include "mainwindow.h"
void MainWindow::on_exportButton_clicked() {}
void MainWindow::exportContinuousData() {}
