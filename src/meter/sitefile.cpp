// The site file reader: toml++ parses, this walks the tables with the meter's
// own rules, so a file that reads is one every face can act on.
#include "sitefile.h"

#include "alarmparameters.h"
#include "checkthresholds.h"
#include "meteraddress.h"
#include "modbus/linkaddress.h"
#include "texts/languagestate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <toml++/toml.h>

#include <cmath>

namespace {

// A mistake found while walking the tables; thrown only inside this file so
// that each check is one line, and caught at its one entry point.
struct Refusal
{
    // The position in the file that error messages report as line and column.
    toml::source_position where;
    // The dotted key path, such as "line.meter.address", that SiteFileError::key carries.
    QString key;
    QString message;
};

// A std::string_view need not end in a NUL, so its size is passed explicitly instead of relying on
// one.
QString text(std::string_view s)
{
    return QString::fromUtf8(s.data(), int(s.size()));
}

// An alarm limit as the file gives it, in the quantity's own unit: it becomes
// a register value only once the parameter in force is known.
struct PendingLimit
{
    double value = 0;
    // The number as text with 17 significant digits, because parseAlarmValue works from text.
    QString written;
    // Kept so that a limit refused later, in resolve, still points at where the file gave it.
    toml::source_position where;
    QString key;
};

// One level's settings (site, line or meter) before merging.
struct SettingsLevel
{
    WantedSettings settings;
    // Limits stay pending because the parameter that gives them meaning may come from another
    // level.
    std::optional<PendingLimit> upper;
    std::optional<PendingLimit> lower;
};

// Walks the tables from the top: read calls readLine for each [[line]], and readLine calls
// readMeter for each [[line.meter]]. Each level starts from a copy of the outer SettingsLevel and
// overwrites what it sets, so a meter inherits from its line and the line from the site. The first
// mistake throws a Refusal.
class SiteReader
{
public:
    // The file's path, from which relative port paths are resolved.
    SiteReader(const QString &path) : filePath(path) {}

    Site read(const toml::table &root)
    {
        Site site;
        SettingsLevel siteLevel;
        bool named = false;
        for (auto &&[key, node] : root) {
            const QString name = text(key.str());
            if (name == QLatin1String("name")) {
                site.name = stringValue(node, name);
                named = true;
            } else if (name == QLatin1String("line")) {
                continue; // after the site's settings, which the lines inherit
            } else if (!readSetting(name, node, name, siteLevel)) {
                refuseUnknown(key, name);
            }
        }
        // A missing name has no node to point at, so the refusal is placed at the file's start.
        if (!named)
            throw Refusal{{1, 1}, QStringLiteral("name"), translateText("站点文件缺少 name")};
        const toml::node *lines = root.get("line");
        // A single [line] table is refused here as well, since only an array of tables passes.
        if (!lines || !lines->is_array_of_tables())
            throw Refusal{lines ? lines->source().begin : toml::source_position{1, 1},
                          QStringLiteral("line"),
                          translateText("站点文件至少需要一条线路 [[line]]")};
        QHash<QString, QString> ports; // canonical name -> as first written
        // is_array_of_tables has already guaranteed that every entry is a table.
        for (const toml::node &entry : *lines->as_array())
            site.lines << readLine(*entry.as_table(), siteLevel, ports);
        return site;
    }

private:
    SiteLine readLine(const toml::table &table, const SettingsLevel &outer,
                      QHash<QString, QString> &ports)
    {
        SiteLine line;
        // A copy, so one line's settings never reach its sibling lines.
        SettingsLevel level = outer;
        bool hasPort = false;
        for (auto &&[key, node] : table) {
            const QString name = text(key.str());
            const QString path = QStringLiteral("line.") + name;
            if (name == QLatin1String("port")) {
                line.port = portValue(node, path);
                hasPort = true;
            } else if (name == QLatin1String("baud")) {
                line.baud = int(integerValue(node, path, 1200, 921600));
            } else if (name == QLatin1String("timeout_ms")) {
                line.timeoutMs = int(integerValue(node, path, 10, 60000));
            } else if (name != QLatin1String("meter") && !readSetting(name, node, path, level)) {
                refuseUnknown(key, path);
            }
        }
        if (!hasPort)
            throw Refusal{table.source().begin, QStringLiteral("line.port"),
                          translateText("线路缺少 port")};
        // Two spellings that share a canonical name count as one port. The message names the
        // spelling written first.
        const QString canonical = canonicalPortName(line.port);
        // Present, since hasPort is set only by a "port" key.
        if (ports.contains(canonical))
            throw Refusal{table.get("port")->source().begin, QStringLiteral("line.port"),
                          translateText("端口 %1 已属于另一条线路（%2）")
                              .arg(line.port, ports.value(canonical))};
        ports.insert(canonical, line.port);

        const toml::node *meters = table.get("meter");
        if (!meters || !meters->is_array_of_tables())
            throw Refusal{meters ? meters->source().begin : table.source().begin,
                          QStringLiteral("line.meter"),
                          translateText("线路至少需要一台仪表 [[line.meter]]")};
        // Addresses must be unique within one line; the same address on another line is allowed.
        QSet<int> addresses;
        for (const toml::node &entry : *meters->as_array()) {
            SiteMeter meter = readMeter(*entry.as_table(), level);
            if (addresses.contains(meter.address))
                throw Refusal{entry.as_table()->get("address")->source().begin,
                              QStringLiteral("line.meter.address"),
                              translateText("地址 %1 在这条线路上出现了两次").arg(meter.address)};
            addresses.insert(meter.address);
            line.meters << meter;
        }
        return line;
    }

