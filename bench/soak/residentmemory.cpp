#include "residentmemory.h"

#include <QFile>

#include <malloc.h>

qint64 residentMemoryKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    // A proc file reports size 0, so atEnd() is true from the start: read
    // until a line comes back empty instead.
    for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
        if (!line.startsWith("VmRSS:"))
            continue;
        const QList<QByteArray> fields = line.simplified().split(' ');
        bool ok = false;
        const qint64 kb = fields.size() >= 2 ? fields[1].toLongLong(&ok) : -1;
        return ok ? kb : -1;
    }
    return -1;
}

qint64 heapInUseKb()
{
    const struct mallinfo2 info = mallinfo2();
    return qint64((info.uordblks + info.hblkhd) / 1024);
}
