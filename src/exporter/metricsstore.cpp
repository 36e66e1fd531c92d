/*
 * Keeps each meter's latest state beside its JSON object, at the same index in two lists guarded
 * by one mutex. publish() replaces or appends an entry, and the readers copy what they need under
 * the lock, then do their work outside it.
 */
#include "metricsstore.h"

#include "metersjson.h"

#include <QMutexLocker>

void MetricsStore::publish(const MeterState &state)
{
    const QByteArray json = renderMeterJson(state);
    QMutexLocker lock(&mutex);
    for (int i = 0; i < states.size(); ++i) {
        // A meter is the pair of line and address. The first publish of a pair appends to both
        // lists; later ones overwrite in place, so the indexes stay matched.
        if (states.at(i).line == state.line && states.at(i).address == state.address) {
            states[i] = state;
            jsonObjects[i] = json;
            return;
        }
    }
    states.append(state);
    jsonObjects.append(json);
}

QByteArray MetricsStore::metersJson() const
{
    QList<QByteArray> objects;
    {
        QMutexLocker lock(&mutex);
        objects = jsonObjects; // shared, not copied: the join runs without the lock
    }
    return joinMetersJson(objects);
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
    // Empty when no renderer was set.
    return renderService ? renderService() : QByteArray();
}
