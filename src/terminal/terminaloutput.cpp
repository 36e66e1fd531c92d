// The standard streams, error lines and message handler of a terminal program.
#include "terminaloutput.h"

#include <QCoreApplication>
#include <QDateTime>

#include <cstdio>

namespace {

QtMessageHandler previousHandler = nullptr;

// Frame lines of the trace go to stderr with a time stamp; the client's other
// debug lines are left out of a terminal run.
void traceHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtDebugMsg && qstrcmp(context.category, "tm8215c.frames") == 0) {
        standardError() << QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss.zzz"))
                        << ' ' << message << '\n';
        standardError().flush();
        return;
    }
    if (type == QtDebugMsg || type == QtInfoMsg)
        return;
    previousHandler(type, context, message);
}

} // namespace

QTextStream &standardOutput()
{
    static QTextStream stream(stdout);
    static const bool configured = [] {
        stream.setCodec("UTF-8");
        return true;
    }();
    Q_UNUSED(configured)
    return stream;
}

QTextStream &standardError()
{
    static QTextStream stream(stderr);
    static const bool configured = [] {
        stream.setCodec("UTF-8");
        return true;
    }();
    Q_UNUSED(configured)
    return stream;
}

void printError(const QString &message)
{
    standardOutput().flush();
    standardError() << QCoreApplication::applicationName() << ": " << message << '\n';
    standardError().flush();
}

void installMessageHandler()
{
    previousHandler = qInstallMessageHandler(traceHandler);
}
