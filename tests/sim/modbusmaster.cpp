/*
 * Wraps a libmodbus context as a test-side Modbus master, over RTU serial or TCP. Both public ways
 * of building one pass a fresh context to the private constructor, which sets the response and
 * byte timeouts and connects once. The open flag records whether that connect succeeded, and the
 * destructor and reopen use it to decide whether to close. read and write set the slave address
 * before each call. sendRaw skips Modbus framing and writes straight to the context's descriptor.
 */
#include "modbusmaster.h"

#include <cerrno>
#include <unistd.h>

// RTU is fixed at 9600 baud, no parity, 8 data bits and 1 stop bit.
ModbusMaster::ModbusMaster(const QString &port, int responseTimeoutMs)
    : ModbusMaster(modbus_new_rtu(port.toLocal8Bit().constData(), 9600, 'N', 8, 1),
                   responseTimeoutMs)
{
}

std::unique_ptr<ModbusMaster> ModbusMaster::overTcp(const QString &host, int port,
                                                    int responseTimeoutMs)
{
    return std::unique_ptr<ModbusMaster>(
        new ModbusMaster(modbus_new_tcp(host.toLatin1().constData(), port), responseTimeoutMs));
}

ModbusMaster::ModbusMaster(modbus_t *context, int responseTimeoutMs) : ctx(context)
{
    if (!ctx)
        return;
    // Milliseconds are split into seconds and microseconds, e.g. 1500 gives 1 s and 500000 µs.
    modbus_set_response_timeout(ctx, uint32_t(responseTimeoutMs / 1000),
                                uint32_t(responseTimeoutMs % 1000) * 1000);
    // Answers are written in one piece, so a short pause inside one means it was split.
    setByteTimeoutMs(200);
    open = modbus_connect(ctx) == 0;
}

ModbusMaster::~ModbusMaster()
{
    if (!ctx)
        return;
    if (open)
        modbus_close(ctx);
    modbus_free(ctx);
}

int ModbusMaster::read(int slave, int start, int count, QVector<quint16> *values)
{
    QVector<quint16> buffer(count);
    modbus_set_slave(ctx, slave);
    // libmodbus returns the number of registers read, so any other count, -1 included, is a
    // failure; it gives errno, or -1 when errno is zero.
    if (modbus_read_registers(ctx, start, count, buffer.data()) != count)
        return errno ? errno : -1;
    // values may be null when the caller only needs to know whether the read succeeded.
    if (values)
        *values = buffer;
    return 0;
}

int ModbusMaster::write(int slave, int start, const QVector<quint16> &values)
{
    modbus_set_slave(ctx, slave);
    if (modbus_write_registers(ctx, start, values.size(), values.constData()) != values.size())
        return errno ? errno : -1;
    return 0;
}

bool ModbusMaster::sendRaw(const QByteArray &bytes)
{
    // A partial write counts as failure because the result must equal the full byte count.
    return ::write(modbus_get_socket(ctx), bytes.constData(), size_t(bytes.size())) == bytes.size();
}

void ModbusMaster::setByteTimeoutMs(int ms)
{
    modbus_set_byte_timeout(ctx, uint32_t(ms / 1000), uint32_t(ms % 1000) * 1000);
}

void ModbusMaster::discardInput()
{
    modbus_flush(ctx);
}

bool ModbusMaster::reopen()
{
    // Closes only when the last connect succeeded, then records the new connect's result for the
    // destructor.
    if (open)
        modbus_close(ctx);
    open = modbus_connect(ctx) == 0;
    return open;
}