    SiteMeter readMeter(const toml::table &table, const SettingsLevel &outer)
    {
        SiteMeter meter;
        // The line where the meter's table begins.
        meter.fileLine = int(table.source().begin.line);
        SettingsLevel level = outer;
        bool hasAddress = false;
        for (auto &&[key, node] : table) {
            const QString name = text(key.str());
            const QString path = QStringLiteral("line.meter.") + name;
            if (name == QLatin1String("address")) {
                meter.address = int(integerValue(node, path, MinMeterAddress, MaxMeterAddress));
                hasAddress = true;
            } else if (name == QLatin1String("name")) {
                meter.name = stringValue(node, path);
            } else if (name == QLatin1String("location")) {
                meter.location = stringValue(node, path);
            } else if (name == QLatin1String("identity")) {
                readIdentity(node, path, meter.identity);
            } else if (!readSetting(name, node, path, level)) {
                refuseUnknown(key, path);
            }
        }
        if (!hasAddress)
            throw Refusal{table.source().begin, QStringLiteral("line.meter.address"),
                          translateText("仪表缺少 address")};
        // Resolved only after every key is read, so the limits meet the parameter that finally
        // holds for this meter.
        meter.settings = resolve(level);
        return meter;
    }

    // Only model and software are accepted; any other key is refused.
    void readIdentity(const toml::node &node, const QString &path, ExpectedIdentity &identity)
    {
        const toml::table &table = tableValue(node, path);
        for (auto &&[key, value] : table) {
            const QString name = text(key.str());
            const QString keyPath = path + QLatin1Char('.') + name;
            if (name == QLatin1String("model"))
                identity.model = stringValue(value, keyPath);
            else if (name == QLatin1String("software"))
                identity.software = stringValue(value, keyPath);
            else
                refuseUnknown(key, keyPath);
        }
    }

    // A setting any level may give; false for a key that is not one.
    bool readSetting(const QString &name, const toml::node &node, const QString &path,
                     SettingsLevel &level)
    {
        // A setting given at any level replaces the outer value. The alarm table merges key by key
        // instead, because readAlarm only sets the keys it finds, so a meter-level alarm with only
        // "upper" keeps the site's parameter.
        WantedSettings &wanted = level.settings;
        if (name == QLatin1String("current_ratio")) {
            wanted.currentRatio = quint16(integerValue(node, path, 0, MaxTransformerRatio));
        } else if (name == QLatin1String("voltage_ratio")) {
            wanted.voltageRatio = quint16(integerValue(node, path, 0, MaxTransformerRatio));
        } else if (name == QLatin1String("energy")) {
            const QString state = stringValue(node, path);
            if (state == QLatin1String("start"))
                wanted.energyControl = EnergyStart;
            else if (state == QLatin1String("stop"))
                wanted.energyControl = EnergyStop;
            else
                throw Refusal{node.source().begin, path,
                              translateText("应为 \"start\" 或 \"stop\"（清零不是一种状态）")};
        } else if (name == QLatin1String("load_pf")) {
            // The range is checked by applying it to a fresh CheckThresholds and is stored in the
            // text form loadPowerFactorsText gives back.
            const QString range = stringValue(node, path);
            CheckThresholds thresholds;
            QString problem;
            if (!setLoadPowerFactors(thresholds, range, problem))
                throw Refusal{node.source().begin, path, problem};
            wanted.loadPowerFactors = loadPowerFactorsText(thresholds);
        } else if (name == QLatin1String("alarm")) {
            readAlarm(tableValue(node, path), path, level);
        } else {
            return false;
        }
        return true;
    }

