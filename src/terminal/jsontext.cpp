/*
 * Builds JSON text by hand. Each builder call appends a Member holding either a ready literal or
 * nested JsonText values, keeps call order, and returns *this so calls chain. A repeated key is
 * appended again, not replaced. render() walks the members recursively: with a non-negative indent
 * it puts each member on its own line, indented by indent spaces per level; with a negative indent
 * it writes everything on one line. Numbers are stored as literal text, so the given decimals
 * survive.
 */
#include "jsontext.h"

// The literal is inserted verbatim; nothing checks that it is valid JSON.
JsonText &JsonText::number(const QString &key, const QString &literal)
{
    members.append({key, literal, {}, Member::Literal});
    return *this;
}

JsonText &JsonText::number(const QString &key, qint64 value)
{
    return number(key, QString::number(value));
}

JsonText &JsonText::string(const QString &key, const QString &value)
{
    members.append({key, quoted(value), {}, Member::Literal});
    return *this;
}

JsonText &JsonText::boolean(const QString &key, bool value)
{
    members.append(
        {key, value ? QStringLiteral("true") : QStringLiteral("false"), {}, Member::Literal});
    return *this;
}

// A double becomes 15 significant digits in 'g' form. Null, array, object and undefined values all
// become null.
JsonText &JsonText::value(const QString &key, const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return boolean(key, value.toBool());
    case QJsonValue::Double:
        return number(key, QString::number(value.toDouble(), 'g', 15));
    case QJsonValue::String:
        return string(key, value.toString());
    default:
        return number(key, QStringLiteral("null"));
    }
}

JsonText &JsonText::object(const QString &key, const JsonText &value)
{
    members.append({key, QString(), {value}, Member::Object});
    return *this;
}

JsonText &JsonText::array(const QString &key, const QList<JsonText> &values)
{
    members.append({key, QString(), values, Member::Array});
    return *this;
}

QString JsonText::quoted(const QString &value)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '"':
            out += QStringLiteral("\\\"");
            break;
        case '\\':
            out += QStringLiteral("\\\\");
            break;
        case '\n':
            out += QStringLiteral("\\n");
            break;
        case '\r':
            out += QStringLiteral("\\r");
            break;
        case '\t':
            out += QStringLiteral("\\t");
            break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    return out + QLatin1Char('"');
}

namespace {

QString newline(int indent, int level)
{
    return indent < 0 ? QString() : QLatin1Char('\n') + QString(indent * level, QLatin1Char(' '));
}

} // namespace

// An empty object prints "{}" with no newline. Members sit at level + 1 and array items at level +
// 2. With indent 2 at level 0, member lines start with 2 spaces, array items with 4, and the
// closing bracket with 2.
QString JsonText::render(int indent, int level) const
{
    if (members.isEmpty())
        return QStringLiteral("{}");
    const QString separator = indent < 0 ? QStringLiteral(":") : QStringLiteral(": ");
    QStringList parts;
    for (const Member &m : members) {
        QString value;
        switch (m.kind) {
        case Member::Literal:
            value = m.literal;
            break;
        case Member::Object:
            // An object member always stores exactly one nested value, which is the one taken
            // here.
            value = m.nested.first().render(indent, level + 1);
            break;
        case Member::Array: {
            QStringList items;
            for (const JsonText &item : m.nested)
                items << newline(indent, level + 2) + item.render(indent, level + 2);
            value = items.isEmpty() ? QStringLiteral("[]")
                                    : QLatin1Char('[') + items.join(QLatin1Char(',')) +
                                          newline(indent, level + 1) + QLatin1Char(']');
            break;
        }
        }
        parts << newline(indent, level + 1) + quoted(m.key) + separator + value;
    }
    return QLatin1Char('{') + parts.join(QLatin1Char(',')) + newline(indent, level) +
           QLatin1Char('}');
}

QString JsonText::text(int indent) const
{
    return render(indent, 0);
}

// Renders a top-level array with each item at level 1, one step in from the brackets.
QString JsonText::arrayText(const QList<JsonText> &values, int indent)
{
    QStringList items;
    for (const JsonText &item : values)
        items << newline(indent, 1) + item.render(indent, 1);
    return items.isEmpty() ? QStringLiteral("[]")
                           : QLatin1Char('[') + items.join(QLatin1Char(',')) + newline(indent, 0) +
                                 QLatin1Char(']');
}
