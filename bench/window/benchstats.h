// Small statistics over measured samples, and the machine's load, for the benchmarks.
#pragma once

#include <QFile>

#include <algorithm>
#include <cstdio>
#include <vector>

inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

inline double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(p / 100.0 * (values.size() - 1) + 0.5));
    return values[index];
}

// Least-squares slope of values against their index.
inline double slope(const std::vector<double> &values)
{
    const size_t n = values.size();
    if (n < 2)
        return 0;
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (size_t i = 0; i < n; ++i) {
        sx += double(i);
        sy += values[i];
        sxx += double(i) * double(i);
        sxy += double(i) * values[i];
    }
    return (n * sxy - sx * sy) / (n * sxx - sx * sx);
}

// The machine is shared: the load beside the figures says how far to trust them.
inline void printLoad(const char *when)
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (file.open(QIODevice::ReadOnly))
        std::printf("load average %s: %s", when, file.readLine().constData());
}
