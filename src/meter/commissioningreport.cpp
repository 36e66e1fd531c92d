// What the commissioning report's writers share: the verdict of a page, the
// names and values of the settings, and the names of the files.
#include "commissioningreport.h"

#include "texts/languagestate.h"
#include "texts/translationcatalogue.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <iterator>

namespace {

// Each setting a site file compares, in the order its comparison lists them,
// with the name a page shows it under.
struct SettingName
{
    const char *key;
    const char *label;
};

const SettingName settingNames[] = {
    {"current_ratio", "电流倍率"},
    {"voltage_ratio", "电压倍率"},
    {"alarm.parameter", "报警参数"},
    {"alarm.upper", "报警上限"},
    {"alarm.lower", "报警下限"},
    {"alarm.delay", "报警延时 (s)"},
    {"alarm.zero_alarm", "零值报警"},
    {"alarm.led_flash", "报警闪烁"},
    {"energy", "电能控制"},
    {"identity.model", "型号"},
    {"identity.software", "软件版本"},
};

int settingOrder(const QString &key)
{
    for (int i = 0; i < int(std::size(settingNames)); ++i)
        if (key == QLatin1String(settingNames[i].key))
            return i;
    return int(std::size(settingNames));
}

// Device names Windows keeps for itself whatever follows the dot.
bool isReservedName(const QString &name)
{
    static const QRegularExpression reserved(QStringLiteral("^(CON|PRN|AUX|NUL|COM\\d|LPT\\d)$"),
                                             QRegularExpression::CaseInsensitiveOption);
    return reserved.match(name).hasMatch();
}

// The part of a line's port that tells it apart: a device's own name
// ("ttyUSB0", "COM3"; "pts_4" for a bare number), a gateway's scheme, host
// and port.
QString linePart(const QString &port)
{
    if (port.contains(QLatin1String("://")))
        return fileNamePart(port);
    const QStringList parts =
        QString(port).replace(QLatin1Char('\\'), QLatin1Char('/')).split(QLatin1Char('/'));
    const QString device = parts.value(parts.size() - 1);
    static const QRegularExpression number(QStringLiteral("^\\d+$"));
    if (number.match(device).hasMatch() && parts.size() > 1)
        return fileNamePart(parts.value(parts.size() - 2) + QLatin1Char('_') + device);
    return fileNamePart(device);
}

} // namespace

MeterReportPage meterReportPage(const MeterSurvey &survey)
{
    MeterReportPage page;
    page.line = survey.line;
    page.address = survey.meter.address;
    page.name = survey.meter.name;
    page.location = survey.meter.location;
    page.reached = survey.state != MeterSurvey::NotSurveyed;
    page.answered =
        survey.state == MeterSurvey::Answered || survey.state == MeterSurvey::Incomplete;
    page.problem = survey.error;
    page.identity = survey.held.identity;
    page.settings = survey.comparisons;
    page.measurements = survey.measurements;
    page.energy = survey.energy;
    page.ratios = survey.held.ratios;
    if (survey.wiringJudged) {
        page.findings = survey.findings;
        page.loadPowerFactors = survey.loadPowerFactors;
    }
    page.link.counts = survey.statistics;
    return page;
}

std::optional<CheckSeverity> reportVerdict(const MeterReportPage &page)
{
    std::optional<CheckSeverity> worst;
    for (const CheckFinding &finding : page.findings)
        if (!worst || finding.severity > *worst)
            worst = finding.severity;
    return worst;
}

QString reportVerdictText(const MeterReportPage &page)
{
    if (!page.reached)
        return translateText("未检查");
    if (!page.answered)
        return translateText("仪表未应答");
    const std::optional<CheckSeverity> verdict = reportVerdict(page);
    return verdict ? severityText(*verdict) : translateText("未判断");
}

QString reportSettingLabel(const QString &key)
{
    const int order = settingOrder(key);
    return order < int(std::size(settingNames)) ? translateText(settingNames[order].label) : key;
}

QString reportSettingValueText(const QString &key, const QJsonValue &value)
{
    const QString text = settingValueText(value);
    if (key == QLatin1String("alarm.parameter") && value.isDouble()) {
        const QString name = alarmParameterName(unsigned(value.toInt()));
        if (!name.isEmpty())
            return text + QLatin1Char(' ') + name;
    }
    return text;
}

QStringList reportSettingKeys(const CommissioningReport &report)
{
    QStringList keys;
    for (const MeterReportPage &page : report.pages)
        for (const SettingComparison &setting : page.settings)
            if (!keys.contains(setting.key))
                keys << setting.key;
    // Keys it does not know keep the order they came in, after the rest.
    std::stable_sort(keys.begin(), keys.end(), [](const QString &a, const QString &b) {
        return settingOrder(a) < settingOrder(b);
    });
    return keys;
}

QString fileNamePart(const QString &text)
{
    constexpr int MaximumLength = 60;
    QString part;
    for (const QChar c : text) {
        const bool kept = c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('.');
        if (kept)
            part += c;
        else if (!part.endsWith(QLatin1Char('_')))
            part += QLatin1Char('_');
    }
    part = part.left(MaximumLength);
    // No hidden file, no name a trailing dot or blank would change on Windows.
    while (part.startsWith(QLatin1Char('.')) || part.startsWith(QLatin1Char('_')))
        part.remove(0, 1);
    while (part.endsWith(QLatin1Char('.')) || part.endsWith(QLatin1Char('_')))
        part.chop(1);
    return part.isEmpty() ? QStringLiteral("_") : part;
}

QStringList reportPageFileNames(const CommissioningReport &report)
{
    const QString site = reportWorkbookFileName(report);
    QStringList names;
    // Compared without case: two names that differ only there are one file on
    // the file systems of Windows and macOS.
    QSet<QString> taken;
    for (const MeterReportPage &page : report.pages) {
        const QString name =
            QStringLiteral("%1-%2-%3").arg(site, linePart(page.line)).arg(page.address);
        QString unique = name;
        for (int n = 2; taken.contains(unique.toLower()); ++n)
            unique = QStringLiteral("%1-%2").arg(name).arg(n);
        taken.insert(unique.toLower());
        names << unique;
    }
    return names;
}

QString reportWorkbookFileName(const CommissioningReport &report)
{
    const QString name = fileNamePart(report.site);
    return isReservedName(name) ? name + QLatin1Char('_') : name;
}