    void readAlarm(const toml::table &table, const QString &path, SettingsLevel &level)
    {
        WantedAlarm &alarm = level.settings.alarm;
        for (auto &&[key, node] : table) {
            const QString name = text(key.str());
            const QString keyPath = path + QLatin1Char('.') + name;
            // The parameter may range up to and including the off index, which is the highest
            // value accepted.
            if (name == QLatin1String("parameter"))
                alarm.parameter = quint16(integerValue(node, keyPath, 0, alarmOffIndex));
            else if (name == QLatin1String("upper"))
                level.upper = limitValue(node, keyPath);
            else if (name == QLatin1String("lower"))
                level.lower = limitValue(node, keyPath);
            else if (name == QLatin1String("delay"))
                alarm.delay = quint16(integerValue(node, keyPath, 0, MaxAlarmDelay));
            else if (name == QLatin1String("zero_alarm"))
                alarm.zeroAlarm = booleanValue(node, keyPath);
            else if (name == QLatin1String("led_flash"))
                alarm.displayFlash = booleanValue(node, keyPath);
            else
                refuseUnknown(key, keyPath);
        }
    }

    // The limits become register values with the parameter in force where
    // the meter's settings are complete: a site may give the parameter and a
    // meter its own limits.
    WantedSettings resolve(const SettingsLevel &level)
    {
        WantedSettings settings = level.settings;
        // Handles both limits the same way, pairing each pending limit with the field it resolves
        // into.
        for (const auto &[limit, target] : {std::pair{&level.upper, &settings.alarm.upperLimit},
                                            std::pair{&level.lower, &settings.alarm.lowerLimit}}) {
            if (!*limit)
                continue;
            const PendingLimit &given = **limit;
            // The parameter may come from any level, but it must be known once this meter's
            // settings are merged.
            if (!settings.alarm.parameter)
                throw Refusal{given.where, given.key,
                              translateText("报警限值需要同时给出 alarm.parameter")};
            const int parameter = *settings.alarm.parameter;
            AlarmValueParse parsed = parseAlarmValue(given.written, parameter);
            // Even where parsing succeeds, a negative limit is refused while the alarm is off.
            if (parsed.ok && parameter == alarmOffIndex && given.value < 0)
                parsed = {false, 0, translateText("应为不小于 0 的数（报警关闭时不使用，写入 0）")};
            if (!parsed.ok)
                throw Refusal{given.where, given.key, parsed.error};
            *target = parsed.raw;
        }
        return settings;
    }

    PendingLimit limitValue(const toml::node &node, const QString &path)
    {
        PendingLimit limit;
        limit.where = node.source().begin;
        limit.key = path;
        // A limit may be an integer or a float in the file; both become a double.
        if (node.is_integer())
            limit.value = double(node.as_integer()->get());
        else if (node.is_floating_point())
            limit.value = node.as_floating_point()->get();
        else
            throw Refusal{limit.where, path, translateText("应为数值")};
        // TOML allows inf and nan as floats; these are refused here.
        if (!std::isfinite(limit.value))
            throw Refusal{limit.where, path, translateText("应为有限的数值")};
        // Seventeen significant digits reproduce any double exactly, so parseAlarmValue sees the
        // same value the file gave.
        limit.written = QString::number(limit.value, 'g', 17);
        return limit;
    }

