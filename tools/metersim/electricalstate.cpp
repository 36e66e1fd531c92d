// The electrical state's item syntax and the phasor arithmetic of the meter's registers.
#include "electricalstate.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <sstream>

namespace {

constexpr double pi = 3.14159265358979323846;

// Rejects empty text and leading whitespace (which strtod would skip), trailing characters ("230V"
// stops at 'V'), range errors, infinities, NaN and values outside minimum-maximum.
bool parseValue(const std::string &text, double minimum, double maximum, double &value)
{
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])))
        return false;
    errno = 0;
    char *end = nullptr;
    const double parsed = std::strtod(text.c_str(), &end);
    if (errno != 0 || *end != '\0' || !std::isfinite(parsed) || parsed < minimum ||
        parsed > maximum)
        return false;
    value = parsed;
    return true;
}

// "230" for all three phases, or "230,231,229".
bool parsePhases(const std::string &text, double minimum, double maximum, double (&values)[3])
{
    std::vector<double> parsed;
    std::stringstream stream(text);
    std::string item;
    // "230,,229" yields an empty item, which parseValue rejects.
    while (std::getline(stream, item, ',')) {
        double value = 0;
        if (!parseValue(item, minimum, maximum, value))
            return false;
        parsed.push_back(value);
    }
    // getline yields no empty final item, so without this check "230," would pass as a single
    // value.
    if (!text.empty() && text.back() == ',')
        return false;
    // Two values, or four or more, are refused.
    if (parsed.size() != 1 && parsed.size() != 3)
        return false;
    // A single value is copied to all three phases.
    for (int k = 0; k < 3; ++k)
        values[k] = parsed[parsed.size() == 1 ? 0 : size_t(k)];
    return true;
}

// "B", "AC": distinct phase letters, upper or lower case.
bool parsePhaseLetters(const std::string &text, std::vector<int> &phases)
{
    phases.clear();
    for (char c : text) {
        // OR-ing with 0x20 folds upper case to lower case, so 'A' and 'a' give 0 and 'C' gives 2.
        // Only these six letters map into 0-2.
        const int k = (c | 0x20) - 'a';
        if (k < 0 || k > 2)
            return false;
        for (int seen : phases)
            if (seen == k)
                return false;
        phases.push_back(k);
    }
    return !phases.empty();
}

bool applyFault(const std::string &text, ElectricalState &state, std::string &error)
{
    const size_t colon = text.find(':');
    const std::string name = text.substr(0, colon);
    std::vector<int> phases;
    if (colon == std::string::npos || !parsePhaseLetters(text.substr(colon + 1), phases)) {
        error = "fault takes NAME:PHASES, e.g. reversed-ct:B or swapped-ct:AB: " + text;
        return false;
    }
    if (name == "swapped-ct") {
        if (phases.size() != 2) {
            error = "swapped-ct takes two phases, e.g. swapped-ct:AB";
            return false;
        }
        // Swapping makes each of the two phases read the other's current input.
        std::swap(state.ctOf[phases[0]], state.ctOf[phases[1]]);
        return true;
    }
    // flags points at the chosen per-phase array. Several fault items add up in the same parsed
    // state.
    bool *flags = name == "reversed-voltage"  ? state.reversedVoltage
                  : name == "missing-voltage" ? state.missingVoltage
                  : name == "reversed-ct"     ? state.reversedCt
                  : name == "open-ct"         ? state.openCt
                                              : nullptr;
    if (!flags) {
        error = "unknown fault " + name +
                " (reversed-voltage, missing-voltage, reversed-ct, open-ct, swapped-ct)";
        return false;
    }
    for (int k : phases)
        flags[k] = true;
    return true;
}

int32_t raw(double value, int divisor)
{
    // Scales and rounds to the nearest step; e.g. 230.04 V with divisor 10 gives 2300.
    return int32_t(std::lround(value * divisor));
}

} // namespace

