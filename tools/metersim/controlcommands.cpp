/*
 * Splits a control line into whitespace-separated words and dispatches on the first word: set,
 * silent, electrical, clear-faults and tcp-close are handled here. Any other name goes to
 * applyRuntimeSetting. Every path returns either "ok" or a line starting with "error". The changes
 * land in a meter's registers or in the bus's runtime settings, which the next request then sees.
 */
#include "controlcommands.h"

#include <sstream>
#include <vector>

namespace {

// Several values go to consecutive registers at once, between two requests,
// so that no read sees a 64-bit counter half set.
std::string setRegister(const std::vector<std::string> &args, Bus &bus)
{
    long address = 0, reg = 0;
    std::vector<uint16_t> values;
    // All values are parsed first, from the third word on, so one bad value rejects the whole
    // command before anything is written.
    for (size_t i = 2; i < args.size(); ++i) {
        long value = 0;
        if (!parseNumber(args[i], 0, 0xFFFF, value))
            return "error set takes ADDR REG VALUE [VALUE...]";
        values.push_back(uint16_t(value));
    }
    // Meter addresses are limited to 1-247; registers and values to 0-0xFFFF.
    if (values.empty() || !parseNumber(args[0], 1, 247, address) ||
        !parseNumber(args[1], 0, 0xFFFF, reg))
        return "error set takes ADDR REG VALUE [VALUE...]";
    Meter *meter = bus.meter(int(address));
    if (!meter)
        return "error no meter at address " + args[0];
    // The span is checked only at its two ends: e.g. three values at 0x0923 check 0x0923 and
    // 0x0925.
    if (!meter->registers().contains(uint32_t(reg)) ||
        !meter->registers().contains(uint32_t(reg) + uint32_t(values.size()) - 1))
        return "error register " + args[1] +
               (values.size() > 1 ? " and those after it are" : " is") + " not held by the meter";
    for (size_t i = 0; i < values.size(); ++i)
        meter->registers().setValue(uint16_t(reg + long(i)), values[i]);
    return "ok";
}

std::string setElectrical(const std::vector<std::string> &args, Bus &bus)
{
    long address = 0;
    // The address must come first; the remaining words are electrical items.
    if (args.empty() || !parseNumber(args[0], 1, 247, address))
        return "error electrical takes ADDR ITEM...";
    Meter *meter = bus.meter(int(address));
    if (!meter)
        return "error no meter at address " + args[0];
    ElectricalState state;
    std::string error;
    // The whole state is parsed afresh from these items, and a parse error leaves the meter's
    // registers untouched.
    if (!parseElectricalState({args.begin() + 1, args.end()}, state, error))
        return "error " + error;
    // Every computed quantity register is replaced in one call.
    meter->registers().setQuantities(electricalRegisters(state));
    return "ok";
}

std::string silenceMeter(const std::vector<std::string> &args, Bus &bus)
{
    long address = 0;
    // Exactly two words, and the switch must be literally "on" or "off".
    if (args.size() != 2 || !parseNumber(args[0], 1, 247, address) ||
        (args[1] != "on" && args[1] != "off"))
        return "error silent takes ADDR on|off";
    // A meter that does not exist cannot be silenced or unsilenced.
    if (!bus.meter(int(address)))
        return "error no meter at address " + args[0];
    if (args[1] == "on")
        bus.settings().silentMeters.insert(int(address));
    else
        bus.settings().silentMeters.erase(int(address));
    return "ok";
}

} // namespace

std::string runControlCommand(const std::string &line, Bus &bus, TcpSides &tcpSides)
{
    std::istringstream stream(line);
    std::string name;
    std::vector<std::string> args;
    stream >> name;
    // Every word after the command name becomes an argument; extra spaces make no empty words.
    for (std::string arg; stream >> arg;)
        args.push_back(arg);
    if (name.empty())
        return "error empty command";
    if (name == "set")
        return setRegister(args, bus);
    if (name == "silent")
        return silenceMeter(args, bus);
    if (name == "electrical")
        return setElectrical(args, bus);
    if (name == "clear-faults") {
        if (!args.empty())
            return "error clear-faults takes no argument";
        bus.settings().clearFaults();
        return "ok";
    }
    if (name == "tcp-close") {
        if (!args.empty())
            return "error tcp-close takes no argument";
        // tcp-close fails when there is no TCP side at all, and otherwise closes the connections
        // of every side.
        if (tcpSides.empty())
            return "error no TCP side is enabled (--tcp, --rtu-tcp)";
        for (const auto &side : tcpSides)
            side->closeConnections();
        return "ok";
    }
    // Any other name is treated as a runtime setting; its own error text is prefixed with "error".
    std::string error;
    if (!applyRuntimeSetting(name, args, bus.settings(), error))
        return "error " + error;
    return "ok";
}
