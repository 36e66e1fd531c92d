/*
 * Answers modal dialogs from a 10 ms timer: each tick looks at the active modal widget and, the
 * first time it sees a visible one, records it in seen and answers it. The answer is the next one
 * queued by answer(), or Accept with no value when none is queued. Tests queue answers before the
 * step that opens the dialogs, then call waitForDialogs, whose event processing lets the timer
 * fire while the dialogs are open.
 */
#include "dialogdriver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QTest>

DialogDriver::DialogDriver()
{
    // Polling starts in the constructor, so it runs whenever an event loop spins, including a
    // dialog's own exec() loop.
    connect(&timer, &QTimer::timeout, this, &DialogDriver::poll);
    timer.start(10);
}

void DialogDriver::answer(Action action, const QVariant &value)
{
    answers.append({action, value});
}

bool DialogDriver::waitForDialogs(int count, int timeoutMs)
{
    // qWaitFor keeps processing events, so poll keeps running meanwhile; count is the total in
    // seen since the last clear(), not a count of new dialogs.
    return QTest::qWaitFor([&] { return seen.size() >= count; }, timeoutMs);
}

QStringList DialogDriver::texts() const
{
    QStringList list;
    for (const Seen &s : seen)
        list << s.text;
    return list;
}

namespace {

QString messageBoxKind(QMessageBox *box)
{
    switch (box->icon()) {
    case QMessageBox::Warning:
        return QStringLiteral("warning");
    case QMessageBox::Critical:
        return QStringLiteral("critical");
    case QMessageBox::Question:
        return QStringLiteral("question");
    default:
        return QStringLiteral("information");
    }
}

} // namespace

void DialogDriver::poll()
{
    QWidget *modal = QApplication::activeModalWidget();
    // The dynamic property marks a dialog already handled, so one still open on a later tick is
    // neither recorded again nor given a second queued answer.
    if (!modal || !modal->isVisible() || modal->property("dialogDriverSeen").toBool())
        return;
    modal->setProperty("dialogDriverSeen", true);
    // Answers are used in queue order, one for each dialog, whatever its kind.
    const Answer reply = answers.isEmpty() ? Answer() : answers.takeFirst();
    const bool accept = reply.action == Accept;

    if (auto *box = qobject_cast<QMessageBox *>(modal)) {
        seen.append({messageBoxKind(box), box->windowTitle(), box->text(), {}});
        QAbstractButton *button = nullptr;
        // Accept prefers Yes, then OK; Reject prefers No, then falls back to OK, so a box with
        // only OK is clicked OK even when rejected; with neither button the box is rejected.
        if (accept)
            button = box->button(QMessageBox::Yes) ? box->button(QMessageBox::Yes)
                                                   : box->button(QMessageBox::Ok);
        else
            button = box->button(QMessageBox::No) ? box->button(QMessageBox::No)
                                                  : box->button(QMessageBox::Ok);
        if (button)
            button->click();
        else
            box->reject();
        return;
    }
    if (auto *input = qobject_cast<QInputDialog *>(modal)) {
        seen.append(
            {QStringLiteral("input"), input->windowTitle(), input->labelText(), input->intValue()});
        if (!accept) {
            input->reject();
            return;
        }
        // Without a value the input dialog is accepted with its initial value.
        if (reply.value.isValid())
            input->setIntValue(reply.value.toInt());
        input->accept();
        return;
    }
    if (auto *file = qobject_cast<QFileDialog *>(modal)) {
        const QStringList selected = file->selectedFiles();
        seen.append({QStringLiteral("file"), file->windowTitle(), file->nameFilters().join(";;"),
                     selected.value(0)});
        // A file dialog is accepted only when a path was queued; a plain Accept rejects it.
        if (!accept || !reply.value.isValid()) {
            file->reject();
            return;
        }
        file->selectFile(reply.value.toString());
        // accept is called by name through the meta-object system.
        QMetaObject::invokeMethod(file, "accept");
        return;
    }
    // Other modals are recorded under their class name; a modal that is not a QDialog stays open,
    // but is marked and so never revisited.
    seen.append({modal->metaObject()->className(), modal->windowTitle(), {}, {}});
    if (auto *dialog = qobject_cast<QDialog *>(modal))
        accept ? dialog->accept() : dialog->reject();
}
