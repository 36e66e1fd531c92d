// One serial line as tm8215c-cli uses it: the client and the meter session on
// the port the common options name, one operation at a time run to its end,
// and what became of every request.
#pragma once

#include "commonoptions.h"
#include "modbus/linkstatistics.h"

#include <QObject>
#include <QString>

#include <functional>

class ModbusRtuClient;
class MeterSession;
class QTextStream;

class MeterLink : public QObject
{
    Q_OBJECT

public:
    explicit MeterLink(const CommonOptions &options, QObject *parent = nullptr);

    // Opens the port at the baud rate; ExitDone, or ExitPort with the reason.
    int open(int baud, QString &error);
    void close();

    ModbusRtuClient *client() const { return link; }
    MeterSession *session() const { return meter; }
    const CommonOptions &options() const { return common; }

    // Signals `done` to the operation's end: the returned connection delivers it.
    using DoneHook = std::function<QMetaObject::Connection(std::function<void()> done)>;
    struct Result
    {
        int exitCode = 0; // ExitDone on success
        QString message;  // why it failed, one line
    };
    // Sends with `send` and runs the event loop until the operation is done or
    // one of its transactions fails.
    Result perform(const std::function<bool()> &send, const DoneHook &whenDone);

    // The client's own text for the last failure it reported, already in the
    // display language (it explains some refusals best).
    QString lastClientErrorText() const { return lastClientError; }

    // The --stats table, one line per address and a total.
    void printStatistics(QTextStream &out) const;

    // Why a transaction failed, as one line, and its exit code.
    static Result failure(const TransactionOutcome &outcome);

private:
    CommonOptions common;
    ModbusRtuClient *link;
    MeterSession *meter;
    QString lastClientError;
};
