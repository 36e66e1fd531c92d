#include "measurementviews.h"

#include "app/languagestate.h"
#include "app/translationcatalogue.h"

namespace {

const char regularHead[] =
    "<html><head><style>"
    "table { border-collapse: collapse; font-family: Consolas, Courier New; font-size: 9pt; "
    "width: 100%; }"
    "th, td { border: 1px solid #ccc; padding: 4px; text-align: right; }"
    "th { background-color: #e0e0e0; text-align: center; font-weight: bold; }"
    ".phase-title { background-color: #f5f5f5; text-align: center; font-weight: bold; }"
    ".sum { background-color: #f0f8ff; font-weight: bold; }"
    ".value { font-family: Consolas, 'Courier New', monospace; }"
    "table.regtable { table-layout: fixed; }"
    "</style></head><body>";

const char energyHead[] =
    "<html><head><style>"
    "table { border-collapse: collapse; font-family: Consolas, Courier New; font-size: 9pt; }"
    "th, td { border: 1px solid #ccc; padding: 4px; text-align: right; }"
    "th { background-color: #e0e0e0; text-align: center; }"
    ".sum { background-color: #f8f8f8; font-weight: bold; }"
    "</style></head><body>";

const char tail[] = "</table></body></html>";

// One row of the regular document: a label and the keys of the three phase
// columns (none for the frequency row) and of the average or total column.
struct RegularRow
{
    const char *label;
    const char *phaseKeys[3];
    const char *sumKey;
    int decimals;
    bool lineVoltage; // phase cells carry the (AB), (BC), (CA) pair names
};

struct RegularSection
{
    const char *title;
    const char *headers[5];
    RegularRow rows[3];
    int rowCount;
};

const RegularSection regularSections[] = {
    {"三相电压与电流",
     {"参数", "A相", "B相", "C相", "平均"},
     {{"电流 (A)",
       {"Phase A Current", "Phase B Current", "Phase C Current"},
       "Average Current",
       currentDecimals,
       false},
      {"相电压 (V)",
       {"Phase A Voltage", "Phase B Voltage", "Phase C Voltage"},
       "Average Phase Voltage",
       voltageDecimals,
       false},
      {"线电压 (V)",
       {"AB Line Voltage", "BC Line Voltage", "CA Line Voltage"},
       "Average Line Voltage",
       voltageDecimals,
       true}},
     3},
    {"三相功率",
     {"功率类型", "A相", "B相", "C相", "总计"},
     {{"有功功率 (W)",
       {"Phase A Active Power", "Phase B Active Power", "Phase C Active Power"},
       "Total Active Power",
       powerDecimals,
       false},
      {"无功功率 (var)",
       {"Phase A Reactive Power", "Phase B Reactive Power", "Phase C Reactive Power"},
       "Total Reactive Power",
       powerDecimals,
       false},
      {"视在功率 (VA)",
       {"Phase A Apparent Power", "Phase B Apparent Power", "Phase C Apparent Power"},
       "Total Apparent Power",
       powerDecimals,
       false}},
     3},
    {"功率因数与频率",
     {"参数", "A相", "B相", "C相", "总计"},
     {{"功率因数",
       {"Phase A Power Factor", "Phase B Power Factor", "Phase C Power Factor"},
       "Total Power Factor",
       powerFactorDecimals,
       false},
      {"频率 (Hz)", {nullptr, nullptr, nullptr}, "Frequency", frequencyDecimals, false}},
     2},
};

const char *const linePairs[3] = {"AB", "BC", "CA"};

QString regularRowHtml(const RegularRow &row, const MeasurementMap &data)
{
    QString html =
        QStringLiteral("<tr><td><b>") + translateText(row.label) + QStringLiteral("</b></td>");
    for (int i = 0; i < 3; ++i) {
        if (!row.phaseKeys[i]) {
            html += QStringLiteral("<td></td>");
            continue;
        }
        const QString value =
            formatMeasurement(data, QString::fromLatin1(row.phaseKeys[i]), row.decimals);
        if (row.lineVoltage) {
            html += QStringLiteral("<td class='value'>%1<br><small>(%2)</small></td>")
                        .arg(value, QLatin1String(linePairs[i]));
        } else {
            html += QStringLiteral("<td class='value'>%1</td>").arg(value);
        }
    }
    html += QStringLiteral("<td class='value sum'>%1</td>")
                .arg(formatMeasurement(data, QString::fromLatin1(row.sumKey), row.decimals));
    html += QStringLiteral("</tr>");
    return html;
}

} // namespace

QString formatMeasurement(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

QString formatMeasurement(const MeasurementMap &data, const QString &key, int decimals)
{
    return formatMeasurement(data.value(key, 0.0), decimals);
}

QStringList energyValueKeys()
{
    return {QStringLiteral("Input Active Energy"),   QStringLiteral("Input Reactive Energy"),
            QStringLiteral("Reverse Active Energy"), QStringLiteral("Reverse Reactive Energy"),
            QStringLiteral("Total Active Energy"),   QStringLiteral("Total Reactive Energy"),
            QStringLiteral("Apparent Energy"),       QStringLiteral("Net Active Energy"),
            QStringLiteral("Net Reactive Energy")};
}

QString buildRegularDataHtml(const MeasurementMap &data)
{
    QString html = QLatin1String(regularHead);
    html += QStringLiteral("<h3>") + translateText("常规参数数据") + QStringLiteral("</h3>");

    bool first = true;
    for (const RegularSection &section : regularSections) {
        // The last section's table is closed by the document tail.
        if (!first)
            html += QStringLiteral("</table>");
        first = false;

        html += QStringLiteral("<h4>") + translateText(section.title) + QStringLiteral("</h4>");
        html += QStringLiteral("<table class='regtable'>");
        html += QStringLiteral("<colgroup><col width='90'><col width='74'><col width='74'>"
                               "<col width='74'><col width='74'></colgroup>");
        html += QStringLiteral("<tr>");
        for (const char *header : section.headers)
            html += QStringLiteral("<th>") + translateText(header) + QStringLiteral("</th>");
        html += QStringLiteral("</tr>");
        for (int i = 0; i < section.rowCount; ++i)
            html += regularRowHtml(section.rows[i], data);
    }
    html += QLatin1String(tail);
    return html;
}

QString buildEnergyDataHtml(const MeasurementMap &data)
{
    QString html = QLatin1String(energyHead);
    html += QStringLiteral("<h3>") + translateText("电能数据 (kWh)") + QStringLiteral("</h3>");
    html += QStringLiteral("<table>");
    html += QStringLiteral("<tr><th>") + translateText("序号") + QStringLiteral("</th><th>") +
            translateText("电能参数") + QStringLiteral("</th><th>") + translateText("数值") +
            QStringLiteral("</th></tr>");

    const QStringList names = energyColumnHeaders();
    const QStringList keys = energyValueKeys();
    for (int i = 0; i < names.size(); ++i) {
        html += QStringLiteral("<tr>");
        html += QStringLiteral("<td align='center'>%1</td>").arg(i + 1);
        html += QStringLiteral("<td>") + names.at(i) + QStringLiteral("</td>");
        html +=
            QStringLiteral("<td>%1</td>").arg(formatMeasurement(data, keys.at(i), energyDecimals));
        html += QStringLiteral("</tr>");
    }
    html += QLatin1String(tail);
    return html;
}
