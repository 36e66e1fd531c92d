// Memory of this process: resident as the kernel counts it, and in use on the heap.
#pragma once

#include <QtGlobal>

// VmRSS from /proc/self/status in kilobytes, or -1 where it cannot be read.
qint64 residentMemoryKb();

// Bytes the C heap has handed out and not yet got back, in kilobytes. Unlike
// the resident size it does not include freed memory the heap keeps for
// reuse, so it tells a leak from fragmentation.
qint64 heapInUseKb();
