// Command-line options of the simulator, and the settings that stdin commands can change
// while it runs (they share names and argument syntax).
#pragma once

#include "electricalstate.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

// A fault tied to one register; address 0 means every meter on the line.
struct RegisterFault
{
    uint16_t reg = 0;
    uint8_t code = 0;
    int address = 0;
    bool appliesTo(int meterAddress) const { return address == 0 || address == meterAddress; }
};

struct RuntimeSettings
{
    int dropEvery = 0;
    int delayMs = 0;
    int noise = 0;
    bool badCrc = false;
    bool wrongByteCount = false;
    int splitGapMs = 0;
    bool wrongAddress = false;
    bool staleTid = false;  // Modbus TCP: a stale answer with the next transaction id first
    bool cutAnswer = false; // TCP sides: half the answer, then the connection is closed
    std::vector<RegisterFault> exceptions;
    std::vector<RegisterFault> silentRegisters;
    // Writes only: refused with the fault's code, or confirmed and not kept.
    std::vector<RegisterFault> writeExceptions;
    std::vector<RegisterFault> ignoredWrites;
    std::set<int> silentMeters;
    bool addressWritable = false;

    // Everything but the address-writable knob, which is a meter property, not a fault.
    void clearFaults();
};

struct SimOptions
{
    std::vector<int> addresses{1};
    bool staticProfile = false;
    std::string link;
    std::string frameLog;
    bool exitWithParent = false;
    long wireBaud = 0; // 0: bytes move as fast as the pseudo-terminal takes them
    // The meters understand only requests sent at this speed; 0: any speed.
    long lineBaud = 0;
    // The TCP sides, on 127.0.0.1 (port 0: one the system chooses): Modbus TCP, and RTU
    // frames over TCP. Unset: none.
    std::optional<int> tcpPort;
    std::optional<int> rtuTcpPort;
    uint16_t energyControl = 1;
    std::optional<uint16_t> reportAddress;
    std::string model = "TM8215C";
    std::string software = "V1.03";
    std::string hardware = "V2.1";
    std::string protocol = "C2.02";
    // Measurements of every meter computed from this state and pinned (--electrical).
    std::optional<ElectricalState> electrical;
    RuntimeSettings settings;
};

enum class ParseOutcome { Run, Help, Error };

ParseOutcome parseCommandLine(const std::vector<std::string> &args, SimOptions &options,
                              std::string &error);

// Applies one run-time setting given as on stdin ("delay-ms 20", "bad-crc on", ...).
bool applyRuntimeSetting(const std::string &name, const std::vector<std::string> &args,
                         RuntimeSettings &settings, std::string &error);

// Decimal, or hexadecimal with a 0x prefix.
bool parseNumber(const std::string &text, long minimum, long maximum, long &value);

std::string usageText();
