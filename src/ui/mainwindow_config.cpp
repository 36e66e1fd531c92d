// PLACEHOLDER: replaced by the configuration panels (ratio, address, energy control, device info).
#include "mainwindow.h"
void MainWindow::on_readRatioButton_clicked() {}
void MainWindow::on_setRatioButton_clicked() {}
void MainWindow::onRatioRead(ushort, ushort) {}
void MainWindow::onRatioWritten(bool) {}
void MainWindow::on_readAddressButton_clicked() {}
void MainWindow::on_setAddressButton_clicked() {}
void MainWindow::onAddressRead(ushort) {}
void MainWindow::onAddressWritten(bool) {}
void MainWindow::on_readEnergyControlButton_clicked() {}
void MainWindow::on_setEnergyControlButton_clicked() {}
void MainWindow::onEnergyControlRead(ushort) {}
void MainWindow::onEnergyControlWritten(bool) {}
void MainWindow::on_deviceInfoButton_clicked() {}
void MainWindow::onDeviceInfoRead(QString, QString, QString, QString) {}
