/*
 * Takes each request heard on the line to every meter it addresses and turns each meter's reply
 * into a scheduled answer. handleRequest checks the RTU CRC and handleMbapRequest the MBAP
 * protocol id. Both then call answerOf for each meter, which consults the runtime fault settings
 * (silence, exceptions, ignored writes, the drop counter) before letting the meter execute. send
 * then applies the cut-answer fault and hands the bytes to the origin's scheduler with the
 * configured delay and split gap. All these steps read the same `current` settings, which control
 * commands change through settings().
 */
#include "bus.h"

#include "answerfaults.h"
#include "mbapframe.h"

#include <algorithm>

// One meter per configured address, kept in option order; handleRequest and meter() walk them in
// that order.
Bus::Bus(const SimOptions &options, FrameLog &frameLog) : current(options.settings), log(frameLog)
{
    for (int address : options.addresses)
        meters.push_back(std::make_unique<Meter>(address, options));
}

bool Bus::isValid(std::string &error) const
{
    // Stops at the first meter that reports a problem, leaving that meter's message in error.
    for (const auto &m : meters)
        if (!m->isValid(error))
            return false;
    return true;
}

Meter *Bus::meter(int address)
{
    // Linear search; the first meter with a matching address wins, and null means no meter has it.
    for (const auto &m : meters)
        if (m->address() == address)
            return m.get();
    return nullptr;
}

void Bus::handleRequest(const Bytes &frame, std::chrono::steady_clock::time_point heard,
                        std::chrono::steady_clock::time_point answerFrom, const Origin &origin)
{
    // Logged before the CRC check, so a corrupt frame still appears in the log.
    log.received(frame, heard, origin.side);
    // A meter ignores a frame it cannot trust; the host finds out by its timeout.
    if (!rtuCrcValid(frame))
        return;
    const int target = frame[0];
    for (const auto &m : meters) {
        // Address 0 reaches every meter; otherwise only meters with a matching address produce an
        // answer, and only a non-empty answer is sent.
        if (target != 0 && target != m->address())
            continue;
        const Bytes answer = answerOf(*m, Framing::Rtu, frame);
        if (!answer.empty())
            send(applyAnswerFaults(answer, current), answerFrom, origin);
    }
}

void Bus::handleMbapRequest(const Bytes &request, std::chrono::steady_clock::time_point answerFrom,
                            const Origin &origin)
{
    // TCP requests are logged with answerFrom as their time.
    log.received(request, answerFrom, origin.side);
    // Another protocol id is not Modbus.
    if (request.size() <= mbapHeaderLength || mbapProtocol(request) != 0)
        return;
    const int unit = aduUnit(Framing::Tcp, request);
    for (const auto &m : meters) {
        if (unit != 0 && unit != m->address())
            continue;
        const Bytes answer = answerOf(*m, Framing::Tcp, request);
        if (answer.empty())
            continue;
        // The stale copy is scheduled first, whole and without faults, at the same due time, so it
        // goes out just ahead of the real answer.
        if (current.staleTid)
            origin.answers.schedule(staleMbapCopy(answer), dueFrom(answerFrom),
                                    std::chrono::milliseconds(0));
        send(applyMbapAnswerFaults(answer, current), answerFrom, origin);
    }
}

Bytes Bus::answerOf(Meter &meter, Framing framing, const Bytes &request)
{
    const Bytes pdu = aduPdu(framing, request);
    const auto range = pduRequestRange(pdu);
    const bool isWrite = !pdu.empty() && (pdu[0] == 0x06 || pdu[0] == 0x10);
    // Silence is checked before exceptions, so a silenced meter never answers, not even with an
    // exception.
    if (silenced(meter, range))
        return {};
    const RegisterFault *fault = exceptionFor(meter, range, isWrite);
    // A write the meter drops: confirmed, and the registers put back.
    std::vector<std::pair<uint16_t, uint16_t>> kept;
    // For an ignored write, the values of the held registers in the range are saved before
    // executing and restored afterwards. The host gets a normal confirmation while the registers
    // keep their old values; e.g. writing two registers at 0x0100 saves and restores 0x0100 and
    // 0x0101.
    if (!fault && writeIgnored(meter, range, isWrite))
        for (uint32_t reg = range->start; reg < uint32_t(range->start) + range->count; ++reg)
            if (meter.registers().contains(reg))
                kept.emplace_back(uint16_t(reg), meter.registers().value(uint16_t(reg)));
    const Bytes answer = fault ? meter.exceptionAnswer(framing, request, fault->code)
                               : meter.execute(framing, request, current.addressWritable);
    for (const auto &[reg, value] : kept)
        meter.registers().setValue(reg, value);
    if (answer.empty())
        return {};
    // Every non-empty answer counts, exceptions included; with dropEvery 3, the 3rd, 6th, 9th...
    // answers are dropped.
    ++answers;
    if (current.dropEvery > 0 && answers % unsigned(current.dropEvery) == 0)
        return {};
    return answer;
}

std::chrono::steady_clock::time_point
Bus::dueFrom(std::chrono::steady_clock::time_point answerFrom) const
{
    // E.g. delayMs 20 makes the answer due 20 ms after answerFrom.
    return answerFrom + std::chrono::milliseconds(current.delayMs);
}

void Bus::send(Bytes answer, std::chrono::steady_clock::time_point answerFrom, const Origin &origin)
{
    auto then = AnswerScheduler::Then::Continue;
    // Only a connection can be cut. Half the answer is kept, at least one byte (a 9-byte answer
    // keeps 4), and HangUp makes the scheduler close the sink and drop the answers after it.
    if (current.cutAnswer && origin.connection) {
        // A gateway or cable that drops the connection mid-answer.
        answer.resize(std::max<size_t>(1, answer.size() / 2));
        then = AnswerScheduler::Then::HangUp;
    }
    origin.answers.schedule(answer, dueFrom(answerFrom),
                            std::chrono::milliseconds(current.splitGapMs), then);
}

bool Bus::silenced(const Meter &meter, const std::optional<RegisterRange> &range) const
{
    // A silent meter ignores every request; a silent register only matters when the request's
    // range is known and covers it.
    if (current.silentMeters.count(meter.address()))
        return true;
    if (!range)
        return false;
    for (const RegisterFault &f : current.silentRegisters)
        if (f.appliesTo(meter.address()) && range->includes(f.reg))
            return true;
    return false;
}

const RegisterFault *
Bus::exceptionFor(const Meter &meter, const std::optional<RegisterRange> &range, bool isWrite) const
{
    if (!range)
        return nullptr;
    // Plain exceptions apply to any request; write exceptions are only searched for writes. The
    // first matching fault is returned.
    for (const auto *list : {&current.exceptions, &current.writeExceptions}) {
        if (list == &current.writeExceptions && !isWrite)
            break;
        for (const RegisterFault &f : *list)
            if (f.appliesTo(meter.address()) && range->includes(f.reg))
                return &f;
    }
    return nullptr;
}

bool Bus::writeIgnored(const Meter &meter, const std::optional<RegisterRange> &range,
                       bool isWrite) const
{
    // Reads and requests without a known range are never ignored writes.
    if (!range || !isWrite)
        return false;
    for (const RegisterFault &f : current.ignoredWrites)
        if (f.appliesTo(meter.address()) && range->includes(f.reg))
            return true;
    return false;
}
