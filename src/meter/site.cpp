// Looking meters up in a site.
#include "site.h"

int Site::meterCount() const
{
    int count = 0;
    for (const SiteLine &line : lines)
        count += line.meters.size();
    return count;
}

// Returns the first meter with that address on any line whose port string matches exactly; no path
// is resolved here.
const SiteMeter *Site::meter(const QString &port, int address) const
{
    for (const SiteLine &line : lines) {
        if (line.port != port)
            continue;
        for (const SiteMeter &meter : line.meters)
            if (meter.address == address)
                return &meter;
    }
    return nullptr;
}
