/*
 * Keeps the newest frames on the line for a table view, and times the round trip from request to
 * answer per meter address. Each frame goes through stage(), which notes its place in its
 * transaction and queues it. publish() then moves the queue into the shown rows, dropping the
 * oldest beyond the capacity with one removal and one insertion. endTransaction() closes the
 * transaction that noteRoundTrip tracked. Cell texts are built only by cellText when asked for, so
 * retranslate() only has to tell views to fetch them again.
 */
#include "framelog.h"

#include "framedescription.h"
#include "texts/languagestate.h"

#include <algorithm>

namespace {

// Round trips kept per address for the median.
constexpr int RoundTripWindow = 200;

} // namespace

FrameLog::FrameLog(int capacity, QObject *parent) : QAbstractTableModel(parent), limit(capacity) {}

void FrameLog::append(bool sent, const QByteArray &bytes, const QDateTime &time)
{
    append(QVector<LoggedFrame>{{time, sent, bytes}});
}

void FrameLog::append(const QVector<LoggedFrame> &batch)
{
    for (const LoggedFrame &frame : batch)
        stage(frame);
    publish();
}

void FrameLog::stage(const LoggedFrame &frame)
{
    noteRoundTrip(frame);
    // Only the newest `limit` are ever shown.
    if (staged.size() >= 2 * limit)
        staged.remove(0, staged.size() - limit);
    staged.append(frame);
}

void FrameLog::publish()
{
    if (staged.isEmpty())
        return;
    // For example, with a limit of 500, 480 rows shown and 50 staged: 50 come in and 30 are
    // dropped. With 700 staged, 500 come in and all 480 shown rows are dropped.
    const int incoming = std::min(int(staged.size()), limit);
    const int dropped = std::max(0, int(frames.size()) + incoming - limit);
    if (dropped > 0) {
        beginRemoveRows(QModelIndex(), 0, dropped - 1);
        frames.remove(0, dropped);
        endRemoveRows();
    }
    beginInsertRows(QModelIndex(), frames.size(), frames.size() + incoming - 1);
    // Only the newest `incoming` of the staged frames are shown.
    frames.append(staged.mid(staged.size() - incoming));
    endInsertRows();
    staged.clear();
}

void FrameLog::noteRoundTrip(const LoggedFrame &frame)
{
    // A request starts a new transaction and discards any answer noted for the previous one.
    if (frame.sent) {
        lastRequest = frame;
        lastReceived = LoggedFrame();
    } else if (!lastRequest.bytes.isEmpty()) {
        // A later frame replaces an earlier one, so the round trip runs to the last frame
        // received.
        lastReceived = frame;
    }
}

void FrameLog::endTransaction(bool answered)
{
    // Timing needs both a request and a received frame, as well as an answered end.
    if (answered && !lastRequest.bytes.isEmpty() && !lastReceived.bytes.isEmpty()) {
        const int address = quint8(lastRequest.bytes.at(0));
        QVector<double> &trips = roundTrips[address];
        // The steady clock is used when both frames have it, otherwise wall-clock milliseconds.
        // For example, 1,250,000 µs to 1,262,500 µs gives 12.5 ms.
        trips.append(lastReceived.steadyUs > 0 && lastRequest.steadyUs > 0
                         ? (lastReceived.steadyUs - lastRequest.steadyUs) / 1000.0
                         : double(lastRequest.time.msecsTo(lastReceived.time)));
        // Only the newest RoundTripWindow trips per address are kept for the median.
        if (trips.size() > RoundTripWindow)
            trips.removeFirst();
        answers[address] = lastReceived.time;
    }
    // Every end, answered or not, clears the request so that a later answer is not timed from it.
    forgetRequest();
}

void FrameLog::forgetRequest()
{
    lastRequest = LoggedFrame();
    lastReceived = LoggedFrame();
}

void FrameLog::clear()
{
    // The round trips and last answers are those of the frames shown: they
    // go with them, and an answer after the clear is not timed from a
    // request that is gone.
    beginResetModel();
    frames.clear();
    staged.clear();
    roundTrips.clear();
    answers.clear();
    forgetRequest();
    endResetModel();
}

QString FrameLog::text() const
{
    QString text;
    for (const LoggedFrame &frame : frames) {
        QStringList cells;
        for (int column = 0; column < ColumnCount; ++column)
            cells << cellText(frame, column);
        text += cells.join(QLatin1Char('\t')) + QLatin1Char('\n');
    }
    return text;
}

void FrameLog::retranslate()
{
    emit headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
    // An empty table has no cell range to announce.
    if (!frames.isEmpty())
        emit dataChanged(index(0, 0), index(frames.size() - 1, ColumnCount - 1));
}

double FrameLog::medianRoundTripMs(int address) const
{
    // This is a copy: nth_element reorders it, and the stored trips stay as they are.
    QVector<double> trips = roundTrips.value(address);
    if (trips.isEmpty())
        return qQNaN();
    // Of an even count, the mean of the two middle values.
    const auto upper = trips.begin() + trips.size() / 2;
    // The element of rank size/2 lands at upper, with only values no larger before it.
    std::nth_element(trips.begin(), upper, trips.end());
    if (trips.size() % 2 == 1)
        return *upper;
    // The lower middle value is the largest of those before upper. For example, 4, 10, 6, 8 gives
    // 8 at upper and 6 before it, so the result is 7.
    return (*std::max_element(trips.begin(), upper) + *upper) / 2;
}

QDateTime FrameLog::lastAnswer(int address) const
{
    return answers.value(address);
}

int FrameLog::rowCount(const QModelIndex &parent) const
{
    // A flat table: no index has children.
    return parent.isValid() ? 0 : frames.size();
}

int FrameLog::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant FrameLog::data(const QModelIndex &index, int role) const
{
    // Only display text is given, and only for rows that exist.
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= frames.size())
        return {};
    return cellText(frames.at(index.row()), index.column());
}

QVariant FrameLog::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case TimeColumn:
        return translateText("时间");
    case DirectionColumn:
        return translateText("方向");
    case BytesColumn:
        return translateText("报文");
    case MeaningColumn:
        return translateText("解析");
    }
    return {};
}

QString FrameLog::cellText(const LoggedFrame &frame, int column) const
{
    switch (column) {
    case TimeColumn:
        return frame.time.toString(QStringLiteral("HH:mm:ss.zzz"));
    case DirectionColumn:
        return translateText(frame.sent ? "发送" : "接收");
    case BytesColumn:
        // The bytes are shown as upper-case hex pairs separated by spaces.
        return QString::fromLatin1(frame.bytes.toHex(' ').toUpper());
    case MeaningColumn:
        return describeFrame(frame.bytes, frame.sent);
    }
    return {};
}
