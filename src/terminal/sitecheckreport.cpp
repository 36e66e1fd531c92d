// The site check rendered as a table and as JSON.
#include "sitecheckreport.h"

#include "checkreport.h"
#include "jsontext.h"
#include "readresults.h"
#include "texts/languagestate.h"
#include "texttable.h"

namespace {

// Answered and Incomplete are each split by whether a setting differs. NotSurveyed, and any value
// outside the switch, falls through to the final return.
QString stateText(const MeterSurvey &survey)
{
    switch (survey.state) {
    case MeterSurvey::Answered:
        return survey.differs() ? translateText("与站点文件不符") : translateText("与站点文件一致");
    case MeterSurvey::Incomplete:
        return survey.differs() ? translateText("与站点文件不符，读取不完整")
                                : translateText("读取不完整");
    case MeterSurvey::Silent:
        return translateText("无应答");
    case MeterSurvey::NotSurveyed:
        break;
    }
    return translateText("未检查");
}

// An unjudged wiring check gives a single line. Otherwise the verdict and load range are followed
// by each finding that is not Ok, on its own line indented six spaces under it.
QString wiringText(const MeterSurvey &survey)
{
    if (!survey.wiringJudged)
        return translateText("接线：未判断（测量值或倍率未读到）");
    QString text = translateText("接线：%1（负载范围 %2）")
                       .arg(severityText(survey.wiringVerdict()), survey.loadPowerFactors);
    for (const CheckFinding &finding : survey.findings)
        if (finding.severity != CheckSeverity::Ok)
            text += QStringLiteral("\n      %1 %2: %3")
                        .arg(severityText(finding.severity), finding.id, checkText(finding));
    return text;
}

// A heading line with the state, plus any error after a dash. A meter that is silent or not
// surveyed stops there; others add their identity, a table of settings and the wiring line, each
// indented four spaces.
QString meterBlock(const MeterSurvey &survey)
{
    QString text = QStringLiteral("  %1: %2").arg(meterHeading(survey.meter), stateText(survey));
    if (!survey.error.isEmpty())
        text += QStringLiteral(" — ") + survey.error;
    text += QLatin1Char('\n');
    if (survey.state == MeterSurvey::NotSurveyed || survey.state == MeterSurvey::Silent)
        return text;
    if (survey.held.identity) {
        const DeviceIdentity &id = *survey.held.identity;
        text += QStringLiteral("    ") +
                translateText("身份：%1，软件 %2，硬件 %3，规约 %4")
                    .arg(id.model.trimmed(), id.software.trimmed(), id.hardware.trimmed(),
                         id.protocol.trimmed()) +
                QLatin1Char('\n');
    }
    if (!survey.comparisons.isEmpty()) {
        TextTable table;
        table.addRow(
            {translateText("设置项"), translateText("应为"), translateText("现为"), QString()});
        for (const SettingComparison &c : survey.comparisons)
            table.addRow({c.key, settingValueText(c.wanted), settingValueText(c.held),
                          settingStateText(c.state)});
        // The table is indented four spaces to sit under the meter's heading.
        text += table.text(QStringLiteral("    "));
    }
    return text + QStringLiteral("    ") + wiringText(survey) + QLatin1Char('\n');
}

// settings is written even when empty. read, wiring and link appear for every state except
// NotSurveyed, so a silent meter still reports its link counters.
JsonText meterJson(const MeterSurvey &survey)
{
    JsonText json;
    json.string(QStringLiteral("line"), survey.line)
        .number(QStringLiteral("address"), survey.meter.address)
        .string(QStringLiteral("name"), survey.meter.name)
        .string(QStringLiteral("location"), survey.meter.location)
        .string(QStringLiteral("state"), surveyStateKeyword(survey.state));
    if (!survey.error.isEmpty())
        json.string(QStringLiteral("error"), survey.error);
    json.boolean(QStringLiteral("matches"), survey.matches());
    QList<JsonText> settings;
    for (const SettingComparison &c : survey.comparisons)
        settings << JsonText()
                        .string(QStringLiteral("key"), c.key)
                        .value(QStringLiteral("wanted"), c.wanted)
                        .value(QStringLiteral("held"), c.held)
                        .string(QStringLiteral("state"), comparisonStateKeyword(c.state));
    json.array(QStringLiteral("settings"), settings);
    if (survey.state == MeterSurvey::NotSurveyed)
        return json;

    // The read section is built through readResultsObject so it has the same keys as the read
    // command's JSON. deviceAddress is left unset, so no device_address member appears.
    ReadResults read;
    read.address = survey.meter.address;
    read.time = survey.time;
    read.measurements = survey.measurements;
    read.energy = survey.energy;
    read.ratios = survey.held.ratios;
    read.alarm = survey.held.alarm;
    read.energyControl = survey.held.energyControl;
    read.identity = survey.held.identity;
    json.object(QStringLiteral("read"), readResultsObject(read));

    JsonText wiring;
    wiring.boolean(QStringLiteral("judged"), survey.wiringJudged);
    // verdict, load_pf and findings appear only for a judged check; otherwise wiring holds judged
    // alone.
    if (survey.wiringJudged)
        wiring.string(QStringLiteral("verdict"), severityKeyword(survey.wiringVerdict()))
            .string(QStringLiteral("load_pf"), survey.loadPowerFactors)
            .array(QStringLiteral("findings"), checkFindingsJson(survey.findings));
    json.object(QStringLiteral("wiring"), wiring);

    // The counters are cast to qint64 to match the number overload. seconds is a literal with
    // three decimals, so 1234 ms gives 1.234.
    const AddressStatistics &s = survey.statistics;
    json.object(
        QStringLiteral("link"),
        JsonText()
            .number(QStringLiteral("requests"), qint64(s.requests))
            .number(QStringLiteral("answers"), qint64(s.answers))
            .number(QStringLiteral("timeouts"), qint64(s.timeouts))
            .number(QStringLiteral("garbled"), qint64(s.garbled))
            .number(QStringLiteral("exceptions"), qint64(s.exceptionCount()))
            .number(QStringLiteral("not_sent"), qint64(s.notSent))
            .number(QStringLiteral("seconds"), QString::number(survey.elapsedMs / 1000.0, 'f', 3)));
    return json;
}

} // namespace

