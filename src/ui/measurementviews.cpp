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

// A section of the regular document: its title, headers and the kinds of
// quantity whose three phase values and average or total fill its rows. The
// frequency row has no phase values.
struct RegularSection
{
    const char *title;
    const char *headers[5];
    QuantityKind kinds[3];
    int rowCount;
};

const RegularSection regularSections[] = {
    {"三相电压与电流",
     {"参数", "A相", "B相", "C相", "平均"},
     {QuantityKind::Current, QuantityKind::PhaseVoltage, QuantityKind::LineVoltage},
     3},
    {"三相功率",
     {"功率类型", "A相", "B相", "C相", "总计"},
     {QuantityKind::ActivePower, QuantityKind::ReactivePower, QuantityKind::ApparentPower},
     3},
    {"功率因数与频率",
     {"参数", "A相", "B相", "C相", "总计"},
     {QuantityKind::PowerFactor, QuantityKind::Frequency},
     2},
};

// Line-voltage cells carry the name of their pair under the value.
const char *const linePairs[3] = {"AB", "BC", "CA"};

QString valueOf(const MeasurementMap &data, QuantityKind kind, Phase phase)
{
    const MeasuredQuantity *quantity = findQuantity(kind, phase);
    return quantity ? formatQuantity(data, *quantity) : QString();
}

QString regularRowHtml(QuantityKind kind, const MeasurementMap &data)
{
    QString html = QStringLiteral("<tr><td><b>") + translateText(kindLabel(kind)) +
                   QStringLiteral("</b></td>");
    const bool lineVoltage = kind == QuantityKind::LineVoltage;
    const Phase phases[3] = {lineVoltage ? Phase::AB : Phase::A, lineVoltage ? Phase::BC : Phase::B,
                             lineVoltage ? Phase::CA : Phase::C};
    Phase sum = Phase::Aggregate;
    if (kind == QuantityKind::Frequency) {
        html += QStringLiteral("<td></td><td></td><td></td>");
        sum = Phase::None;
    } else {
        for (int i = 0; i < 3; ++i) {
            const QString value = valueOf(data, kind, phases[i]);
            if (lineVoltage)
                html += QStringLiteral("<td class='value'>%1<br><small>(%2)</small></td>")
                            .arg(value, QLatin1String(linePairs[i]));
            else
                html += QStringLiteral("<td class='value'>%1</td>").arg(value);
        }
    }
    html += QStringLiteral("<td class='value sum'>%1</td>").arg(valueOf(data, kind, sum));
    html += QStringLiteral("</tr>");
    return html;
}

} // namespace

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
            html += regularRowHtml(section.kinds[i], data);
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

    const QVector<MeasuredQuantity> &energies = energyQuantities();
    for (int i = 0; i < energies.size(); ++i) {
        html += QStringLiteral("<tr>");
        html += QStringLiteral("<td align='center'>%1</td>").arg(i + 1);
        html +=
            QStringLiteral("<td>") + translateText(energies.at(i).label) + QStringLiteral("</td>");
        html += QStringLiteral("<td>%1</td>").arg(formatQuantity(data, energies.at(i)));
        html += QStringLiteral("</tr>");
    }
    html += QLatin1String(tail);
    return html;
}
