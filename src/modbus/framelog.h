// The newest frames on the line as a table model (time, direction, bytes,
// meaning), and the round trips they show per meter address. Texts are built
// only when a view asks for a visible cell, never when a frame arrives.
#pragma once

#include <QAbstractTableModel>
#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QVector>

struct LoggedFrame
{
    QDateTime time;
    bool sent = false;
    QByteArray bytes;
    // A steady clock in microseconds, finer than the wall time's
    // milliseconds for the round trips; 0 when not known.
    qint64 steadyUs = 0;
};

class FrameLog : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { TimeColumn, DirectionColumn, BytesColumn, MeaningColumn, ColumnCount };

    explicit FrameLog(int capacity = 500, QObject *parent = nullptr);

    // A frame seen on the line. Its place in its transaction is noted at
    // once; views are shown it at the next publish(), so that a busy line
    // costs them one step per refresh rather than one per frame.
    void stage(const LoggedFrame &frame);
    void publish();
    // The transaction of the request staged last has ended. Only one the
    // meter answered (with its values, a confirmation or its own exception)
    // times a round trip, to the last frame received for it, and sets the
    // address's last answer; a gateway's word that the meter stayed silent,
    // a garbled answer or a timeout do not.
    void endTransaction(bool answered);
    // No answer is timed from the request on the line: frames were not taken
    // for a while, and the next answer seen may not be its own.
    void forgetRequest();
    // Frames staged and shown at once.
    void append(bool sent, const QByteArray &bytes, const QDateTime &time);
    void append(const QVector<LoggedFrame> &batch);
    void clear();
    int capacity() const { return limit; }
    const LoggedFrame &frame(int row) const { return frames.at(row); }
    // Every row as tab-separated text, one line each.
    QString text() const;
    // The texts changed language: views fetch them again.
    void retranslate();

    // From each request to its answer, per meter address, in milliseconds.
    double medianRoundTripMs(int address) const;
    QDateTime lastAnswer(int address) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    QString cellText(const LoggedFrame &frame, int column) const;
    void noteRoundTrip(const LoggedFrame &frame);

    int limit;
    QVector<LoggedFrame> frames;
    // Seen, not yet shown.
    QVector<LoggedFrame> staged;
    // The request on the line and the last frame received since, which is
    // its answer if the transaction ends answered.
    LoggedFrame lastRequest;
    LoggedFrame lastReceived;
    QHash<int, QVector<double>> roundTrips;
    QHash<int, QDateTime> answers;
};
