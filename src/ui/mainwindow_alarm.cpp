// PLACEHOLDER: replaced by the alarm panel and the option combos.
#include "mainwindow.h"
void MainWindow::on_readAlarmButton_clicked() {}
void MainWindow::on_setAlarmButton_clicked() {}
void MainWindow::onAlarmSettingsRead(ushort, ushort, ushort, ushort, ushort, ushort) {}
void MainWindow::onAlarmSettingsWritten(bool) {}
void MainWindow::refillOptionCombos() {}
void MainWindow::updateAlarmHint() {}
