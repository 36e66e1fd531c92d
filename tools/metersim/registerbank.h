// The holding registers of one simulated meter: a libmodbus mapping kept filled with the
// static or live profile, plus what writes to the control registers set in motion.
#pragma once

#include "registermap.h"
#include "rtuframe.h"
#include "simoptions.h"

#include <chrono>
#include <modbus.h>
#include <set>
#include <utility>
#include <vector>

class RegisterBank
{
public:
    RegisterBank(int address, const SimOptions &options);
    ~RegisterBank();
    RegisterBank(const RegisterBank &) = delete;
    RegisterBank &operator=(const RegisterBank &) = delete;

    modbus_mapping_t *mapping() const { return map; }
    bool contains(uint32_t reg) const;
    uint16_t value(uint16_t reg) const;
    // An operator's override: a live measurement set this way keeps its value from then on.
    void setValue(uint16_t reg, uint16_t value);
    // Signed 32-bit quantities (high word at the register), pinned as setValue pins them.
    void setQuantities(const std::vector<std::pair<uint16_t, int32_t>> &quantities);
    // Brings live measurements and running counters up to the present.
    void refresh();
    // Called after a write was executed, with the registers it changed.
    void applyWrite(const RegisterRange &range);

private:
    enum Energy { InActive, InReactive, RevActive, RevReactive, Apparent, EnergyBases };

    uint16_t &at(uint16_t reg) { return map->tab_registers[reg - firstMappedRegister]; }
    void applyEnergyControl(uint16_t command);
    void writeEnergies();
    void write64(uint16_t reg, int64_t value);
    void writeText(uint16_t reg, int registers, const std::string &text);

    modbus_mapping_t *map = nullptr;
    int address;
    bool live;
    bool counting = true;
    std::chrono::steady_clock::time_point started;
    std::chrono::steady_clock::time_point lastRefresh;
    double energy[EnergyBases] = {}; // live counters in 0.0001 kWh
    std::set<uint16_t> pinned;
};
