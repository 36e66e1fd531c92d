// The export of the polling history to an .xlsx workbook.
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "export/historyworkbook.h"
#include "texts/languagestate.h"
#include "texts/translationcatalogue.h"

#include <QDateTime>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>

namespace {

constexpr int ExportGuardMs = 1000;

} // namespace

void MainWindow::on_exportButton_clicked()
{
    if (exportBusy)
        return;
    if (history().isEmpty()) {
        showInformation(translateText("提示"), translateText("没有可导出的连续读取数据"));
        return;
    }
    exportBusy = true;
    ui->exportButton->setEnabled(false);
    exportContinuousData();
    // A double click must not open a second dialog right after the first.
    // When the guard ends the button follows the history again, which a
    // restart of polling may have emptied in the meantime.
    QTimer::singleShot(ExportGuardMs, this, [this] {
        exportBusy = false;
        ui->exportButton->setEnabled(!history().isEmpty());
    });
}

void MainWindow::exportContinuousData()
{
    const QString defaultName =
        translateText("电能数据_") +
        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss")) +
        QStringLiteral(".xlsx");
    const QString path = QFileDialog::getSaveFileName(this, translateText("导出数据"), defaultName,
                                                      translateText("Excel 文件 (*.xlsx)"));
    if (path.isEmpty())
        return;

    // The history is taken now: polling may have added samples while the
    // dialog was open.
    if (!writeHistoryWorkbook(path, history())) {
        showCritical(translateText("无法创建文件"));
        return;
    }
    // Plain text: a path is shown as it is, even with "<" or "&" in it.
    QMessageBox box(QMessageBox::Information, translateText("成功"),
                    translateText("数据已导出到：%1").arg(path), QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}
