/*
 * Holds one meter's holding registers in a libmodbus mapping. The static profile and the texts
 * fill them first; when the profile is live, the drifting readings and the energy counters
 * overwrite them. Registers set through setValue(), all electrical quantities included, are
 * pinned: refresh() and write64() leave them alone, so a test's values survive. Energy counters
 * are doubles in 0.0001 kWh units, advanced by refresh() while counting and stored as 64-bit
 * values in four registers each. The energy control register stops, starts or clears them.
 */
#include "registerbank.h"

#include "liveprofile.h"
#include "staticprofile.h"

#include <cmath>

RegisterBank::RegisterBank(int meterAddress, const SimOptions &options)
    : address(meterAddress), live(!options.staticProfile),
      started(std::chrono::steady_clock::now()), lastRefresh(started)
{
    // Only holding registers are mapped, and they start at firstMappedRegister, so register reg
    // sits at tab_registers[reg - firstMappedRegister].
    map = modbus_mapping_new_start_address(0, 0, 0, 0, firstMappedRegister,
                                           mappedRegisterEnd - firstMappedRegister, 0, 0);
    for (uint16_t reg = firstMappedRegister; reg < mappedRegisterEnd; ++reg)
        at(reg) = staticRegisterValue(address, reg);
    writeText(modelRegister, 16, options.model);
    writeText(softwareRegister, 3, options.software);
    writeText(hardwareRegister, 3, options.hardware);
    writeText(protocolRegister, 3, options.protocol);
    if (options.reportAddress)
        at(addressRegister) = *options.reportAddress;
    if (live) {
        const double k = address - 1;
        energy[InActive] = 15203456 + 1000000 * k; // 1520.3456 kWh and up
        energy[InReactive] = 2105000 + 100000 * k;
        energy[RevActive] = 12;
        energy[RevReactive] = 0;
        energy[Apparent] = 16420000 + 1080000 * k;
        writeEnergies();
        // Almost no time has passed since started, so this refresh fills in the live quantities
        // while adding practically no energy.
        refresh();
    }
    at(energyControlRegister) = options.energyControl;
    // The configured command runs after the start values are set: 2 clears them, and 0 leaves them
    // frozen.
    applyEnergyControl(options.energyControl);
    if (options.electrical)
        setQuantities(electricalRegisters(*options.electrical));
}

RegisterBank::~RegisterBank()
{
    modbus_mapping_free(map);
}

bool RegisterBank::contains(uint32_t reg) const
{
    return reg >= firstMappedRegister && reg < mappedRegisterEnd;
}

uint16_t RegisterBank::value(uint16_t reg) const
{
    // There is no range check here: reg must be one that contains() accepts.
    return map->tab_registers[reg - firstMappedRegister];
}

void RegisterBank::setValue(uint16_t reg, uint16_t value)
{
    at(reg) = value;
    pinned.insert(reg);
}

void RegisterBank::setQuantities(const std::vector<std::pair<uint16_t, int32_t>> &quantities)
{
    for (const auto &[reg, raw] : quantities) {
        // High word first: a raw value of 2300 gives 0 then 2300, and -1 gives 0xFFFF in both
        // registers.
        setValue(reg, uint16_t(uint32_t(raw) >> 16));
        setValue(uint16_t(reg + 1), uint16_t(uint32_t(raw) & 0xFFFF));
    }
}

void RegisterBank::refresh()
{
    if (!live)
        return;
    const auto now = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(now - started).count();
    const double elapsed = std::chrono::duration<double>(now - lastRefresh).count();
    lastRefresh = now;
    const LiveReading reading = liveReading(address, seconds);
    // Energy grows by the power at this refresh times the time since the previous one: 3000 W over
    // 10 s adds 30000 / 360, about 83.3 units, or 0.0083 kWh.
    if (counting) {
        // W x s -> 0.0001 kWh: 1 Wh is 10 units, so divide by 360.
        energy[InActive] += reading.activePowerW * elapsed / 360.0;
        energy[InReactive] += reading.reactivePowerVar * elapsed / 360.0;
        energy[Apparent] += reading.apparentPowerVA * elapsed / 360.0;
    }
    for (const auto &[reg, raw] : reading.quantities) {
        // Pinning applies to each word separately, so a test can pin one half of a 32-bit
        // quantity.
        if (!pinned.count(reg))
            at(reg) = uint16_t(uint32_t(raw) >> 16);
        if (!pinned.count(reg + 1))
            at(reg + 1) = uint16_t(uint32_t(raw) & 0xFFFF);
    }
    writeEnergies();
}

void RegisterBank::applyWrite(const RegisterRange &range)
{
    if (range.includes(energyControlRegister))
        applyEnergyControl(value(energyControlRegister));
}

void RegisterBank::applyEnergyControl(uint16_t command)
{
    switch (command) {
    case 0:
        // Refreshing first counts the energy up to now under the old counting state before that
        // state changes.
        refresh(); // what has been counted so far stays
        counting = false;
        break;
    case 1:
        refresh();
        counting = true;
        break;
    case 2:
        refresh();
        for (double &counter : energy)
            counter = 0;
        // Clearing also unpins the energy registers, so values a test set there are zeroed and the
        // counters show in them again.
        for (uint16_t reg = energyBlock; reg < energyBlock + 4 * energyCount; ++reg) {
            at(reg) = 0;
            pinned.erase(reg);
        }
        writeEnergies();
        break;
    default:
        break; // not a command this meter knows: the value is stored and nothing happens
    }
}

void RegisterBank::writeEnergies()
{
    if (!live)
        return;
    // Counters are floored, so 15203456.9 shows as 15203456 units.
    const auto units = [this](Energy e) { return int64_t(std::floor(energy[e])); };
    // The last five values are combinations of the floored counters: import plus export, apparent
    // energy, and import minus export.
    const int64_t values[energyCount] = {
        units(InActive),
        units(InReactive),
        units(RevActive),
        units(RevReactive),
        units(InActive) + units(RevActive),
        units(InReactive) + units(RevReactive),
        units(Apparent),
        units(InActive) - units(RevActive),
        units(InReactive) - units(RevReactive),
    };
    for (int i = 0; i < energyCount; ++i)
        write64(uint16_t(energyBlock + 4 * i), values[i]);
}

void RegisterBank::write64(uint16_t reg, int64_t value)
{
    for (int word = 0; word < 4; ++word) {
        const uint16_t r = uint16_t(reg + word);
        if (!pinned.count(r))
            at(r) = uint16_t(uint64_t(value) >> (16 * (3 - word)));
    }
}

void RegisterBank::writeText(uint16_t reg, int registers, const std::string &text)
{
    for (int i = 0; i < registers; ++i)
        at(uint16_t(reg + i)) = staticTextRegister(text.c_str(), i);
}
