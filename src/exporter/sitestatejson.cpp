/*
 * Renders a watched meter's comparison with its site file as JSON. siteVerdict reduces the
 * per-setting states to one word, and siteJson nests that word with each setting's wanted and held
 * value, written by addValue, and its state keyword.
 */
#include "sitestatejson.h"

#include "terminal/readresults.h"

#include <QDateTime>

namespace {

const char *stateKeyword(SettingComparison::State state)
{
    switch (state) {
    case SettingComparison::Matches:
        return "matches";
    case SettingComparison::Differs:
        return "differs";
    case SettingComparison::NotRead:
        // Breaking out lets NotRead, and any other value, share the final "not_read".
        break;
    }
    return "not_read";
}

// A setting's value as the site file writes it: a number, true or false, a
// text, or null when it was not read.
void addValue(JsonText &json, const QString &key, const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        json.boolean(key, value.toBool());
        break;
    case QJsonValue::Double:
        json.number(key, settingValueText(value));
        break;
    case QJsonValue::String:
        json.string(key, value.toString());
        break;
    default:
        // Null or any other type is written as the bare word null, through number so it is not
        // quoted.
        json.number(key, QStringLiteral("null"));
        break;
    }
}

} // namespace

QString siteVerdict(const MeterState &state)
{
    if (!state.site || !state.up || state.site->checkTime <= 0)
        return QStringLiteral("unknown");
    bool unread = false;
    for (const SettingComparison &c : state.site->comparisons) {
        // A difference decides at once even beside unread settings: [NotRead, Differs] gives
        // "differs", [Matches, NotRead] gives "unknown", and no comparisons at all after a check
        // give "matches".
        if (c.state == SettingComparison::Differs)
            return QStringLiteral("differs");
        unread = unread || c.state == SettingComparison::NotRead;
    }
    return unread ? QStringLiteral("unknown") : QStringLiteral("matches");
}

JsonText siteJson(const MeterState &state)
{
    // Dereferenced without a check: callers must pass a state with a site.
    const SiteState &site = *state.site;
    JsonText json;
    json.string(QStringLiteral("name"), site.name)
        .string(QStringLiteral("location"), site.location)
        .string(QStringLiteral("config"), siteVerdict(state));
    if (site.checkTime > 0)
        json.string(QStringLiteral("checked"),
                    isoTimestamp(QDateTime::fromMSecsSinceEpoch(qRound64(site.checkTime * 1000))));
    QList<JsonText> settings;
    for (const SettingComparison &c : site.comparisons) {
        JsonText setting;
        setting.string(QStringLiteral("setting"), c.key);
        addValue(setting, QStringLiteral("wanted"), c.wanted);
        addValue(setting, QStringLiteral("held"), c.held);
        setting.string(QStringLiteral("state"), QLatin1String(stateKeyword(c.state)));
        settings << setting;
    }
    return json.array(QStringLiteral("settings"), settings);
}
