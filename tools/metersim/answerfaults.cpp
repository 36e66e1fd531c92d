#include "answerfaults.h"

#include "mbapframe.h"
#include "modbusadu.h"

namespace {

// Bytes that can never be taken for the answer's first byte, so the host has to skip them
// rather than misread them.
Bytes noiseBytes(int count, uint8_t first)
{
    Bytes noise;
    for (int i = 0; i < count; ++i) {
        uint8_t byte = (i % 2) ? 0xFF : 0x00;
        if (byte == first)
            byte = uint8_t(~byte);
        noise.push_back(byte);
    }
    return noise;
}

// The byte count of a read answer, or the register count a write confirmation echoes (it
// has no byte count; that is the length field a host checks instead), made 2 too high. at:
// where the PDU starts.
void raiseCount(Bytes &answer, size_t at)
{
    if (answer[at] == 0x03) {
        answer[at + 1] = uint8_t(answer[at + 1] + 2);
    } else if (answer[at] == 0x10 && answer.size() >= at + 5) {
        const int count = (answer[at + 3] << 8 | answer[at + 4]) + 2;
        answer[at + 3] = uint8_t(count >> 8);
        answer[at + 4] = uint8_t(count);
    }
}

uint8_t otherAddress(uint8_t address)
{
    return uint8_t(address % 247 + 1);
}

} // namespace

Bytes applyAnswerFaults(Bytes answer, const RuntimeSettings &settings)
{
    if (answer.size() < 5)
        return answer;
    if (settings.wrongByteCount &&
        (answer[1] == 0x03 || (answer[1] == 0x10 && answer.size() == 8))) {
        raiseCount(answer, 1);
        rtuResealCrc(answer);
    }
    if (settings.wrongAddress) {
        answer[0] = otherAddress(answer[0]);
        rtuResealCrc(answer);
    }
    if (settings.badCrc) {
        answer[answer.size() - 2] ^= 0xFF;
        answer[answer.size() - 1] ^= 0xFF;
    }
    if (settings.noise > 0) {
        const Bytes noise = noiseBytes(settings.noise, answer[0]);
        answer.insert(answer.begin(), noise.begin(), noise.end());
    }
    return answer;
}

Bytes applyMbapAnswerFaults(Bytes answer, const RuntimeSettings &settings)
{
    if (answer.size() < mbapHeaderLength + 2)
        return answer;
    if (settings.wrongByteCount)
        raiseCount(answer, mbapHeaderLength);
    if (settings.wrongAddress)
        answer[mbapHeaderLength - 1] = otherAddress(answer[mbapHeaderLength - 1]);
    if (settings.noise > 0) {
        const Bytes noise = noiseBytes(settings.noise, answer[0]);
        answer.insert(answer.begin(), noise.begin(), noise.end());
    }
    return answer;
}

Bytes staleMbapCopy(Bytes answer)
{
    if (answer.size() < mbapHeaderLength + 2)
        return answer;
    setMbapTransaction(answer, uint16_t(mbapTransaction(answer) + 1));
    if (answer[mbapHeaderLength] == 0x03)
        for (size_t i = mbapHeaderLength + 2; i < answer.size(); ++i)
            answer[i] ^= 0xFF;
    return answer;
}
