// The commissioning report's workbook: a row per meter.
#include "commissioningworkbook.h"

#include "xlsxwriter.h"

#include "registermap/measuredquantity.h"
#include "texts/languagestate.h"
#include "texts/translationcatalogue.h"

#include <QVector>

#include <iterator>

namespace {

// The five place columns use the name and address widths; each column after them gets ValueWidth.
constexpr int NameWidth = 18;
constexpr int AddressWidth = 8;
constexpr int ValueWidth = 14;

const char *const placeColumns[] = {"站点", "线路", "地址", "名称", "位置"};
const char *const identityColumns[] = {"型号", "软件版本", "硬件版本", "规约版本"};

QStringList identityCells(const MeterReportPage &page)
{
    // Four empty cells keep the later cells under their headers when the identity was not read.
    if (!page.identity)
        return QVector<QString>(int(std::size(identityColumns))).toList();
    const DeviceIdentity &i = *page.identity;
    return {i.model.trimmed(), i.software.trimmed(), i.hardware.trimmed(), i.protocol.trimmed()};
}

// Each key gives two cells, wanted then held. If a key appears more than once, the last match
// wins; a key this meter was not asked for gives two empty cells.
QStringList settingCells(const MeterReportPage &page, const QStringList &keys)
{
    QStringList cells;
    for (const QString &key : keys) {
        const SettingComparison *found = nullptr;
        for (const SettingComparison &s : page.settings)
            if (s.key == key)
                found = &s;
        if (found)
            cells << settingValueText(found->wanted) << settingValueText(found->held);
        else
            cells << QString() << QString();
    }
    return cells;
}

QStringList energyCells(const MeterReportPage &page)
{
    QStringList cells;
    for (const MeasuredQuantity &q : energyQuantities())
        cells << (page.energy ? formatQuantity(*page.energy, q) : QString());
    return cells;
}

QList<int> columnWidths(const CommissioningReport &report)
{
    QList<int> widths = {NameWidth, NameWidth, AddressWidth, NameWidth, NameWidth};
    // The count follows the headers. For example, two setting keys give 5 + 4 + 4 + 1 + the energy
    // columns, and everything past the first five is ValueWidth.
    const int rest = commissioningWorkbookHeaders(report).size() - widths.size();
    for (int i = 0; i < rest; ++i)
        widths << ValueWidth;
    return widths;
}

} // namespace

QStringList commissioningWorkbookHeaders(const CommissioningReport &report)
{
    QStringList headers;
    for (const char *column : placeColumns)
        headers << translateText(column);
    for (const char *column : identityColumns)
        headers << translateText(column);
    // Two headers per key, wanted then held, in the same key order that settingCells uses for the
    // rows.
    for (const QString &key : reportSettingKeys(report)) {
        const QString label = reportSettingLabel(key);
        headers << translateText("%1（应为）").arg(label) << translateText("%1（现为）").arg(label);
    }
    headers << translateText("接线判断");
    for (const QString &name : energyColumnHeaders())
        headers << name + QStringLiteral(" (kWh)");
    return headers;
}

QList<QStringList> commissioningWorkbookRows(const CommissioningReport &report)
{
    const QStringList keys = reportSettingKeys(report);
    QList<QStringList> rows;
    // The cells join in header order: place, identity, settings, verdict, energy.
    for (const MeterReportPage &page : report.pages)
        rows << QStringList{report.site, page.line, QString::number(page.address), page.name,
                            page.location} +
                    identityCells(page) + settingCells(page, keys) +
                    QStringList{reportVerdictText(page)} + energyCells(page);
    return rows;
}

bool writeCommissioningWorkbook(const QString &path, const CommissioningReport &report)
{
    return writeXlsxFile(path, commissioningWorkbookHeaders(report), columnWidths(report),
                         commissioningWorkbookRows(report));
}
