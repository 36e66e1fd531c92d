/*
 * Wraps a ModbusRtuClient and a MeterSession on it, both children of the link, and turns their
 * asynchronous signals into blocking calls. perform starts one operation and runs a local event
 * loop until its completion signal arrives or a transaction fails. The client's errorOccurred text
 * is kept as it comes, so a send that fails at once can say why. failure maps each
 * TransactionOutcome to a command exit code, and printStatistics prints the client's per-address
 * counters for --stats.
 */
#include "meterlink.h"

#include "meter/metersession.h"
#include "meter/meterstep.h"
#include "modbus/modbusrtuclient.h"
#include "terminal/exitcode.h"
#include "terminal/portlocation.h"
#include "texts/languagestate.h"

#include <QEventLoop>
#include <QTextStream>

MeterLink::MeterLink(const CommonOptions &options, QObject *parent)
    : QObject(parent), common(options), link(new ModbusRtuClient(this)),
      meter(new MeterSession(link, this))
{
    // A timeout of 0 is passed as is, meaning each request keeps its own.
    link->setResponseTimeout(options.timeoutMs);
    meter->setMeterAddress(quint16(options.address));
    connect(link, &ModbusRtuClient::errorOccurred, this,
            [this](const QString &text) { lastClientError = text; });
}

int MeterLink::open(int baud, QString &error)
{
    // The port name goes through serialPortLocation; on failure the reason is the text the
    // constructor's lambda captured from errorOccurred.
    if (link->openPort(serialPortLocation(common.port), baud))
        return ExitDone;
    error = lastClientError;
    return ExitPort;
}

void MeterLink::close()
{
    link->closePort();
}

MeterLink::Result MeterLink::failure(const TransactionOutcome &outcome)
{
    const QString text = transactionFailureText(outcome);
    switch (outcome.result) {
    case TransactionOutcome::Exception:
        return {ExitRefused, text};
    case TransactionOutcome::TimedOut:
    case TransactionOutcome::Garbled:
        return {ExitNoAnswer, text};
    case TransactionOutcome::NotSent:
        return {ExitPort, text};
    case TransactionOutcome::Answered:
        break;
    }
    return {};
}

MeterLink::Result MeterLink::perform(const std::function<bool()> &send, const DoneHook &whenDone)
{
    QEventLoop loop;
    Result result;
    bool finished = false;
    // The guard keeps the first result. A failed transaction followed by a completion, or a failed
    // send followed by a signal, cannot overwrite it or quit twice.
    const auto finish = [&](const Result &r) {
        if (finished)
            return;
        finished = true;
        result = r;
        loop.quit();
    };
    // Both connections are made before send, so a signal emitted during send is not missed. A
    // default Result from the completion means success.
    const QMetaObject::Connection done = whenDone([&] { finish({}); });
    const QMetaObject::Connection failed = connect(
        link, &ModbusRtuClient::transactionFinished, this, [&](const TransactionOutcome &outcome) {
            // Answered transactions are left alone, since an operation can span several; only
            // whenDone ends it then.
            if (outcome.result != TransactionOutcome::Answered)
                finish(failure(outcome));
        });
    // Cleared so that a false send reports only this call's client error.
    lastClientError.clear();
    if (!send())
        finish({ExitPort, lastClientError});
    // exec is skipped when finish already ran, because quit before exec would not stop the loop.
    if (!finished)
        loop.exec();
    // Both connections are dropped because their lambdas refer to this call's locals, which are
    // gone once it returns.
    disconnect(done);
    disconnect(failed);
    return result;
}

void MeterLink::printStatistics(QTextStream &out) const
{
    const LinkStatistics &stats = link->statistics();
    const auto line = [&out](const QString &who, const AddressStatistics &s) {
        QStringList exceptions;
        for (auto it = s.exceptions.cbegin(); it != s.exceptions.cend(); ++it)
            exceptions << QStringLiteral("%1x%2")
                              .arg(it.value())
                              .arg(QString::number(it.key(), 16)
                                       .toUpper()
                                       .rightJustified(2, QLatin1Char('0')));
        out << translateText("%1：请求 %2，应答 %3，超时 %4，乱码 %5，异常 %6%7，未发出 %8")
                   .arg(who)
                   .arg(s.requests)
                   .arg(s.answers)
                   .arg(s.timeouts)
                   .arg(s.garbled)
                   .arg(s.exceptionCount())
                   .arg(exceptions.isEmpty()
                            ? QString()
                            : QStringLiteral(" (%1)").arg(exceptions.join(QLatin1String(", "))))
                   .arg(s.notSent)
            << '\n';
    };
    const QMap<int, AddressStatistics> &perAddress = stats.perAddress();
    // QMap iterates in ascending key order, so the addresses come out ascending, with the total
    // last.
    for (auto it = perAddress.cbegin(); it != perAddress.cend(); ++it)
        line(translateText("地址 %1").arg(it.key()), it.value());
    line(translateText("合计"), stats.total());
}
