#include "bus.h"

#include "answerfaults.h"

Bus::Bus(const SimOptions &options, FrameLog &frameLog) : current(options.settings), log(frameLog)
{
    for (int address : options.addresses)
        meters.push_back(std::make_unique<Meter>(address, options));
}

bool Bus::isValid(std::string &error) const
{
    for (const auto &m : meters)
        if (!m->isValid(error))
            return false;
    return true;
}

Meter *Bus::meter(int address)
{
    for (const auto &m : meters)
        if (m->address() == address)
            return m.get();
    return nullptr;
}

void Bus::handleRequest(const Bytes &frame, std::chrono::steady_clock::time_point answerFrom,
                        const Origin &origin)
{
    log.received(frame, origin.side);
    // A meter ignores a frame it cannot trust; the host finds out by its timeout.
    if (!rtuCrcValid(frame))
        return;
    const int target = frame[0];
    const auto range = pduRequestRange(aduPdu(Framing::Rtu, frame));
    for (const auto &m : meters) {
        if (target != 0 && target != m->address())
            continue;
        if (silenced(*m, range))
            continue;
        const RegisterFault *fault = exceptionFor(*m, range);
        const Bytes answer = fault ? m->exceptionAnswer(Framing::Rtu, frame, fault->code)
                                   : m->execute(Framing::Rtu, frame, current.addressWritable);
        if (answer.empty())
            continue;
        ++answers;
        if (current.dropEvery > 0 && answers % unsigned(current.dropEvery) == 0)
            continue;
        origin.answers.schedule(applyAnswerFaults(answer, current),
                           answerFrom + std::chrono::milliseconds(current.delayMs),
                           std::chrono::milliseconds(current.splitGapMs));
    }
}

bool Bus::silenced(const Meter &meter, const std::optional<RegisterRange> &range) const
{
    if (current.silentMeters.count(meter.address()))
        return true;
    if (!range)
        return false;
    for (const RegisterFault &f : current.silentRegisters)
        if (f.appliesTo(meter.address()) && range->includes(f.reg))
            return true;
    return false;
}

const RegisterFault *Bus::exceptionFor(const Meter &meter,
                                       const std::optional<RegisterRange> &range) const
{
    if (!range)
        return nullptr;
    for (const RegisterFault &f : current.exceptions)
        if (f.appliesTo(meter.address()) && range->includes(f.reg))
            return &f;
    return nullptr;
}
