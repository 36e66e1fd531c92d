// Frame-log arithmetic that splits each polling cycle into its parts.
// Each read's request-to-next-request time becomes wire, silences, meter side
// and host side, so the parts sum to the period.
#include "cyclebreakdown.h"

namespace {

// 0, 1, 2 for the reads of the regular block, power factors and frequency; -1 otherwise.
int blockOf(const MeterSim::Frame &frame)
{
    if (!frame.received || frame.bytes.size() != 8 || quint8(frame.bytes[1]) != 0x03)
        return -1;
    const int start = quint8(frame.bytes[2]) << 8 | quint8(frame.bytes[3]);
    return start == 0x0100 ? 0 : start == 0x0180 ? 1 : start == 0x01B0 ? 2 : -1;
}

bool isRegularBlockRequest(const MeterSim::Frame &frame)
{
    return blockOf(frame) == 0;
}

} // namespace

double wireUs(int bytes, long baud)
{
    return bytes * 10.0 * 1e6 / double(baud);
}

CycleBreakdown analyseCycles(const QList<MeterSim::Frame> &log, long baud, int silenceUs)
{
    CycleBreakdown b;
    int first = -1;
    int last = -1;
    for (int i = 0; i < log.size(); ++i) {
        if (!isRegularBlockRequest(log[i]))
            continue;
        if (first < 0)
            first = i;
        else
            ++b.cycles;
        last = i;
    }
    if (b.cycles == 0)
        return b;
    double meter = 0;
    double host = 0;
    double wire = 0;
    double silence = 0;
    // Each read: request at i, answer at i + 1, next request at i + 2.
    for (int i = first; i + 2 <= last; i += 2) {
        const MeterSim::Frame &request = log[i];
        const MeterSim::Frame &answer = log[i + 1];
        const MeterSim::Frame &next = log[i + 2];
        if (!request.received || answer.received || !next.received)
            return CycleBreakdown{}; // a lost answer or a stray frame: no clean split
        const double answerWire = wireUs(answer.bytes.size(), baud);
        const double requestWire = wireUs(next.bytes.size(), baud);
        const double m = double(answer.us - request.us) - silenceUs - answerWire;
        const double h = double(next.us - answer.us) - silenceUs - requestWire;
        b.meterPerRead.push_back(m);
        b.hostPerRead.push_back(h);
        if (blockOf(request) >= 0)
            b.hostAfter[blockOf(request)].push_back(h);
        meter += m;
        host += h;
        wire += answerWire + requestWire;
        silence += 2.0 * silenceUs;
    }
    b.periodUs = double(log[last].us - log[first].us) / b.cycles;
    b.meterUs = meter / b.cycles;
    b.hostUs = host / b.cycles;
    b.wireUs = wire / b.cycles;
    b.silenceUs = silence / b.cycles;
    return b;
}
