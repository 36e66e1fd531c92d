// What the simulator tests share: a simulator with a libmodbus master on its port, and
// frames built by hand, independently of the simulator's own code.
#pragma once

#include "metersim.h"
#include "modbusmaster.h"

#include <QByteArray>
#include <QVector>

#include <memory>

inline QByteArray withCrc(QByteArray frame)
{
    quint16 crc = 0xFFFF;
    for (char c : frame) {
        crc ^= quint8(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? quint16((crc >> 1) ^ 0xA001) : quint16(crc >> 1);
    }
    frame.append(char(crc & 0xFF));
    frame.append(char(crc >> 8));
    return frame;
}

inline QByteArray readRequest(int slave, int start, int count)
{
    const char bytes[] = {char(slave), 0x03, char(start >> 8), char(start), 0, char(count)};
    return withCrc(QByteArray(bytes, sizeof bytes));
}

// The static meter 1's answer to a read of 0x0923-0x0925: ratios 40, 0, 1.
inline QByteArray ratioAnswer(int address = 1, int byteCount = 6)
{
    const char bytes[] = {char(address), 0x03, char(byteCount), 0, 40, 0, 0, 0, 1};
    return withCrc(QByteArray(bytes, sizeof bytes));
}

inline qint64 combine(const QVector<quint16> &regs, int offset, int words)
{
    quint64 value = 0;
    for (int i = 0; i < words; ++i)
        value = value << 16 | regs.at(offset + i);
    const int unused = 64 - 16 * words;
    return qint64(value << unused) >> unused; // sign-extend
}

// A simulator and a libmodbus master on its port.
struct Line
{
    explicit Line(const QStringList &args = {QStringLiteral("--static")}) : sim(args) {}
    bool open(int responseTimeoutMs = 2000)
    {
        if (!sim.start())
            return false;
        master = std::make_unique<ModbusMaster>(sim.portPath(), responseTimeoutMs);
        return master->isOpen();
    }
    MeterSim sim;
    std::unique_ptr<ModbusMaster> master;
};
