// Counting what became of each request, per meter address.
#include "linkstatistics.h"

#include <QStringList>

quint64 AddressStatistics::exceptionCount() const
{
    quint64 count = 0;
    // The total over all codes.
    for (const quint64 n : exceptions)
        count += n;
    return count;
}

QString AddressStatistics::exceptionsText() const
{
    QStringList parts;
    // QMap iterates in ascending key order, so codes always appear sorted. For example, {4:1, 2:3}
    // gives "0x02×3, 0x04×1".
    for (auto it = exceptions.cbegin(); it != exceptions.cend(); ++it)
        parts
            << QStringLiteral("0x%1×%2")
                   .arg(QString::number(it.key(), 16).toUpper().rightJustified(2, QLatin1Char('0')))
                   .arg(it.value());
    return parts.isEmpty() ? QStringLiteral("0") : parts.join(QStringLiteral(", "));
}

AddressStatistics &AddressStatistics::operator+=(const AddressStatistics &other)
{
    requests += other.requests;
    answers += other.answers;
    timeouts += other.timeouts;
    garbled += other.garbled;
    notSent += other.notSent;
    // Exceptions are merged code by code, creating codes this side lacks.
    for (auto it = other.exceptions.cbegin(); it != other.exceptions.cend(); ++it)
        exceptions[it.key()] += it.value();
    return *this;
}

void LinkStatistics::record(const TransactionOutcome &outcome)
{
    // operator[] creates the entry on an address's first request, which is why perAddress lists
    // every address a request went to.
    AddressStatistics &s = addresses[outcome.deviceAddress];
    // Every outcome counts as a request. Each then adds to exactly one of answers, exceptions,
    // timeouts, garbled or notSent, so those add up to requests.
    ++s.requests;
    switch (outcome.result) {
    case TransactionOutcome::Answered:
        ++s.answers;
        break;
    case TransactionOutcome::Exception:
        ++s.exceptions[outcome.exceptionCode];
        break;
    case TransactionOutcome::TimedOut:
        ++s.timeouts;
        break;
    case TransactionOutcome::Garbled:
        ++s.garbled;
        break;
    case TransactionOutcome::NotSent:
        ++s.notSent;
        break;
    }
}

AddressStatistics LinkStatistics::total() const
{
    AddressStatistics sum;
    // The total sums each address, exception codes included.
    for (const AddressStatistics &s : addresses)
        sum += s;
    return sum;
}
