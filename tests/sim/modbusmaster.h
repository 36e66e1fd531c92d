// A libmodbus RTU client on the simulator's port, or a libmodbus Modbus TCP client on its
// TCP side: an implementation independent of the product's own client, to judge the
// simulator's answers by.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

#include <modbus.h>

#include <memory>

class ModbusMaster
{
public:
    explicit ModbusMaster(const QString &port, int responseTimeoutMs = 2000);
    // A Modbus TCP client; the slave given to read() and write() is the unit id.
    static std::unique_ptr<ModbusMaster> overTcp(const QString &host, int port,
                                                 int responseTimeoutMs = 2000);
    ~ModbusMaster();
    ModbusMaster(const ModbusMaster &) = delete;
    ModbusMaster &operator=(const ModbusMaster &) = delete;

    bool isOpen() const { return open; }
    // Each returns 0 on success, else the errno libmodbus left (ETIMEDOUT, EMBXILADD, ...).
    int read(int slave, int start, int count, QVector<quint16> *values = nullptr);
    int write(int slave, int start, const QVector<quint16> &values);
    // Request bytes exactly as given, without waiting for an answer.
    bool sendRaw(const QByteArray &bytes);
    void setByteTimeoutMs(int ms);
    // Drops bytes that arrived but were not read, such as the rest of a mangled answer.
    void discardInput();
    // Closes and opens the port again, as a host does between sessions.
    bool reopen();

private:
    ModbusMaster(modbus_t *context, int responseTimeoutMs);

    modbus_t *ctx = nullptr;
    bool open = false;
};
