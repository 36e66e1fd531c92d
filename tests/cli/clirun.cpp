// Running tm8215c-cli as a process for the tests, and reading what it wrote.
#include "clirun.h"

#include "metersim.h"

#include <QDateTime>
#include <QRegularExpression>

namespace {

// "a\n\nb\n" gives ["a", "b"]: blank lines and a trailing newline leave no entry. A "\r" from CRLF
// output stays on its line.
QStringList nonEmptyLines(const QString &text)
{
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

QStringList CliRun::outLines() const
{
    return nonEmptyLines(out);
}

QStringList CliRun::errLines() const
{
    return nonEmptyLines(err);
}

QByteArray CliRun::describe() const
{
    // arg(out, err) fills %3 and %4 in a single pass, so a "%1" printed by the process is not
    // substituted again.
    return QStringLiteral("exited %1 with %2\n--- stdout:\n%3--- stderr:\n%4")
        .arg(exited ? QStringLiteral("normally") : QStringLiteral("NOT normally"))
        .arg(exitCode)
        .arg(out, err)
        .toUtf8();
}

QString cliPath()
{
    return QStringLiteral(TM8215C_CLI_PATH);
}

void startCli(QProcess &process, const QStringList &arguments,
              const QProcessEnvironment &environment)
{
    process.setProcessEnvironment(environment);
    process.start(cliPath(), arguments);
}

CliRun collectCli(QProcess &process, int timeoutMs)
{
    CliRun run;
    // On a timeout the process is killed and given up to five seconds to end. exited and exitCode
    // then keep the values CliRun starts with.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
    } else {
        run.exited = process.exitStatus() == QProcess::NormalExit;
        run.exitCode = process.exitCode();
    }
    // Output is read in both cases, so a killed run still shows what it wrote.
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

CliRun runCli(const QStringList &arguments, const QProcessEnvironment &environment)
{
    QProcess process;
    startCli(process, arguments, environment);
    return collectCli(process);
}

bool isIsoTimestamp(const QString &text)
{
    static const QRegularExpression pattern(
        QStringLiteral(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}(Z|[+-]\d{2}:\d{2})$)"));
    // The pattern demands milliseconds and a Z or an offset. The parse then rejects impossible
    // dates, such as month 13, that still fit the pattern.
    return pattern.match(text).hasMatch() &&
           QDateTime::fromString(text, Qt::ISODateWithMs).isValid();
}

QMap<QString, QString> jsonNumberTexts(const QString &json)
{
    // Captures "name": number pairs followed by a comma or a closing bracket. Quoted numbers are
    // not captured, nested names are flattened, and a later repeat of a name overwrites the
    // earlier one. Values stay text, so "1.50" remains "1.50".
    static const QRegularExpression member(
        QStringLiteral(R"re("(\w+)"\s*:\s*(-?\d+(?:\.\d+)?(?:[eE][-+]?\d+)?)(?=\s*[,}\]]))re"));
    QMap<QString, QString> numbers;
    auto it = member.globalMatch(json);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        numbers.insert(m.captured(1), m.captured(2));
    }
    return numbers;
}

QMap<int, int> writtenRegisters(const QList<QByteArray> &requests, int address)
{
    QMap<int, int> written;
    const auto word = [](const QByteArray &frame, int at) {
        return int(quint8(frame.at(at))) << 8 | int(quint8(frame.at(at + 1)));
    };
    for (const QByteArray &frame : requests) {
        // An RTU request has the address in byte 0 and the function in byte 1. Anything shorter
        // than 8 bytes, or for another address, is skipped.
        if (frame.size() < 8 || quint8(frame.at(0)) != address)
            continue;
        const int function = quint8(frame.at(1));
        const int start = word(frame, 2);
        if (function == 0x06) {
            written.insert(start, word(frame, 4));
        } else if (function == 0x10) {
            const int count = word(frame, 4);
            // Function 0x10 has its register count at bytes 4–5, a byte count at 6 and values from
            // 7 on. The bound stops before the final two bytes; for example, a count of 2 in a
            // 13-byte frame reads bytes 7–8 and 9–10.
            for (int i = 0; i < count && 7 + 2 * i + 1 < frame.size() - 2; ++i)
                written.insert(start + i, word(frame, 7 + 2 * i));
        }
    }
    return written;
}

std::unique_ptr<MeterSim> threeMeters(const QStringList &extra, const QStringList &commands)
{
    // The simulator answers at addresses 1, 2 and 3. Each command must succeed, otherwise nullptr
    // is returned after a warning.
    auto sim = std::make_unique<MeterSim>(QStringList{QStringLiteral("--static"),
                                                      QStringLiteral("--address"),
                                                      QStringLiteral("1,2,3")} +
                                          extra);
    if (!sim->start()) {
        qWarning("simulator: %s", qPrintable(sim->lastError()));
        return nullptr;
    }
    for (const QString &command : commands) {
        if (!sim->command(command)) {
            qWarning("simulator: %s", qPrintable(sim->lastError()));
            return nullptr;
        }
    }
    return sim;
}

QStringList withPort(const MeterSim &sim, const QStringList &arguments)
{
    return arguments + QStringList{QStringLiteral("--port"), sim.portPath()};
}

bool matches(const QString &text, const QString &pattern)
{
    // MultilineOption makes ^ and $ match at each line of the text, not only at its ends.
    return QRegularExpression(pattern, QRegularExpression::MultilineOption).match(text).hasMatch();
}
