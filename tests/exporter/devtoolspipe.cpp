/*
 * Drives a headless Chromium over its DevTools pipe. start makes two pipes, hands the browser its
 * ends on fds 3 and 4, creates a blank target, attaches a flattened session and enables Runtime,
 * Log and Page. Each command is a compact JSON object ending in a NUL byte, with a rising id. send
 * writes one command, then reads NUL-delimited messages until the answer with that id arrives,
 * keeping id-less events in received. readMessage keeps partial input in pending between calls,
 * and call and evaluate go through the attached session.
 */
#include "devtoolspipe.h"

#include <QElapsedTimer>
#include <QJsonDocument>

#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

// The browser's end of the two pipes goes to fds 3 and 4 between fork and
// exec; it dies with the test.
class DevToolsPipe::Child : public QProcess
{
public:
    int commandsIn = -1;
    int answersOut = -1;

protected:
    // Runs in the child between fork and exec. dup2 leaves the new fds 3 and 4 without
    // close-on-exec, so they survive exec while the close-on-exec originals at 10 and above are
    // closed.
    void setupChildProcess() override
    {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        dup2(commandsIn, 3);
        dup2(answersOut, 4);
    }
};

namespace {

// A pipe whose ends sit above the fds the browser is given, so that putting
// one end on 3 or 4 never overwrites the other.
bool highPipe(int ends[2])
{
    int raw[2];
    if (pipe(raw) != 0)
        return false;
    for (int i = 0; i < 2; ++i) {
        // F_DUPFD_CLOEXEC returns the lowest free fd of at least 10, with close-on-exec set.
        ends[i] = fcntl(raw[i], F_DUPFD_CLOEXEC, 10);
        close(raw[i]);
    }
    return ends[0] >= 0 && ends[1] >= 0;
}

} // namespace

// The browser is killed before the pipe ends are closed, and the object is deleted only after it
// has finished.
DevToolsPipe::~DevToolsPipe()
{
    if (browser) {
        browser->kill();
        browser->waitForFinished(10000);
        delete browser;
    }
    if (toBrowser >= 0)
        close(toBrowser);
    if (fromBrowser >= 0)
        close(fromBrowser);
}

bool DevToolsPipe::start(const QString &chromium, const QString &profileDir, QString &error)
{
    int commands[2];
    int answers[2];
    if (!highPipe(commands) || !highPipe(answers)) {
        error = QStringLiteral("no pipe");
        return false;
    }
    browser = new Child;
    browser->commandsIn = commands[0];
    browser->answersOut = answers[1];
    // Standard output is discarded, and standard error goes to a log file beside the profile
    // directory.
    browser->setStandardOutputFile(QProcess::nullDevice());
    QStringList arguments{QStringLiteral("--headless"),
                          QStringLiteral("--disable-gpu"),
                          QStringLiteral("--no-first-run"),
                          QStringLiteral("--remote-debugging-pipe"),
                          QStringLiteral("--user-data-dir=") + profileDir,
                          QStringLiteral("about:blank")};
    // Chromium refuses to run as root inside its sandbox.
    if (geteuid() == 0)
        arguments.prepend(QStringLiteral("--no-sandbox"));
    browser->setStandardErrorFile(profileDir + QStringLiteral(".log"));
    browser->start(chromium, arguments);
    const bool started = browser->waitForStarted(10000);
    // The parent closes the browser's ends only after the start attempt, because the child takes
    // them over at fork. Afterwards only the browser holds them, so its exit makes read return 0.
    close(commands[0]);
    close(answers[1]);
    toBrowser = commands[1];
    fromBrowser = answers[0];
    if (!started) {
        error = browser->errorString();
        return false;
    }
    // Target commands go to the browser itself with no session. The first answer gets 30 s because
    // the browser may still be starting.
    const QJsonObject created = send(QStringLiteral("Target.createTarget"),
                                     {{"url", "about:blank"}}, QString(), error, 30000);
    if (created.isEmpty())
        return false;
    const QJsonObject attached =
        send(QStringLiteral("Target.attachToTarget"),
             {{"targetId", created.value("targetId").toString()}, {"flatten", true}}, QString(),
             error, 10000);
    // An empty sessionId means the attach failed, and send has already set error.
    session = attached.value("sessionId").toString();
    if (session.isEmpty())
        return false;
    // An empty result can be a success, so only a non-empty error stops the start.
    for (const char *domain : {"Runtime.enable", "Log.enable", "Page.enable"})
        if (call(QLatin1String(domain), {}, error).isEmpty() && !error.isEmpty())
            return false;
    return true;
}

