#include "metricsstore.h"

#include <QMutexLocker>

void MetricsStore::publish(const MeterState &state)
{
    QMutexLocker lock(&mutex);
    for (MeterState &known : states) {
        if (known.line == state.line && known.address == state.address) {
            known = state;
            return;
        }
    }
    states.append(state);
}

QList<MeterState> MetricsStore::snapshot() const
{
    QMutexLocker lock(&mutex);
    return states;
}

void MetricsStore::setServiceMetrics(std::function<QByteArray()> render)
{
    renderService = std::move(render);
}

QByteArray MetricsStore::serviceMetrics() const
{
    return renderService ? renderService() : QByteArray();
}
