/*
 * Writes a sample history as a workbook with one row per sample. Each row holds the history's
 * continuous columns, followed by the energy counters when asked for. The first column is 20 wide,
 * the second 8 and every other 12, with the header list deciding how many there are.
 */
#include "historyworkbook.h"

#include "meter/samplehistory.h"
#include "texts/translationcatalogue.h"
#include "xlsxwriter.h"

namespace {

constexpr int TimeColumnWidth = 20;
constexpr int AddressColumnWidth = 8;
constexpr int ValueColumnWidth = 12;

} // namespace

QStringList sampleColumnHeaders(bool withEnergy)
{
    QStringList headers = continuousColumnHeaders();
    // Energy headers are added only with withEnergy, each with " (kWh)" after it.
    if (withEnergy)
        for (const QString &name : energyColumnHeaders())
            headers << name + QStringLiteral(" (kWh)");
    return headers;
}

bool writeHistoryWorkbook(const QString &path, const SampleHistory &history, bool withEnergy)
{
    const QStringList headers = sampleColumnHeaders(withEnergy);
    QList<int> widths{TimeColumnWidth, AddressColumnWidth};
    // Widths are padded to match the headers, however many continuous and energy columns there
    // are.
    while (widths.size() < headers.size())
        widths.append(ValueColumnWidth);
    QList<QStringList> rows;
    rows.reserve(history.size());
    for (int i = 0; i < history.size(); ++i)
        rows.append(withEnergy ? history.rowTexts(i) + sampleEnergyTexts(history.at(i))
                               : history.rowTexts(i));
    return writeXlsxFile(path, headers, widths, rows);
}
