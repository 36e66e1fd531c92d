#include "historyworkbook.h"

#include "meter/samplehistory.h"
#include "texts/translationcatalogue.h"
#include "xlsxwriter.h"

namespace {

constexpr int TimeColumnWidth = 20;
constexpr int AddressColumnWidth = 8;
constexpr int ValueColumnWidth = 12;

} // namespace

bool writeHistoryWorkbook(const QString &path, const SampleHistory &history)
{
    const QStringList headers = continuousColumnHeaders();
    QList<int> widths{TimeColumnWidth, AddressColumnWidth};
    while (widths.size() < headers.size())
        widths.append(ValueColumnWidth);
    QList<QStringList> rows;
    rows.reserve(history.size());
    for (int i = 0; i < history.size(); ++i)
        rows.append(history.rowTexts(i));
    return writeXlsxFile(path, headers, widths, rows);
}
