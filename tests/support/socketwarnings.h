// Counts Qt's warnings that a socket was used after it had given up its
// device ("... was called on an uninitialized socket device"): a connection
// believed to stand that no longer does. Passes every message on.
#pragma once

#include <QString>
#include <QtGlobal>

class DeadSocketWarnings
{
public:
    DeadSocketWarnings() : previous(qInstallMessageHandler(&DeadSocketWarnings::handle))
    {
        seen = 0;
        chained = previous;
    }
    ~DeadSocketWarnings() { qInstallMessageHandler(previous); }
    DeadSocketWarnings(const DeadSocketWarnings &) = delete;
    DeadSocketWarnings &operator=(const DeadSocketWarnings &) = delete;

    int count() const { return seen; }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        if (text.contains(QLatin1String("uninitialized socket device")))
            ++seen;
        if (chained)
            chained(type, context, text);
    }

    QtMessageHandler previous;
    static inline int seen = 0;
    static inline QtMessageHandler chained = nullptr;
};
