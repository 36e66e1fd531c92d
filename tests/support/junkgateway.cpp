// Runs junkgateway.py with Debian's Python and reads what it prints.
#include "junkgateway.h"

#include <QDeadlineTimer>
#include <QUrl>

namespace {

// The interpreter is started by absolute path, and the same path names it in the error when it
// does not start.
const char *const Python = "/usr/bin/python3";

} // namespace

JunkGateway::JunkGateway(const QString &upstreamUrl, const Flood &junk)
    : upstream(upstreamUrl), flood(junk)
{
}

JunkGateway::~JunkGateway()
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.kill();
    process.waitForFinished(5000);
}

// The command line is built from the upstream URL's host and port and from the flood settings.
// Stderr goes to the test's output, while stdout is kept for readOutput(). The loop reads stdout
// lines until one announces the port, so false means no "listening" line came before the deadline
// or before output stopped.
bool JunkGateway::start(int timeoutMs)
{
    const QUrl url(upstream);
    QStringList arguments{QStringLiteral(TM8215C_JUNK_GATEWAY),
                          QStringLiteral("--upstream"),
                          QStringLiteral("%1:%2").arg(url.host()).arg(url.port()),
                          QStringLiteral("--junk"),
                          QString::number(flood.junkBytes),
                          QStringLiteral("--first"),
                          QString::number(flood.first)};
    if (flood.badHeader)
        arguments << QStringLiteral("--bad-header");
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QLatin1String(Python), arguments);
    if (!process.waitForStarted(timeoutMs)) {
        error = QStringLiteral("%1 did not start: %2").arg(Python, process.errorString());
        return false;
    }
    // One deadline covers every read, so several partial lines cannot stretch the wait past
    // timeoutMs. The qMax keeps each wait at 1 ms or more once little time remains.
    const QDeadlineTimer deadline(timeoutMs);
    while (port == 0 && !deadline.hasExpired()) {
        if (!process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            break;
        readOutput();
    }
    if (port == 0)
        error = QStringLiteral("junkgateway.py did not say where it listens");
    return port != 0;
}

QString JunkGateway::url() const
{
    return QStringLiteral("%1://127.0.0.1:%2").arg(QUrl(upstream).scheme()).arg(port);
}

int JunkGateway::connections()
{
    readOutput();
    return taken;
}

// Only complete lines are consumed; a partial line stays in output until the next call. "listening
// N" sets port, and "connection N" overwrites taken, so the last count printed wins. Any other
// line is dropped.
void JunkGateway::readOutput()
{
    output += process.readAllStandardOutput();
    int end;
    while ((end = output.indexOf('\n')) >= 0) {
        const QList<QByteArray> words = output.left(end).trimmed().split(' ');
        output.remove(0, end + 1);
        if (words.size() == 2 && words.at(0) == "listening")
            port = words.at(1).toInt();
        else if (words.size() == 2 && words.at(0) == "connection")
            taken = words.at(1).toInt();
    }
}
