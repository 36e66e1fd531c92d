// The check's findings rendered as a table and as JSON.
#include "checkreport.h"

#include "jsontext.h"
#include "readresults.h"
#include "registermap/measuredquantity.h"
#include "texts/languagestate.h"
#include "texttable.h"

namespace {

// Printed with the figure's own decimals and a "." separator, so the JSON carries exactly what the
// table shows.
QString figureText(const CheckFigure &figure)
{
    return formatMeasurement(figure.value, figure.decimals);
}

// A bool comparison adds 0 or 1. Only the one severity passed in is counted.
int countOf(const QList<CheckFinding> &findings, CheckSeverity severity)
{
    int n = 0;
    for (const CheckFinding &f : findings)
        n += f.severity == severity;
    return n;
}

} // namespace

bool hasFault(const QList<CheckFinding> &findings)
{
    return countOf(findings, CheckSeverity::Fault) > 0;
}

QString checkReportTable(const CheckReport &report)
{
    TextTable table;
    table.addRow({translateText("检查项"), translateText("结果"), translateText("说明")});
    for (const CheckFinding &f : report.findings)
        table.addRow({f.id, severityText(f.severity), checkText(f)});
    // The figures go on a line of their own under each finding: beside it they
    // would push a terminal's lines far past its width.
    const QStringList rows = table.text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QString text = translateText("地址 %1 接线检查：电流倍率 %2，电压倍率 %3，判断周期 %4")
                       .arg(report.address)
                       .arg(report.ratios.current)
                       .arg(report.ratios.voltage)
                       .arg(report.cycles) +
                   QLatin1Char('\n') + rows.value(0) + QLatin1Char('\n');
    for (int i = 0; i < report.findings.size(); ++i)
        text += rows.value(i + 1) + QStringLiteral("\n      ") +
                checkFiguresText(report.findings.at(i)) + QLatin1Char('\n');
    // The summary counts only Fault and Warning findings.
    return text +
           translateText("故障 %1 项，告警 %2 项")
               .arg(countOf(report.findings, CheckSeverity::Fault))
               .arg(countOf(report.findings, CheckSeverity::Warning)) +
           QLatin1Char('\n');
}

QList<JsonText> checkFindingsJson(const QList<CheckFinding> &list)
{
    QList<JsonText> findings;
    for (const CheckFinding &f : list) {
        // Figure names become keys. The values go in as preformatted literals, not re-rendered
        // doubles.
        JsonText figures;
        for (const CheckFigure &figure : f.figures)
            figures.number(figure.name, figureText(figure));
        findings << JsonText()
                        .string(QStringLiteral("id"), f.id)
                        .string(QStringLiteral("severity"), severityKeyword(f.severity))
                        .object(QStringLiteral("figures"), figures)
                        .string(QStringLiteral("text"), checkText(f));
    }
    return findings;
}

QString checkReportJson(const CheckReport &report)
{
    JsonText json;
    json.number(QStringLiteral("address"), report.address)
        .string(QStringLiteral("time"), isoTimestamp(report.time))
        .number(QStringLiteral("cycles"), report.cycles)
        .object(QStringLiteral("ratio"),
                JsonText()
                    .number(QStringLiteral("current"), report.ratios.current)
                    .number(QStringLiteral("voltage"), report.ratios.voltage))
        .array(QStringLiteral("findings"), checkFindingsJson(report.findings));
    // Ends with a newline so the output ends a terminal line.
    return json.text() + QLatin1Char('\n');
}
