#include "answerfaults.h"

Bytes applyAnswerFaults(Bytes answer, const RuntimeSettings &settings)
{
    if (answer.size() < 5)
        return answer;
    if (settings.wrongByteCount && answer[1] == 0x03) {
        answer[2] = uint8_t(answer[2] + 2);
        rtuResealCrc(answer);
    }
    if (settings.wrongByteCount && answer[1] == 0x10 && answer.size() == 8) {
        // A write confirmation has no byte count; the register count it echoes is the
        // length field a host checks instead.
        const int count = (answer[4] << 8 | answer[5]) + 2;
        answer[4] = uint8_t(count >> 8);
        answer[5] = uint8_t(count);
        rtuResealCrc(answer);
    }
    if (settings.wrongAddress) {
        answer[0] = uint8_t(answer[0] % 247 + 1);
        rtuResealCrc(answer);
    }
    if (settings.badCrc) {
        answer[answer.size() - 2] ^= 0xFF;
        answer[answer.size() - 1] ^= 0xFF;
    }
    if (settings.noise > 0) {
        // Bytes that can never be taken for the answer's address byte, so the host has to
        // skip them rather than misread them.
        Bytes noise;
        for (int i = 0; i < settings.noise; ++i) {
            uint8_t byte = (i % 2) ? 0xFF : 0x00;
            if (byte == answer[0])
                byte = uint8_t(~byte);
            noise.push_back(byte);
        }
        answer.insert(answer.begin(), noise.begin(), noise.end());
    }
    return answer;
}
