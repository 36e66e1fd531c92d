// Headless chromium driven over its DevTools protocol on a pipe
// (--remote-debugging-pipe: commands in on fd 3, answers and events out on
// fd 4, each a JSON message ended by a NUL): one page kept open, its DOM asked
// with Runtime.evaluate, its console and errors collected as events.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>

#include <utility>

class DevToolsPipe
{
public:
    DevToolsPipe() = default;
    ~DevToolsPipe(); // kills the browser
    DevToolsPipe(const DevToolsPipe &) = delete;
    DevToolsPipe &operator=(const DevToolsPipe &) = delete;

    // Starts chromium with a fresh profile in profileDir and opens a blank
    // page with its console, log and errors reported.
    bool start(const QString &chromium, const QString &profileDir, QString &error);
    // Sends a command to the page and waits for its result; empty, with
    // error set, when it failed or did not answer in time.
    QJsonObject call(const QString &method, const QJsonObject &params, QString &error,
                     int timeoutMs = 10000);
    // Evaluates an expression in the page; its value as JSON text (the
    // expression should build a JSON string).
    QString evaluate(const QString &expression, QString &error);
    // The events that have come since the last call, in order.
    QList<QJsonObject> takeEvents() { return std::exchange(received, {}); }

private:
    QJsonObject send(const QString &method, const QJsonObject &params, const QString &session,
                     QString &error, int timeoutMs);
    bool readMessage(QJsonObject &message, int timeoutMs);

    class Child;
    Child *browser = nullptr;
    int toBrowser = -1;
    int fromBrowser = -1;
    int nextId = 1;
    QString session;
    QByteArray pending;
    QList<QJsonObject> received;
};
