/*
 * Builds the JSON for GET /api/meters. readResultsObject turns each MeterState into an object,
 * which is then extended with the line, health, cycle time, wiring check, link counters and, when
 * present, site data. Each meter's object can be rendered once, and later requests only join the
 * stored bytes.
 */
#include "metersjson.h"

#include "sitestatejson.h"
#include "terminal/checkreport.h"
#include "terminal/jsontext.h"
#include "terminal/readresults.h"

#include <algorithm>

namespace {

JsonText linkJson(const AddressStatistics &s)
{
    JsonText exceptions;
    // Exception codes become decimal string keys, since JSON object keys are strings. For example,
    // code 2 refused 5 times gives "2":5.
    for (auto it = s.exceptions.cbegin(); it != s.exceptions.cend(); ++it)
        exceptions.number(QString::number(it.key()), qint64(it.value()));
    return JsonText()
        .number(QStringLiteral("requests"), qint64(s.requests))
        .number(QStringLiteral("answers"), qint64(s.answers))
        .number(QStringLiteral("timeouts"), qint64(s.timeouts))
        .number(QStringLiteral("garbled"), qint64(s.garbled))
        .number(QStringLiteral("not_sent"), qint64(s.notSent))
        .number(QStringLiteral("exceptions"), qint64(s.exceptionCount()))
        .object(QStringLiteral("exceptions_by_code"), exceptions);
}

JsonText wiringJson(const QList<CheckFinding> &findings)
{
    JsonText wiring;
    // With no findings, only an empty findings array is written and there are no worst keys.
    if (findings.isEmpty())
        return wiring.array(QStringLiteral("findings"), {});
    // max_element keeps the first of equal maxima, so with two faults the earlier finding supplies
    // worst_id.
    const auto worst =
        std::max_element(findings.cbegin(), findings.cend(),
                         [](const auto &a, const auto &b) { return a.severity < b.severity; });
    return wiring.string(QStringLiteral("worst"), severityKeyword(worst->severity))
        .string(QStringLiteral("worst_id"), worst->id)
        .string(QStringLiteral("worst_text"), checkText(*worst))
        .array(QStringLiteral("findings"), checkFindingsJson(findings));
}

JsonText meterJson(const MeterState &m)
{
    // The values of a meter that is down are gone from the state: its
    // measurements and counters are left out rather than shown stale.
    ReadResults r;
    r.address = m.address;
    // lastGoodTime is in seconds, so 1.5 becomes 1500 ms. A value of 0 means there has been no
    // cycle yet, and time stays unset.
    if (m.lastGoodTime > 0)
        r.time = QDateTime::fromMSecsSinceEpoch(qint64(m.lastGoodTime * 1000.0));
    if (!m.values.isEmpty()) {
        r.measurements = m.values;
        // Energy is set only when the cycle read an energy key, so a meter that refuses the block
        // shows no counters instead of zeros.
        if (m.hasEnergy())
            r.energy = m.values;
    }
    r.ratios = m.ratios;
    r.identity = m.identity;
    JsonText json = readResultsObject(r);
    json.string(QStringLiteral("line"), m.line)
        .boolean(QStringLiteral("up"), m.up)
        .number(QStringLiteral("cycle_seconds"), QString::number(m.cycleSeconds, 'f', 3))
        .object(QStringLiteral("wiring"), wiringJson(m.checks))
        .object(QStringLiteral("link"), linkJson(m.requests));
    if (m.site)
        json.object(QStringLiteral("site"), siteJson(m));
    return json;
}

} // namespace

QByteArray renderMeterJson(const MeterState &state)
{
    return meterJson(state).text(-1).toUtf8();
}

QByteArray joinMetersJson(const QList<QByteArray> &meters)
{
    // The wrapper text is 14 bytes, which fits within 16. Each meter then adds its own size plus
    // one byte for its comma.
    qsizetype size = 16;
    for (const QByteArray &m : meters)
        size += m.size() + 1;
    QByteArray document;
    document.reserve(int(size));
    document += "{\"meters\":[";
    for (int i = 0; i < meters.size(); ++i) {
        if (i > 0)
            document += ',';
        document += meters.at(i);
    }
    return document += "]}\n";
}

QByteArray renderMetersJson(const QList<MeterState> &states)
{
    QList<QByteArray> meters;
    meters.reserve(states.size());
    for (const MeterState &m : states)
        meters << renderMeterJson(m);
    return joinMetersJson(meters);
}