// Fixed English for scripts. Any state outside the three named cases gives not_surveyed.
QString surveyStateKeyword(MeterSurvey::State state)
{
    switch (state) {
    case MeterSurvey::Answered:
        return QStringLiteral("answered");
    case MeterSurvey::Incomplete:
        return QStringLiteral("incomplete");
    case MeterSurvey::Silent:
        return QStringLiteral("silent");
    case MeterSurvey::NotSurveyed:
        break;
    }
    return QStringLiteral("not_surveyed");
}

// Any state other than Matches or Differs gives not_read.
QString comparisonStateKeyword(SettingComparison::State state)
{
    switch (state) {
    case SettingComparison::Matches:
        return QStringLiteral("matches");
    case SettingComparison::Differs:
        return QStringLiteral("differs");
    case SettingComparison::NotRead:
        break;
    }
    return QStringLiteral("not_read");
}

// For example, address 3 named Pump with no location gives the translated address text followed by
// "Pump" in quotes. The parenthesised location appears only when given.
QString meterHeading(const SiteMeter &meter)
{
    QString text = translateText("地址 %1").arg(meter.address);
    if (!meter.name.isEmpty())
        text += QStringLiteral(" \"%1\"").arg(meter.name);
    if (!meter.location.isEmpty())
        text += QStringLiteral(" (%1)").arg(meter.location);
    return text;
}

// Each meter adds one to meters, but the other counts are independent tallies of bools (0 or 1)
// and can overlap. A differing meter may also be incomplete, and a matching one may also have a
// wiring fault.
SiteCheckCounts countSurveys(const QList<MeterSurvey> &meters)
{
    SiteCheckCounts counts;
    for (const MeterSurvey &m : meters) {
        ++counts.meters;
        counts.matching += m.matches();
        counts.differing += m.differs();
        counts.silent += m.state == MeterSurvey::Silent;
        counts.incomplete += m.state == MeterSurvey::Incomplete;
        counts.unsurveyed += m.state == MeterSurvey::NotSurveyed;
        counts.wiringFaults += m.wiringVerdict() == CheckSeverity::Fault;
    }
    return counts;
}

// A line's name is printed whenever it changes from the previous meter's, so meters must come
// grouped by line. Because line starts empty, a first meter with an empty line name gets no
// heading.
QString siteCheckTable(const SiteCheck &check)
{
    QString text = translateText("站点“%1”（%2），检查于 %3")
                       .arg(check.site.name, check.file, isoTimestamp(check.time)) +
                   QLatin1Char('\n');
    QString line;
    for (const MeterSurvey &survey : check.meters) {
        if (survey.line != line) {
            line = survey.line;
            text += line + QLatin1Char('\n');
        }
        text += meterBlock(survey);
    }
    const SiteCheckCounts n = countSurveys(check.meters);
    return text +
           translateText("%1 台仪表：一致 %2，不符 %3，无应答 %4，读取不完整 %5，未检查 %6；"
                         "接线故障 %7")
               .arg(n.meters)
               .arg(n.matching)
               .arg(n.differing)
               .arg(n.silent)
               .arg(n.incomplete)
               .arg(n.unsurveyed)
               .arg(n.wiringFaults) +
           QLatin1Char('\n');
}

// The summary counts and the meters array come from the same list, so they always agree.
QString siteCheckJson(const SiteCheck &check)
{
    const SiteCheckCounts n = countSurveys(check.meters);
    QList<JsonText> meters;
    for (const MeterSurvey &survey : check.meters)
        meters << meterJson(survey);
    JsonText json;
    json.string(QStringLiteral("site"), check.site.name)
        .string(QStringLiteral("file"), check.file)
        .string(QStringLiteral("time"), isoTimestamp(check.time))
        .object(QStringLiteral("summary"),
                JsonText()
                    .number(QStringLiteral("meters"), n.meters)
                    .number(QStringLiteral("matching"), n.matching)
                    .number(QStringLiteral("differing"), n.differing)
                    .number(QStringLiteral("silent"), n.silent)
                    .number(QStringLiteral("incomplete"), n.incomplete)
                    .number(QStringLiteral("not_surveyed"), n.unsurveyed)
                    .number(QStringLiteral("wiring_faults"), n.wiringFaults))
        .array(QStringLiteral("meters"), meters);
    return json.text() + QLatin1Char('\n');
}
