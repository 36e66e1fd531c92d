// Strict parsing of command-line values: plain ASCII digits only, so that
// "nan", full-width digits, signs, exponents and huge numbers are refused
// with a message naming the argument instead of being read as something else.
#pragma once

#include <QString>
#include <QVector>

// A whole number from minimum to maximum.
bool parseInteger(const QString &text, qint64 minimum, qint64 maximum, qint64 &value);
// A decimal number of seconds ("0", "2.5") from minimum to maximum.
bool parseSeconds(const QString &text, double minimum, double maximum, double &value);
// Meter addresses: "1-247", "3", "1,5,7-9"; every address 1 to 247, no
// duplicates, order kept.
bool parseAddressList(const QString &text, QVector<int> &addresses);
// Baud rates: "9600" or "9600,19200,115200"; each 1200 to 921600.
bool parseBaudList(const QString &text, QVector<int> &bauds);

constexpr qint64 MinimumBaud = 1200;
constexpr qint64 MaximumBaud = 921600;
