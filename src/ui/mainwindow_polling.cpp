// PLACEHOLDER: replaced by continuous polling and the history table.
#include "mainwindow.h"
void MainWindow::setupHistoryTable() {}
void MainWindow::on_startContinuousButton_clicked() {}
void MainWindow::on_stopContinuousButton_clicked() {}
void MainWindow::onContinuousReadTimeout() {}
void MainWindow::continuousReadStep() {}
void MainWindow::recordContinuousSample() {}
void MainWindow::advanceCurrentAddress() {}
void MainWindow::refreshHistoryTable() {}
QString MainWindow::currentTimeStamp() const { return {}; }
