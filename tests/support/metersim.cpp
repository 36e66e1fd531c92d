/*
 * Drives a tm8215c-sim child process through its stdin and stdout lines and through a frame log
 * file in a private temporary directory. start() adds that log and --exit-with-parent to the
 * caller's arguments. It then reads the announcement lines in a fixed order: the port path first,
 * then one URL for each TCP side the arguments enable. After that, command() writes one line and
 * expects exactly one answer line, so the two stay in step. frameLog() rereads the file on every
 * call from logOffset on, which clearFrameLog() moves forward instead of truncating the file.
 */
#include "metersim.h"

#include <QFile>
#include <QFileInfo>
#include <QTest>

namespace {

// Whether the arguments enable a side given as --NAME PORT or --NAME=PORT.
bool asksFor(const QStringList &args, const QString &name)
{
    // Matches "--tcp" and "--tcp=5020" but not "--tcpx". When the port follows as a separate
    // argument, the bare name still matches.
    for (const QString &arg : args)
        if (arg == "--" + name || arg.startsWith("--" + name + "="))
            return true;
    return false;
}

} // namespace

MeterSim::MeterSim(const QStringList &args) : arguments(args)
{
    // The simulator's complaints belong in the test's output, next to the failure.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

MeterSim::~MeterSim()
{
    terminate();
}

QString MeterSim::executablePath()
{
    return QStringLiteral(TM8215C_SIM_PATH);
}

bool MeterSim::start(int timeoutMs)
{
    if (process.state() != QProcess::NotRunning) {
        error = QStringLiteral("already started");
        return false;
    }
    if (!dir.isValid()) {
        error = QStringLiteral("no temporary directory");
        return false;
    }
    // Removing the old log and resetting the offset makes a restarted simulator's frameLog() start
    // empty. An offset left over from the previous run would skip the head of the new file.
    QFile::remove(frameLogPath());
    logOffset = 0;
    port.clear();
    process.start(executablePath(),
                  arguments + QStringList{QStringLiteral("--frame-log"), frameLogPath(),
                                          QStringLiteral("--exit-with-parent")});
    if (!process.waitForStarted(timeoutMs)) {
        error = QStringLiteral("cannot start %1: %2").arg(executablePath(), process.errorString());
        return false;
    }
    QString line;
    // The port path must begin with '/'; whatever line arrived instead is quoted in the error.
    if (!waitForLine(line, timeoutMs) || !line.startsWith(QLatin1Char('/'))) {
        error = QStringLiteral("no port path from the simulator (got \"%1\")").arg(line);
        return false;
    }
    port = line;
    tcp.clear();
    rtuTcp.clear();
    // The simulator prints the Modbus TCP side's line before the RTU-over-TCP one.
    const struct
    {
        QString option;
        QString scheme;
        QString *url;
    } sides[] = {{QStringLiteral("tcp"), QStringLiteral("tcp://"), &tcp},
                 {QStringLiteral("rtu-tcp"), QStringLiteral("rtu+tcp://"), &rtuTcp}};
    // Entries are read in the simulator's printing order (tcp, then rtu-tcp), and sides the
    // arguments do not ask for are skipped. Swapping the entries would compare each line against
    // the wrong scheme.
    for (const auto &side : sides) {
        if (!asksFor(arguments, side.option))
            continue;
        if (!waitForLine(line, timeoutMs) || !line.startsWith(side.scheme)) {
            error =
                QStringLiteral("no %1 URL from the simulator (got \"%2\")").arg(side.scheme, line);
            return false;
        }
        *side.url = line;
    }
    return true;
}

QString MeterSim::portPath() const
{
    return port;
}

QString MeterSim::tcpUrl() const
{
    return tcp;
}

QString MeterSim::rtuTcpUrl() const
{
    return rtuTcp;
}

bool MeterSim::command(const QString &line, int timeoutMs)
{
    if (process.state() != QProcess::Running) {
        error = QStringLiteral("simulator not running");
        return false;
    }
    process.write((line + QLatin1Char('\n')).toUtf8());
    QString answer;
    if (!waitForLine(answer, timeoutMs)) {
        error = QStringLiteral("no answer to \"%1\"").arg(line);
        return false;
    }
    if (answer != QLatin1String("ok")) {
        error = QStringLiteral("\"%1\": %2").arg(line, answer);
        return false;
    }
    return true;
}

QString MeterSim::lastError() const
{
    return error;
}

// Runs the event loop until a whole line is buffered or the process stops running. A line already
// buffered when the process exits is still returned. A timeout, or an exit with nothing buffered,
// gives false and leaves line unchanged.
bool MeterSim::waitForLine(QString &line, int timeoutMs)
{
    const bool arrived = QTest::qWaitFor(
        [this] { return process.canReadLine() || process.state() != QProcess::Running; },
        timeoutMs);
    if (!arrived || !process.canReadLine())
        return false;
    line = QString::fromUtf8(process.readLine()).trimmed();
    return true;
}

QString MeterSim::frameLogPath() const
{
    return dir.filePath(QStringLiteral("frames.log"));
}

QList<MeterSim::Frame> MeterSim::frameLog() const
{
    QList<Frame> frames;
    QFile file(frameLogPath());
    // A missing file, or an offset past its end, gives an empty list rather than an error.
    if (!file.open(QIODevice::ReadOnly) || !file.seek(logOffset))
        return frames;
    const QByteArray text = file.readAll();
    // A line still being written has no newline yet; it is read next time.
    const QList<QByteArray> lines = text.left(text.lastIndexOf('\n') + 1).split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() != 3 && fields.size() != 4)
            continue;
        // The fields are time in microseconds, direction, hex bytes and an optional side. Only
        // "RX" counts as received; any other word counts as transmitted.
        frames.append({fields[0].toLongLong(), fields[1] == "RX", QByteArray::fromHex(fields[2]),
                       fields.size() == 4 ? QString::fromLatin1(fields[3]) : QString()});
    }
    return frames;
}

QList<QByteArray> MeterSim::receivedFrames() const
{
    QList<QByteArray> frames;
    for (const Frame &frame : frameLog())
        if (frame.received)
            frames.append(frame.bytes);
    return frames;
}

QList<QByteArray> MeterSim::transmittedFrames() const
{
    QList<QByteArray> frames;
    for (const Frame &frame : frameLog())
        if (!frame.received)
            frames.append(frame.bytes);
    return frames;
}

void MeterSim::clearFrameLog()
{
    // The simulator appends to the file; remembering where the cleared part ends avoids
    // racing with a line it is writing.
    QFile file(frameLogPath());
    if (!file.open(QIODevice::ReadOnly)) {
        logOffset = 0;
        return;
    }
    const QByteArray text = file.readAll();
    // The whole file is read, so the offset is the absolute position after the last complete line.
    // With no newline, lastIndexOf gives -1 and the offset becomes 0.
    logOffset = text.lastIndexOf('\n') + 1;
}

bool MeterSim::waitForReceivedFrames(int count, int timeoutMs)
{
    // Each poll rereads and parses the log from logOffset.
    return QTest::qWaitFor([this, count] { return receivedFrames().size() >= count; }, timeoutMs);
}

void MeterSim::terminate()
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    // SIGTERM comes first, and SIGKILL follows only if the process has not exited within 5 s, so
    // the whole call can wait up to 10 s.
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

void MeterSim::kill()
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.kill();
    process.waitForFinished(5000);
}

qint64 MeterSim::pid() const
{
    return process.processId();
}
