// What a wiring-check finding says: its text in the current language, its
// figures, its severity as a keyword and as shown, and the findings of several cycles
// reduced to what held in all of them.
#include "wiringcheck.h"

#include "registermap/measuredquantity.h"
#include "texts/languagestate.h"

// Starts from the first cycle's list. In each later cycle, a finding with the same id replaces the
// kept one when its severity is no higher, so the kept finding ends at the lowest severity seen.
// For example, Fault, then Warning, then Fault leaves Warning. A finding that first appears in a
// later cycle is never added, and one absent from a later cycle keeps its earlier severity.
QList<CheckFinding> persistentFindings(const QList<QList<CheckFinding>> &cycles)
{
    if (cycles.isEmpty())
        return {};
    QList<CheckFinding> weakest = cycles.first();
    for (int c = 1; c < cycles.size(); ++c) {
        for (const CheckFinding &f : cycles.at(c)) {
            for (CheckFinding &kept : weakest)
                if (kept.id == f.id && f.severity <= kept.severity)
                    kept = f;
        }
    }
    return weakest;
}

namespace {

QString filledIn(const char *message, const QStringList &arguments)
{
    QString text = translateText(message);
    // Each arg call fills the lowest-numbered remaining marker, so the arguments fill %1, %2 and
    // so on in list order.
    for (const QString &argument : arguments)
        text = text.arg(argument);
    return text;
}

} // namespace

QString checkText(const CheckFinding &finding)
{
    QString text = filledIn(finding.message, finding.arguments);
    // Parts are appended in order, each preceded by its own translated separator, which may be
    // empty.
    for (const CheckPart &part : finding.parts)
        text += translateText(part.separator) + filledIn(part.message, part.arguments);
    return text;
}

QString checkFiguresText(const CheckFinding &finding)
{
    QStringList figures;
    // Each figure becomes "name=value" with its own decimals, and the figures are joined by single
    // blanks.
    for (const CheckFigure &figure : finding.figures)
        figures << figure.name + QLatin1Char('=') +
                       formatMeasurement(figure.value, figure.decimals);
    return figures.join(QLatin1Char(' '));
}

QString severityKeyword(CheckSeverity severity)
{
    switch (severity) {
    case CheckSeverity::Ok:
        return QStringLiteral("ok");
    case CheckSeverity::Warning:
        return QStringLiteral("warning");
    case CheckSeverity::Fault:
        return QStringLiteral("fault");
    }
    // Reached only for a value outside the three enumerators; it yields empty text.
    return QString();
}

QString severityText(CheckSeverity severity)
{
    switch (severity) {
    case CheckSeverity::Ok:
        return translateText("正常");
    case CheckSeverity::Warning:
        return translateText("告警");
    case CheckSeverity::Fault:
        return translateText("故障");
    }
    return QString();
}
