// Parsing the spelling of a line.
#include "linkaddress.h"

#include "texts/languagestate.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace {

const QString ModbusTcpScheme = QStringLiteral("tcp");
const QString RtuOverTcpScheme = QStringLiteral("rtu+tcp");

bool fail(QString *reason, const QString &text)
{
    // The reason is optional, so callers that only need the verdict pass null.
    if (reason)
        *reason = text;
    return false;
}

} // namespace

QString LinkAddress::text() const
{
    if (kind == Serial)
        return serialName;
    return QStringLiteral("%1://%2").arg(kind == ModbusTcp ? ModbusTcpScheme : RtuOverTcpScheme,
                                         endpoint());
}

QString LinkAddress::endpoint() const
{
    // An IPv6 host contains colons, so it is bracketed to keep the port apart. For example, host
    // ::1 with port 502 gives [::1]:502.
    const QString shownHost =
        host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(host) : host;
    return QStringLiteral("%1:%2").arg(shownHost).arg(port);
}

bool isNetworkLinkText(const QString &text)
{
    const QString trimmed = text.trimmed();
    // Surrounding spaces and letter case do not matter here.
    return trimmed.startsWith(ModbusTcpScheme + QLatin1String("://"), Qt::CaseInsensitive) ||
           trimmed.startsWith(RtuOverTcpScheme + QLatin1String("://"), Qt::CaseInsensitive);
}

bool parseLinkAddress(const QString &text, LinkAddress &address, QString *reason)
{
    // Any other text is a serial port name, kept exactly as given.
    if (!isNetworkLinkText(text)) {
        address = LinkAddress();
        address.serialName = text;
        return true;
    }
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid())
        return fail(reason, translateText("不是有效的地址"));
    if (url.host().isEmpty())
        return fail(reason, translateText("缺少主机"));
    if (!url.userInfo().isEmpty() || !(url.path().isEmpty() || url.path() == QLatin1String("/")) ||
        url.hasQuery() || url.hasFragment())
        return fail(reason, translateText("协议名之后只能是 主机:端口"));
    LinkAddress parsed;
    parsed.kind =
        url.scheme() == ModbusTcpScheme ? LinkAddress::ModbusTcp : LinkAddress::RtuOverTcp;
    parsed.host = url.host();
    const int port = url.port(parsed.kind == LinkAddress::ModbusTcp ? ModbusTcpDefaultPort : -1);
    if (port < 1 || port > 65535)
        return fail(reason, parsed.kind == LinkAddress::RtuOverTcp && port < 0
                                ? translateText("rtu+tcp 需要端口")
                                : translateText("端口应为 1 到 65535"));
    parsed.port = quint16(port);
    address = parsed;
    return true;
}

QString canonicalPortName(const QString &port)
{
    // One gateway port reached twice is one RS-485 line with two masters,
    // whichever way its frames are carried.
    LinkAddress gateway;
    if (isNetworkLinkText(port) && parseLinkAddress(port, gateway))
        return gateway.endpoint();
#ifdef Q_OS_WIN
    QString name = port.toUpper();
    // The device-namespace prefix is dropped, so \\.\com3 and COM3 give the same key.
    if (name.startsWith(QLatin1String("\\\\.\\")))
        name.remove(0, 4);
    return name;
#else
    // A bare name is looked up under /dev, and a name with a slash is taken as a path.
    const QFileInfo node(port.contains(QLatin1Char('/')) ? port : QStringLiteral("/dev/") + port);
    const QString resolved = node.canonicalFilePath();
    // A device not there yet (an adapter plugged in later) has no links to
    // follow; its path as written still tells it from the others.
    return resolved.isEmpty() ? QDir::cleanPath(node.absoluteFilePath()) : resolved;
#endif
}
