// The exporter as a test's child process: its journal (stderr) in a file the
// test reads back, and the options of an exporter whose MQTT side alone
// matters. TM8215C_EXPORTER_PATH comes from the test's target.
#pragma once

#include "childprocess.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// Starts an exporter with the arguments, its stderr to the file; null when
// it cannot be started.
inline std::unique_ptr<ChildProcess> startExporter(const QStringList &arguments,
                                                   const QString &stderrPath)
{
    auto process = std::make_unique<ChildProcess>();
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(stderrPath);
    process->start(QStringLiteral(TM8215C_EXPORTER_PATH), arguments);
    if (!process->waitForStarted(10000))
        return nullptr;
    return process;
}

inline QString exporterLog(const QString &stderrPath)
{
    QFile file(stderrPath);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// A line whose port (in the folder) does not exist, and a free port to serve on.
inline QStringList withoutMeters(const QTemporaryDir &dir)
{
    return {QStringLiteral("--line"),
            dir.filePath(QStringLiteral("absent")) + QStringLiteral(":9600:1"),
            QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(freeLoopbackPort())};
}
