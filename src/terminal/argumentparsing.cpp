/*
 * Checks command-line text character by character before any Qt conversion, then checks its range.
 * The list parsers split on commas, build a local vector, and assign it to the output parameter
 * only after every item has passed. On failure the output parameter is left as it was.
 */
#include "argumentparsing.h"

#include "meter/meteraddress.h"

#include <QStringList>

#include <cmath>

namespace {

// Empty text is refused, so an empty item such as the middle of "1,,3" fails. The test compares
// code points, so digits outside '0'–'9', such as full-width ones, are refused too.
bool isAsciiDigits(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

} // namespace

bool parseInteger(const QString &text, qint64 minimum, qint64 maximum, qint64 &value)
{
    // Eighteen digits cannot overflow a 64-bit integer; longer is refused.
    if (!isAsciiDigits(text) || text.size() > 18)
        return false;
    const qint64 parsed = text.toLongLong();
    if (parsed < minimum || parsed > maximum)
        return false;
    value = parsed;
    return true;
}

bool parseSeconds(const QString &text, double minimum, double maximum, double &value)
{
    // Splits at the first dot: "2.5" gives "2" and "5". ".5" fails because the whole part is
    // empty, and "2." fails because the fraction is empty. A second dot lands in the fraction and
    // fails the digit test.
    const int dot = text.indexOf(QLatin1Char('.'));
    const QString whole = dot < 0 ? text : text.left(dot);
    const QString fraction = dot < 0 ? QString() : text.mid(dot + 1);
    if (!isAsciiDigits(whole) || whole.size() > 9 || (dot >= 0 && !isAsciiDigits(fraction)) ||
        fraction.size() > 9)
        return false;
    const double parsed = text.toDouble();
    if (!std::isfinite(parsed) || parsed < minimum || parsed > maximum)
        return false;
    value = parsed;
    return true;
}

// "7-9" expands to 7, 8, 9. "9-7" is refused, and so is a leading "-" because its left part is
// empty. Duplicates are checked across items, so "1,1-3" fails on the second 1.
bool parseAddressList(const QString &text, QVector<int> &addresses)
{
    QVector<int> parsed;
    for (const QString &item : text.split(QLatin1Char(','))) {
        const int dash = item.indexOf(QLatin1Char('-'));
        qint64 first = 0;
        qint64 last = 0;
        if (dash < 0) {
            if (!parseInteger(item, MinMeterAddress, MaxMeterAddress, first))
                return false;
            last = first;
        } else if (!parseInteger(item.left(dash), MinMeterAddress, MaxMeterAddress, first) ||
                   !parseInteger(item.mid(dash + 1), MinMeterAddress, MaxMeterAddress, last) ||
                   last < first) {
            return false;
        }
        for (qint64 address = first; address <= last; ++address) {
            if (parsed.contains(int(address)))
                return false;
            parsed.append(int(address));
        }
    }
    addresses = parsed;
    return !addresses.isEmpty();
}

// Each item must be a unique rate in range. Empty text splits into one empty item, which fails.
bool parseBaudList(const QString &text, QVector<int> &bauds)
{
    QVector<int> parsed;
    for (const QString &item : text.split(QLatin1Char(','))) {
        qint64 baud = 0;
        if (!parseInteger(item, MinimumBaud, MaximumBaud, baud) || parsed.contains(int(baud)))
            return false;
        parsed.append(int(baud));
    }
    bauds = parsed;
    return true;
}
