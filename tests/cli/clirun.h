// Runs tm8215c-cli as a separate process, as a script would, and hands back
// its exit code and what it printed; plus the small readers the CLI tests share.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <memory>

class MeterSim;

struct CliRun
{
    bool exited = false; // ended on its own, in time, without a crash
    int exitCode = -1;
    QString out;
    QString err;

    QStringList outLines() const;
    QStringList errLines() const;
    // Exit code, stdout and stderr, for a failure message.
    QByteArray describe() const;
};

QString cliPath();

// Runs the CLI to its end (a minute at most).
CliRun runCli(const QStringList &arguments,
              const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());

// Starts the CLI without waiting, for runs a test interrupts or changes the
// meter under; collectCli() waits for the end and gathers the output.
void startCli(QProcess &process, const QStringList &arguments,
              const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());
CliRun collectCli(QProcess &process, int timeoutMs = 60000);

// "2024-05-01T12:00:00.123+08:00" (or "Z"): ISO 8601 to the millisecond with
// an explicit offset.
bool isIsoTimestamp(const QString &text);

// Every `"key": number` of a JSON text, with the number exactly as written.
QMap<QString, QString> jsonNumberTexts(const QString &json);

// Register -> value of every write request (function 0x10 or 0x06) to the
// meter at `address` among the frames the simulator received.
QMap<int, int> writtenRegisters(const QList<QByteArray> &requests, int address);

// Three static meters at addresses 1, 2 and 3 with `extra` simulator options,
// then the stdin commands; null (with a warning) when the simulator will not
// start or refuses a command.
std::unique_ptr<MeterSim> threeMeters(const QStringList &extra = {},
                                      const QStringList &commands = {});
// The arguments with --port naming the simulator's port.
QStringList withPort(const MeterSim &sim, const QStringList &arguments);
// Whether the pattern matches somewhere in the text, ^ and $ at line ends.
bool matches(const QString &text, const QString &pattern);
