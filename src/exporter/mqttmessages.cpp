/*
 * Builds the exporter's MQTT names and payloads. Serial port names become line ids, and from those
 * come each meter's state and availability topics and its unique id. The file also makes the
 * client id and the JSON state document, which joins a meter's readings with its wiring-check
 * result.
 */
#include "mqttmessages.h"

#include "terminal/checkreport.h"
#include "terminal/readresults.h"

#include <QCryptographicHash>
#include <QMap>

namespace {

// Keeps ASCII letters, digits, '-' and '_', and swaps every other character for '_', one for one:
// "ttyS0:1" becomes "ttyS0_1".
QString idText(const QString &text)
{
    QString id;
    id.reserve(text.size());
    for (const QChar c : text) {
        const bool plain = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                           (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                           (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                           c == QLatin1Char('-') || c == QLatin1Char('_');
        id += plain ? c : QLatin1Char('_');
    }
    return id;
}

// No findings gives "unknown" rather than Ok's keyword. Otherwise the result is the highest
// severity in CheckSeverity's ordering.
QString worstSeverity(const QList<CheckFinding> &findings)
{
    if (findings.isEmpty())
        return QStringLiteral("unknown");
    CheckSeverity worst = CheckSeverity::Ok;
    for (const CheckFinding &f : findings)
        worst = qMax(worst, f.severity);
    return severityKeyword(worst);
}

} // namespace

// Drops a "/dev/" or "\\.\" device prefix and any leading slashes, then cleans the rest:
// "/dev/serial/by-id/x" gives "serial_by-id_x". A result that is empty becomes "line".
QString mqttLineId(const QString &port)
{
    QString name = port;
    for (const QLatin1String device : {QLatin1String("/dev/"), QLatin1String("\\\\.\\")})
        if (name.startsWith(device))
            name = name.mid(device.size());
    while (name.startsWith(QLatin1Char('/')))
        name = name.mid(1);
    name = idText(name);
    return name.isEmpty() ? QStringLiteral("line") : name;
}

// Different ports can clean to one id ("ttyS0" and "/dev/ttyS0"). This returns the first two that
// do, as "a and b", or an empty string when every id is distinct.
QString mqttLineIdClash(const QStringList &ports)
{
    QMap<QString, QString> portOfId;
    for (const QString &port : ports) {
        const QString id = mqttLineId(port);
        if (portOfId.contains(id))
            return QStringLiteral("%1 and %2").arg(portOfId.value(id), port);
        portOfId.insert(id, port);
    }
    return QString();
}

// The prefix goes raw into the topics but through idText into the id. For example, prefix "tm",
// line "/dev/ttyUSB0" and address 3 give "tm/ttyUSB0/3/state" and "tm_ttyUSB0_3".
MqttMeterTopics mqttMeterTopics(const QString &prefix, const QString &line, int address)
{
    const QString lineId = mqttLineId(line);
    const QByteArray base = QStringLiteral("%1/%2/%3").arg(prefix, lineId).arg(address).toUtf8();
    return {base + "/state", base + "/availability",
            QStringLiteral("%1_%2_%3").arg(idText(prefix), lineId).arg(address)};
}

QByteArray mqttExporterAvailabilityTopic(const QString &prefix)
{
    return prefix.toUtf8() + "/availability";
}

// The readable part is cut to 47 characters, then '-' and 16 hex digits of a hash of the host and
// the full prefix are added, for at most 64 bytes.
QByteArray mqttClientId(const QString &prefix, const QString &host)
{
    const QByteArray digest = QCryptographicHash::hash((host + QLatin1Char('\n') + prefix).toUtf8(),
                                                       QCryptographicHash::Sha256)
                                  .toHex()
                                  .left(16);
    return idText(QStringLiteral("tm8215c-%1-%2").arg(host, prefix)).left(47).toLatin1() + '-' +
           digest;
}

QByteArray mqttStatePayload(const MeterState &state)
{
    ReadResults results;
    results.address = state.address;
    // lastGoodTime is multiplied by 1000 to give milliseconds since the epoch.
    results.time = QDateTime::fromMSecsSinceEpoch(qRound64(state.lastGoodTime * 1000));
    results.measurements = state.values;
    // The same values serve as the measurements and, only when the state has energy, as the energy
    // too.
    if (state.hasEnergy())
        results.energy = state.values;
    results.ratios = state.ratios;
    results.identity = state.identity;
    JsonText json = readResultsObject(results);
    json.string(QStringLiteral("line"), state.line);
    json.object(QStringLiteral("check"),
                JsonText()
                    .string(QStringLiteral("worst"), worstSeverity(state.checks))
                    .array(QStringLiteral("findings"), checkFindingsJson(state.checks)));
    return json.text(-1).toUtf8();
}