    QString portValue(const toml::node &node, const QString &path)
    {
        // Whitespace around the port is dropped before any check, so a port of only spaces counts
        // as empty.
        const QString port = stringValue(node, path).trimmed();
        if (port.isEmpty())
            throw Refusal{node.source().begin, path, translateText("端口不能为空")};
        // A network link is stored as the parsed address's own text, not as the file wrote it.
        if (isNetworkLinkText(port)) {
            LinkAddress address;
            QString reason;
            if (!parseLinkAddress(port, address, &reason))
                throw Refusal{node.source().begin, path, reason};
            return address.text();
        }
        // A path in a site file is taken from the file's folder, so a file
        // and the links beside it travel together.
        if (port.contains(QLatin1Char('/')) && QDir::isRelativePath(port))
            return QDir::cleanPath(QFileInfo(filePath).absoluteDir().absoluteFilePath(port));
        return port;
    }

    // A float is refused here even when it is a whole number.
    static qint64 integerValue(const toml::node &node, const QString &path, qint64 minimum,
                               qint64 maximum)
    {
        if (!node.is_integer())
            throw Refusal{node.source().begin, path, translateText("应为整数")};
        const qint64 value = node.as_integer()->get();
        if (value < minimum || value > maximum)
            throw Refusal{node.source().begin, path,
                          translateText("%1 超出范围：应为 %2 到 %3 之间的整数")
                              .arg(value)
                              .arg(minimum)
                              .arg(maximum)};
        return value;
    }

    static QString stringValue(const toml::node &node, const QString &path)
    {
        if (!node.is_string())
            throw Refusal{node.source().begin, path, translateText("应为字符串")};
        return text(node.as_string()->get());
    }

    static bool booleanValue(const toml::node &node, const QString &path)
    {
        if (!node.is_boolean())
            throw Refusal{node.source().begin, path, translateText("应为 true 或 false")};
        return node.as_boolean()->get();
    }

    static const toml::table &tableValue(const toml::node &node, const QString &path)
    {
        if (!node.is_table())
            throw Refusal{node.source().begin, path, translateText("应为表")};
        return *node.as_table();
    }

    // Marked noreturn so callers can use it as the last branch of their checks.
    [[noreturn]] static void refuseUnknown(const toml::key &key, const QString &path)
    {
        throw Refusal{key.source().begin, path, translateText("未知的键")};
    }

    QString filePath;
};

} // namespace

QString SiteFileError::text() const
{
    // With no key, as for a TOML syntax error or a file that cannot be opened, the key part is
    // left out.
    QString line = QStringLiteral("%1:%2:%3: ").arg(file).arg(this->line).arg(column);
    if (!key.isEmpty())
        line += key + QStringLiteral(": ");
    return line + message;
}

bool parseSiteText(const QByteArray &text, const QString &path, Site &site, SiteFileError &error)
{
    // The error is reset first, so no field from an earlier call survives.
    error = SiteFileError();
    error.file = path;
    try {
        const toml::table root =
            toml::parse(std::string_view(text.constData(), size_t(text.size())),
                        std::string_view(path.toStdString()));
        // site is assigned only after the whole reader returns, so after either kind of failure
        // the caller's Site keeps its earlier contents.
        site = SiteReader(path).read(root);
        return true;
    } catch (const toml::parse_error &failure) {
        error.line = int(failure.source().begin.line);
        error.column = int(failure.source().begin.column);
        // Syntax errors from the TOML parser carry a position but no key.
        error.message = ::text(failure.description());
    } catch (const Refusal &refusal) {
        error.line = int(refusal.where.line);
        error.column = int(refusal.where.column);
        error.key = refusal.key;
        error.message = refusal.message;
    }
    return false;
}

bool readSiteFile(const QString &path, Site &site, SiteFileError &error)
{
    QFile file(path);
    // An open failure leaves line and column at 0, so text() gives "FILE:0:0: " followed by the
    // message.
    if (!file.open(QIODevice::ReadOnly)) {
        error = SiteFileError();
        error.file = path;
        error.message = translateText("无法读取文件：%1").arg(file.errorString());
        return false;
    }
    return parseSiteText(file.readAll(), path, site, error);
}