QJsonObject DevToolsPipe::call(const QString &method, const QJsonObject &params, QString &error,
                               int timeoutMs)
{
    return send(method, params, session, error, timeoutMs);
}

QString DevToolsPipe::evaluate(const QString &expression, QString &error)
{
    // returnByValue asks for the value itself. A thrown exception arrives as exceptionDetails and
    // becomes the error, and a result that is not a string yields an empty string.
    const QJsonObject result = call(QStringLiteral("Runtime.evaluate"),
                                    {{"expression", expression}, {"returnByValue", true}}, error);
    if (result.contains("exceptionDetails")) {
        error = QString::fromUtf8(QJsonDocument(result.value("exceptionDetails").toObject())
                                      .toJson(QJsonDocument::Compact));
        return QString();
    }
    return result.value("result").toObject().value("value").toString();
}

QJsonObject DevToolsPipe::send(const QString &method, const QJsonObject &params,
                               const QString &sessionId, QString &error, int timeoutMs)
{
    // Cleared first so that an empty error after return always means success.
    error.clear();
    const int id = nextId++;
    QJsonObject command{{"id", id}, {"method", method}, {"params", params}};
    if (!sessionId.isEmpty())
        command.insert("sessionId", sessionId);
    // The NUL byte is what separates messages on the pipe in both directions.
    const QByteArray bytes = QJsonDocument(command).toJson(QJsonDocument::Compact) + '\0';
    if (write(toBrowser, bytes.constData(), size_t(bytes.size())) != bytes.size()) {
        error = QStringLiteral("%1: cannot write to the browser").arg(method);
        return {};
    }
    QElapsedTimer clock;
    clock.start();
    QJsonObject message;
    // The time left shrinks across messages, so timeoutMs bounds the whole wait. A complete
    // message already in pending is still returned once no time is left.
    while (readMessage(message, int(qMax<qint64>(0, timeoutMs - clock.elapsed())))) {
        if (!message.contains("id")) {
            received << message;
            continue;
        }
        // Answers to other ids are dropped.
        if (message.value("id").toInt() != id)
            continue;
        if (message.contains("error")) {
            error = method + QStringLiteral(": ") +
                    message.value("error").toObject().value("message").toString();
            return {};
        }
        // An empty result is a success too: say so by an empty error.
        return message.value("result").toObject();
    }
    error = QStringLiteral("%1: no answer").arg(method);
    return {};
}

bool DevToolsPipe::readMessage(QJsonObject &message, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    int end;
    // Reads until pending holds a NUL, that is, one whole message.
    while ((end = pending.indexOf('\0')) < 0) {
        pollfd ready{fromBrowser, POLLIN, 0};
        const int left = int(qMax<qint64>(0, timeoutMs - clock.elapsed()));
        if (poll(&ready, 1, left) <= 0)
            return false;
        char chunk[65536];
        const ssize_t got = read(fromBrowser, chunk, sizeof chunk);
        // A result of 0 means the browser closed its end.
        if (got <= 0)
            return false;
        pending.append(chunk, int(got));
    }
    // Text that is not a JSON object yields an empty object, which send then stores as an event.
    message = QJsonDocument::fromJson(pending.left(end)).object();
    pending.remove(0, end + 1);
    return true;
}
