// Answers the modal dialogs a window opens during a test and records them.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariant>

class DialogDriver : public QObject
{
    Q_OBJECT

public:
    struct Seen
    {
        QString kind; // "warning", "critical", "information", "question", "input", "file"
        QString title;
        QString text;   // message text, input label or file dialog caption
        QVariant value; // initial value of an input dialog, default file name of a file dialog
    };

    // How the next dialog is answered. Dialogs with no queued answer are
    // accepted: OK, Yes, the input dialog's initial value.
    enum Action { Accept, Reject };
    struct Answer
    {
        Action action = Accept;
        QVariant value; // an int for input dialogs, a path for file dialogs
    };

    DialogDriver();

    void answer(Action action, const QVariant &value = {});
    void answerNo() { answer(Reject); }
    void answerYes() { answer(Accept); }

    QList<Seen> seen;
    // Waits until count dialogs have been seen in all.
    bool waitForDialogs(int count, int timeoutMs = 10000);
    Seen last() const { return seen.isEmpty() ? Seen() : seen.last(); }
    QStringList texts() const;
    void clear() { seen.clear(); }

private:
    void poll();

    QTimer timer;
    QList<Answer> answers;
};
