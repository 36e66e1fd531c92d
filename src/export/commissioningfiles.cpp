// Writing every file of a commissioning report.
#include "commissioningfiles.h"

#include "commissioningpdf.h"
#include "commissioningworkbook.h"

#include "texts/languagestate.h"

#include <QDir>

// The folder is made here too, so this works without the caller's own mkpath. The PDFs are written
// in page order and the workbook last; the first failure stops it, and written keeps only the
// files finished before it.
bool writeCommissioningReport(const QString &dir, const CommissioningReport &report,
                              QStringList &written, QString &error)
{
    const QDir folder(dir);
    if (!folder.mkpath(QStringLiteral("."))) {
        error = translateText("无法写入文件 %1").arg(QDir::toNativeSeparators(dir));
        return false;
    }
    // Sets the message and returns false, so each failure below is a single return.
    const auto cannotWrite = [&](const QString &path, const QString &reason) {
        error = translateText("无法写入文件 %1：%2").arg(QDir::toNativeSeparators(path), reason);
        return false;
    };
    // One name per page, indexed like report.pages.
    const QStringList names = reportPageFileNames(report);
    for (int page = 0; page < report.pages.size(); ++page) {
        const QString path = folder.filePath(names.at(page) + QStringLiteral(".pdf"));
        QString reason;
        if (!writeMeterReportPdf(path, report, page, &reason))
            return cannotWrite(path, reason);
        written << path;
    }
    const QString workbook =
        folder.filePath(reportWorkbookFileName(report) + QStringLiteral(".xlsx"));
    if (!writeCommissioningWorkbook(workbook, report))
        return cannotWrite(workbook, translateText("无法创建文件"));
    written << workbook;
    return true;
}
