/*
 * Runs mosquitto as a ChildProcess configured from files in a private temporary directory.
 * writeFiles() picks a loopback port and writes the configuration, plus a password file made by
 * mosquitto_passwd when a user is given. filesWritten limits this to the first start(), so kill()
 * followed by start() brings the broker back on the same port with the same settings, as a restart
 * does. start() returns true only once a TCP connect to that port succeeds. pause() and resume()
 * signal the running process directly.
 */
#include "mosquittobroker.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QTcpSocket>
#include <QThread>

#include <signal.h>
#include <unistd.h>

MosquittoBroker::MosquittoBroker(const QString &userName, const QString &userPassword)
    : user(userName), password(userPassword)
{
}

QString MosquittoBroker::missing()
{
    // Both programs are checked, and the first one that is not executable is named.
    for (const char *path : {BrokerPath, PasswdPath})
        if (!QFileInfo(QLatin1String(path)).isExecutable())
            return QStringLiteral("%1 is not installed (scripts/deps.sh installs mosquitto)")
                .arg(QLatin1String(path));
    return QString();
}

bool MosquittoBroker::writeFiles()
{
    // The port is chosen only here. Because writeFiles() runs only on the first start(), later
    // starts reuse it.
    listenPort = freeLoopbackPort();
    if (!dir.isValid() || listenPort == 0) {
        error = QStringLiteral("no temporary directory or free port");
        return false;
    }
    // listenerOptions goes in right after the listener line exactly as given. A last line without
    // a newline would run into "persistence false".
    QString config = QStringLiteral("listener %1 127.0.0.1\n%2persistence false\n"
                                    "log_dest file %3\n")
                         .arg(listenPort)
                         .arg(listenerOptions, dir.filePath(QStringLiteral("broker.log")));
    // Run by root it would turn into the user mosquitto, who cannot read
    // the test's private directory.
    if (::geteuid() == 0)
        config += QStringLiteral("user root\n");
    if (user.isEmpty()) {
        config += QStringLiteral("allow_anonymous true\n");
    } else {
        const QString passwords = dir.filePath(QStringLiteral("passwords"));
        QProcess passwd;
        passwd.start(QLatin1String(PasswdPath),
                     {QStringLiteral("-b"), QStringLiteral("-c"), passwords, user, password});
        // A timeout or a nonzero exit fails, and mosquitto_passwd's stderr becomes part of the
        // error.
        if (!passwd.waitForFinished(10000) || passwd.exitCode() != 0) {
            error = QStringLiteral("mosquitto_passwd failed: ") +
                    QString::fromLocal8Bit(passwd.readAllStandardError());
            return false;
        }
        config += QStringLiteral("allow_anonymous false\npassword_file %1\n").arg(passwords);
    }
    QFile file(dir.filePath(QStringLiteral("mosquitto.conf")));
    if (!file.open(QIODevice::WriteOnly) || file.write(config.toUtf8()) != config.toUtf8().size()) {
        error = QStringLiteral("cannot write the broker's configuration");
        return false;
    }
    filesWritten = true;
    return true;
}

bool MosquittoBroker::start()
{
    if (!filesWritten && !writeFiles())
        return false;
    // Assigning a new process destroys any previous ChildProcess, whose destructor kills it and
    // waits.
    process = std::make_unique<ChildProcess>();
    // What it says beside its log (being run by root) is no test's business.
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->setStandardOutputFile(dir.filePath(QStringLiteral("broker.out")), QIODevice::Append);
    process->setStandardErrorFile(dir.filePath(QStringLiteral("broker.out")), QIODevice::Append);
    process->start(QLatin1String(BrokerPath),
                   {QStringLiteral("-c"), dir.filePath(QStringLiteral("mosquitto.conf"))});
    if (!process->waitForStarted(10000)) {
        error = process->errorString();
        return false;
    }
    // Listening is the sign that it is ready.
    const QDeadlineTimer deadline(10000);
    // Tries to connect roughly every 50 ms, allowing each attempt up to 500 ms, for at most 10 s.
    // It gives up early if the broker exits, and the error then quotes the broker's own log.
    while (!deadline.hasExpired() && process->state() == QProcess::Running) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, quint16(listenPort));
        if (probe.waitForConnected(500))
            return true;
        QThread::msleep(50);
    }
    QFile log(dir.filePath(QStringLiteral("broker.log")));
    log.open(QIODevice::ReadOnly);
    error = QStringLiteral("the broker does not listen on %1: %2")
                .arg(listenPort)
                .arg(QString::fromLocal8Bit(log.readAll()));
    return false;
}

void MosquittoBroker::kill()
{
    // Resetting destroys the ChildProcess, whose destructor sends SIGKILL and waits up to 10 s.
    // With no process this does nothing.
    process.reset();
}

bool MosquittoBroker::pause()
{
    // False when the broker was never started, after kill(), or when the signal cannot be sent.
    return process && process->state() == QProcess::Running &&
           ::kill(pid_t(process->processId()), SIGSTOP) == 0;
}

bool MosquittoBroker::resume()
{
    return process && process->state() == QProcess::Running &&
           ::kill(pid_t(process->processId()), SIGCONT) == 0;
}
