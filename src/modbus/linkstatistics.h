// What became of each request on the line, counted per meter address: the
// figures behind the command line's --stats and the exporter's health metrics.
#pragma once

#include <QMap>
#include <QMetaType>
#include <QString>
#include <QtGlobal>

// How one transaction ended.
struct TransactionOutcome
{
    enum Result {
        Answered,  // a valid answer or write confirmation
        Exception, // the meter refused with an exception code
        TimedOut,  // nothing arrived before the response timeout, or a gateway
                   // said the meter behind it did not answer (0x0A, 0x0B)
        Garbled,   // bytes arrived, but none made a valid answer before the timeout
        NotSent    // the port did not take the frame
    };
    quint8 deviceAddress = 0;
    quint8 functionCode = 0;
    quint16 startAddress = 0;
    quint16 registerCount = 0;
    Result result = Answered;
    quint8 exceptionCode = 0; // for Exception

    // The meter answered: with its values, a confirmation or its own
    // exception. A gateway's exception for a silent meter is a timeout.
    bool meterAnswered() const { return result == Answered || result == Exception; }
};

Q_DECLARE_METATYPE(TransactionOutcome)

struct AddressStatistics
{
    quint64 requests = 0;
    quint64 answers = 0;
    quint64 timeouts = 0;
    quint64 garbled = 0;
    quint64 notSent = 0;
    QMap<quint8, quint64> exceptions; // by exception code

    quint64 exceptionCount() const;
    // The exceptions by code, "0x02×3, 0x04×1", or "0" when there were none.
    QString exceptionsText() const;
    AddressStatistics &operator+=(const AddressStatistics &other);
};

class LinkStatistics
{
public:
    void record(const TransactionOutcome &outcome);
    void clear() { addresses.clear(); }
    // Every address a request went to, in ascending order.
    const QMap<int, AddressStatistics> &perAddress() const { return addresses; }
    AddressStatistics forAddress(int address) const { return addresses.value(address); }
    AddressStatistics total() const;

private:
    QMap<int, AddressStatistics> addresses;
};
