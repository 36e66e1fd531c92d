// Turns Ctrl-C and SIGTERM into a Qt signal, so that a long run can end at a
// clean point (a row complete or absent, files closed, summary printed).
#pragma once

#include <QObject>

class QTimer;

class InterruptWatch : public QObject
{
    Q_OBJECT

public:
    explicit InterruptWatch(QObject *parent = nullptr);
    ~InterruptWatch() override;
    bool isInterrupted() const;

signals:
    void interrupted();

private:
    QTimer *poll;
};
