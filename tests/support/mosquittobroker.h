// Debian's mosquitto broker as a test's or benchmark's peer: started on a
// loopback port from a configuration file of its own, anonymous or with a
// password file made by mosquitto_passwd, killed and started again on the
// same port as a broker restart does, or stopped and continued.
#pragma once

#include "childprocess.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>

class MosquittoBroker
{
public:
    static constexpr const char *BrokerPath = "/usr/sbin/mosquitto";
    static constexpr const char *PasswdPath = "/usr/bin/mosquitto_passwd";

    // Empty user: anonymous clients are let in.
    explicit MosquittoBroker(const QString &user = QString(), const QString &password = QString());

    // Lines for the listener, each ending in a newline, such as certfile and
    // keyfile for TLS; before start().
    void setListenerOptions(const QString &lines) { listenerOptions = lines; }

    // Why the broker cannot be run here, or empty.
    static QString missing();

    // Writes the files (the first time) and starts the broker; true once it
    // listens.
    bool start();
    void kill(); // SIGKILL, no goodbye
    // SIGSTOP and SIGCONT: a broker that hangs with its connections open,
    // reading nothing, as one stuck on a full disk or swapped out does.
    bool pause();
    bool resume();
    int port() const { return listenPort; }
    QString url() const { return QStringLiteral("mqtt://127.0.0.1:%1").arg(listenPort); }
    QString lastError() const { return error; }

private:
    bool writeFiles();

    QTemporaryDir dir;
    QString user;
    QString password;
    QString listenerOptions;
    int listenPort = 0;
    bool filesWritten = false;
    std::unique_ptr<ChildProcess> process;
    QString error;
};