bool parseElectricalState(const std::vector<std::string> &items, ElectricalState &state,
                          std::string &error)
{
    // Items go into a fresh state, and `state` is only replaced once every item and the power
    // check have passed.
    ElectricalState parsed;
    for (const std::string &item : items) {
        const size_t equals = item.find('=');
        const std::string name = item.substr(0, equals);
        const std::string value = equals == std::string::npos ? "" : item.substr(equals + 1);
        // An item without '=' fails, whatever its name.
        bool ok = equals != std::string::npos;
        if (name == "u")
            ok = ok && parsePhases(value, 0, 100000, parsed.voltage);
        else if (name == "i")
            ok = ok && parsePhases(value, 0, 100000, parsed.current);
        else if (name == "phi")
            ok = ok && parsePhases(value, -180, 180, parsed.angle);
        else if (name == "f")
            ok = ok && parseValue(value, 0, 600, parsed.frequency);
        else if (name == "seq") {
            ok = ok && (value == "abc" || value == "acb");
            // On a bad seq value, ok fails before this assignment matters.
            parsed.reverseSequence = value == "acb";
        } else if (name == "fault") {
            if (!ok || !applyFault(value, parsed, error)) {
                // Without '=' the generic message is used; otherwise applyFault has already set
                // its own.
                if (!ok)
                    error = "fault takes NAME:PHASES";
                return false;
            }
            continue;
        } else {
            error = "unknown electrical item " + item + " (u=, i=, phi=, f=, seq=, fault=)";
            return false;
        }
        if (!ok) {
            error = name == "f"     ? "f takes a frequency 0-600 Hz"
                    : name == "phi" ? "phi takes one or three angles -180 to 180 degrees"
                    : name == "seq" ? "seq takes abc or acb"
                                    : name + " takes one or three values 0-100000";
            return false;
        }
    }
    // The total apparent power must fit its register (0.1 VA steps, signed 32-bit).
    double apparent = 0;
    for (int k = 0; k < 3; ++k)
        apparent += parsed.voltage[k] * parsed.current[k];
    // E.g. 230 V and 1000 A on all three phases give 690000 VA, raw 6900000, well below INT32_MAX.
    // The per-phase values are smaller, so they fit as well.
    if (apparent * 10 > INT32_MAX) {
        error = "voltage times current too large for the power registers";
        return false;
    }
    state = parsed;
    return true;
}

std::vector<std::pair<uint16_t, int32_t>> electricalRegisters(const ElectricalState &s)
{
    using C = std::complex<double>;
    const double degree = pi / 180;
    // Phase k's voltage sits 120 k degrees behind A's (A-B-C) or ahead of it (A-C-B).
    const double step = s.reverseSequence ? 120 : -120;
    C v[3];
    C i[3];
    for (int k = 0; k < 3; ++k) {
        // A missing voltage zeroes the phasor, and a reversed one flips it by 180 degrees.
        const double sign = s.missingVoltage[k] ? 0 : s.reversedVoltage[k] ? -1 : 1;
        v[k] = sign * std::polar(s.voltage[k], step * k * degree);
    }
    for (int k = 0; k < 3; ++k) {
        const int from = s.ctOf[k];
        const double sign = s.openCt[k] ? 0 : s.reversedCt[k] ? -1 : 1;
        // Phase k's current comes from the input given by ctOf, and it lags that input's voltage
        // by that input's angle. E.g. with phi=30, phase A's current sits at -30 degrees.
        i[k] = sign * std::polar(s.current[from], (step * from - s.angle[from]) * degree);
    }

    std::vector<std::pair<uint16_t, int32_t>> q;
    double sumI = 0, sumU = 0, sumLine = 0, sumP = 0, sumQ = 0, sumS = 0;
    for (int k = 0; k < 3; ++k) {
        // What the meter computes per phase: S = U I* from its own inputs.
        const C power = v[k] * std::conj(i[k]);
        // Apparent power uses magnitudes only, so reversing a CT changes P and Q but not S: 230 V
        // and 5 A give 1150 VA.
        const double apparent = std::abs(v[k]) * std::abs(i[k]);
        // The line voltages are taken A-B, B-C and C-A; a balanced 230 V gives about 398.4 V, raw
        // 3984.
        const double line = std::abs(v[k] - v[(k + 1) % 3]);
        // Each quantity takes two registers per phase, so phase k's register sits at base + 2k.
        const uint16_t offset = uint16_t(2 * k);
        q.push_back({uint16_t(0x0100 + offset), raw(std::abs(i[k]), 1000)});
        q.push_back({uint16_t(0x0126 + offset), raw(line, 10)});
        q.push_back({uint16_t(0x012E + offset), raw(std::abs(v[k]), 10)});
        q.push_back({uint16_t(0x0150 + offset), raw(power.real(), 10)});
        q.push_back({uint16_t(0x0158 + offset), raw(power.imag(), 10)});
        q.push_back({uint16_t(0x0160 + offset), raw(apparent, 10)});
        q.push_back(
            {uint16_t(0x0180 + offset), raw(apparent > 0 ? power.real() / apparent : 1.0, 1000)});
        sumI += std::abs(i[k]);
        sumU += std::abs(v[k]);
        sumLine += line;
        sumP += power.real();
        sumQ += power.imag();
        sumS += apparent;
    }
    // Current, phase voltage and line voltage are averaged over three phases; P, Q and S are
    // summed.
    q.push_back({0x0108, raw(sumI / 3, 1000)});
    q.push_back({0x012C, raw(sumLine / 3, 10)});
    q.push_back({0x0136, raw(sumU / 3, 10)});
    q.push_back({0x0156, raw(sumP, 10)});
    q.push_back({0x015E, raw(sumQ, 10)});
    q.push_back({0x0166, raw(sumS, 10)});
    q.push_back({0x0186, raw(sumS > 0 ? sumP / sumS : 1.0, 1000)});
    // Frequency goes in hundredths of a hertz: 50 Hz gives 5000.
    q.push_back({0x01B0, raw(s.frequency, 100)});
    return q;
}
