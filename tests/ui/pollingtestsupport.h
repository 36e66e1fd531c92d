// Helpers shared by the polling and export tests: what a history row of a
// static simulated meter must hold, and driving polling through the widgets.
#pragma once

#include "staticprofile.h"
#include "windowfixture.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QStringList>
#include <QTableWidget>
#include <QTest>

#include <utility>
#include <vector>

namespace pollingtest {

// Columns 2 to 30 of the history table and of the exported sheet.
inline const std::vector<std::pair<const char *, int>> &valueColumns()
{
    static const std::vector<std::pair<const char *, int>> columns = {
        {"Phase A Current", 3},
        {"Phase B Current", 3},
        {"Phase C Current", 3},
        {"Average Current", 3},
        {"Phase A Voltage", 1},
        {"Phase B Voltage", 1},
        {"Phase C Voltage", 1},
        {"Average Phase Voltage", 1},
        {"AB Line Voltage", 1},
        {"BC Line Voltage", 1},
        {"CA Line Voltage", 1},
        {"Average Line Voltage", 1},
        {"Phase A Active Power", 1},
        {"Phase B Active Power", 1},
        {"Phase C Active Power", 1},
        {"Total Active Power", 1},
        {"Phase A Reactive Power", 1},
        {"Phase B Reactive Power", 1},
        {"Phase C Reactive Power", 1},
        {"Total Reactive Power", 1},
        {"Phase A Apparent Power", 1},
        {"Phase B Apparent Power", 1},
        {"Phase C Apparent Power", 1},
        {"Total Apparent Power", 1},
        {"Phase A Power Factor", 3},
        {"Phase B Power Factor", 3},
        {"Phase C Power Factor", 3},
        {"Total Power Factor", 3},
        {"Frequency", 2},
    };
    return columns;
}

// The value the static meter at address serves under key.
inline double staticValue(int address, const QString &key)
{
    for (const StaticQuantity &q : staticQuantities(address))
        if (key == QLatin1String(q.key))
            return q.value();
    return qQNaN();
}

// The text of value column `index` (0 = column 2) for the static meter at address.
inline QString expectedValueText(int address, int index)
{
    const auto &column = valueColumns().at(index);
    return QString::number(staticValue(address, column.first), 'f', column.second);
}

// Empty when the sample's quantities are those of the static meter at address.
inline QString sampleProblem(const MeasurementMap &sample, int address)
{
    for (size_t i = 0; i < valueColumns().size(); ++i) {
        const QString key = valueColumns()[i].first;
        const QString got =
            QString::number(sample.value(key, qQNaN()), 'f', valueColumns()[i].second);
        if (got != expectedValueText(address, int(i)))
            return QStringLiteral("%1 is %2, meter %3 serves %4")
                .arg(key, got)
                .arg(address)
                .arg(expectedValueText(address, int(i)));
    }
    return {};
}

// Empty when table row `row` shows the given time and address and the values
// of the static meter at that address, with the alignment of its column.
inline QString rowProblem(QTableWidget *table, int row, const QString &time, int address)
{
    if (table->columnCount() != 31)
        return QStringLiteral("%1 columns").arg(table->columnCount());
    QStringList expected{time, QString::number(address)};
    for (size_t i = 0; i < valueColumns().size(); ++i)
        expected << expectedValueText(address, int(i));
    for (int column = 0; column < 31; ++column) {
        const QTableWidgetItem *item = table->item(row, column);
        if (!item)
            return QStringLiteral("row %1 column %2 has no item").arg(row).arg(column);
        if (item->text() != expected[column])
            return QStringLiteral("row %1 column %2 shows \"%3\", expected \"%4\"")
                .arg(row)
                .arg(column)
                .arg(item->text(), expected[column]);
        const int alignment = column < 2 ? int(Qt::AlignHCenter | Qt::AlignVCenter)
                                         : int(Qt::AlignRight | Qt::AlignVCenter);
        if (item->textAlignment() != alignment)
            return QStringLiteral("row %1 column %2 alignment 0x%3")
                .arg(row)
                .arg(column)
                .arg(item->textAlignment(), 0, 16);
    }
    return {};
}

// Every status text the window shows, in order.
class StatusLog
{
public:
    explicit StatusLog(QStatusBar *bar)
    {
        QObject::connect(bar, &QStatusBar::messageChanged, &context, [this](const QString &text) {
            if (!text.isEmpty())
                texts << text;
        });
    }
    QStringList texts;
    int count(const QString &text) const { return texts.count(text); }
    int countStartingWith(const QString &prefix) const
    {
        int n = 0;
        for (const QString &text : texts)
            n += text.startsWith(prefix) ? 1 : 0;
        return n;
    }

private:
    QObject context;
};

// Sets the polling inputs as an operator would and presses Start.
inline void startPolling(WindowFixture &f, int start, int end, bool cyclic, double seconds = 0.1)
{
    f.ui()->spinBoxStartAddress->setValue(start);
    f.ui()->spinBoxEndAddress->setValue(end);
    f.ui()->checkBoxCycleRead->setChecked(cyclic);
    f.ui()->spinBoxInterval->setValue(seconds);
    f.ui()->startContinuousButton->click();
}

// Presses Stop during a pause, when no cycle is on the line, so that the
// history holds every cycle that was started.
inline bool stopBetweenCycles(WindowFixture &f, int timeoutMs = 20000)
{
    return QTest::qWaitFor(
        [&f] {
            if (f.client()->isBusy())
                return false;
            f.ui()->stopContinuousButton->click();
            return true;
        },
        timeoutMs);
}

// Start register of a read request frame; 0 for any other frame.
inline quint16 readStart(const QByteArray &frame)
{
    if (frame.size() != 8 || quint8(frame[1]) != 0x03)
        return 0;
    return quint16(quint8(frame[2]) << 8 | quint8(frame[3]));
}

// Meter addresses of the reads of block `start` the meters received, in order.
inline QList<int> polledAddresses(const MeterSim &sim, quint16 start = 0x0100)
{
    QList<int> addresses;
    for (const QByteArray &frame : sim.receivedFrames())
        if (readStart(frame) == start)
            addresses << quint8(frame[0]);
    return addresses;
}

// Number of answers the meters from..to sent to reads of block `start`.
inline int answeredReads(const MeterSim &sim, quint16 start, int from = 1, int to = 247)
{
    int answered = 0;
    bool pending = false;
    for (const MeterSim::Frame &frame : sim.frameLog()) {
        if (frame.received) {
            const int address = frame.bytes.isEmpty() ? 0 : quint8(frame.bytes[0]);
            pending = readStart(frame.bytes) == start && address >= from && address <= to;
        } else if (pending) {
            ++answered;
            pending = false;
        }
    }
    return answered;
}

// Empty when the measurement reads the meters received form whole chains:
// every power-factor read follows a regular read of the same meter, every
// frequency read a power-factor read of it. Reads before the first regular
// read belong to a chain begun before the log was cleared.
inline QString chainProblem(const MeterSim &sim)
{
    quint16 previousBlock = 0;
    int previousAddress = 0;
    for (const QByteArray &frame : sim.receivedFrames()) {
        const quint16 block = readStart(frame);
        if (block != 0x0100 && block != 0x0180 && block != 0x01B0)
            continue;
        const int address = quint8(frame[0]);
        const quint16 expectedBefore = block == 0x0180 ? 0x0100 : 0x0180;
        if (block != 0x0100 && previousBlock != 0 &&
            (previousBlock != expectedBefore || previousAddress != address))
            return QStringLiteral("read of 0x%1 at %2 after read of 0x%3 at %4")
                .arg(block, 4, 16, QLatin1Char('0'))
                .arg(address)
                .arg(previousBlock, 4, 16, QLatin1Char('0'))
                .arg(previousAddress);
        previousBlock = block;
        previousAddress = address;
    }
    return {};
}

// The cyclic order of a range, `count` entries long, from its start.
inline QList<int> cyclicSequence(int start, int end, int count, int first = -1)
{
    QList<int> sequence;
    int address = first < 0 ? start : first;
    for (int i = 0; i < count; ++i) {
        sequence << address;
        address = address == end ? start : address + 1;
    }
    return sequence;
}

} // namespace pollingtest
