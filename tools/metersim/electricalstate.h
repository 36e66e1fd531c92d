// A meter's electrical surroundings as phasors, with named wiring faults, and the register
// values of the regular, power-factor and frequency blocks a meter wired that way shows: a
// physically consistent state for the wiring check, instead of registers set one by one.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct ElectricalState
{
    double voltage[3] = {230, 230, 230}; // V, phase to neutral, as the site has them
    double current[3] = {5, 5, 5};       // A
    double angle[3] = {30, 30, 30};      // degrees each current lags its voltage
    double frequency = 50;
    // The phases in the sequence A-C-B: each voltage leads the one before it by 120 degrees
    // instead of lagging it. The magnitudes the meter reads are the same either way.
    bool reverseSequence = false;
    // Faults, as the meter's terminals see them: phase k's voltage input gets the phase
    // reversed or nothing; current input k gets the current of phase ctOf[k], reversed or
    // nothing.
    bool reversedVoltage[3] = {};
    bool missingVoltage[3] = {};
    int ctOf[3] = {0, 1, 2};
    bool reversedCt[3] = {};
    bool openCt[3] = {};
};

// Parses "u=230,231,229 i=5 phi=30 f=50 seq=acb fault=reversed-ct:B ..." given as separate items; a
// single value stands for all three phases, unnamed items keep the defaults above.
bool parseElectricalState(const std::vector<std::string> &items, ElectricalState &state,
                          std::string &error);

// Registers of the 32-bit quantities (high word at the register) with their raw values,
// rounded to each register's resolution.
std::vector<std::pair<uint16_t, int32_t>> electricalRegisters(const ElectricalState &state);
