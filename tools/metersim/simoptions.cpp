/*
 * Turns the simulator's command line into SimOptions and applies stdin commands through the same
 * code. parseCommandLine reads each --name or --name=value in order, so a later option overwrites
 * an earlier one and fault lists grow. Switches default to on. Other options take an inline value
 * or the next argument and go to applyStartupOption. Names that option does not handle fall
 * through to applyRuntimeSetting, which stdin commands call directly, so both paths share one set
 * of rules and ranges.
 */
#include "simoptions.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>

namespace {

// On/off settings: on the command line they never take the next argument as a value, and
// takesValue excludes them.
bool isSwitch(const std::string &name)
{
    return name == "bad-crc" || name == "wrong-byte-count" || name == "wrong-address" ||
           name == "stale-tid" || name == "cut-answer" || name == "address-writable";
}

// Settings that stdin commands may change while the simulator runs; this includes every switch.
bool isRuntimeSetting(const std::string &name)
{
    return isSwitch(name) || name == "drop-every" || name == "delay-ms" || name == "noise" ||
           name == "split-gap-ms" || name == "exception" || name == "silent-register" ||
           name == "write-exception" || name == "ignore-write";
}

// Only lowercase "on" and "off" are accepted; on failure value is left as it was.
bool parseSwitch(const std::string &text, bool &value)
{
    if (text == "on") {
        value = true;
        return true;
    }
    if (text == "off") {
        value = false;
        return true;
    }
    return false;
}

// REG:CODE[@ADDR] for exceptions, REG[@ADDR] for silent registers.
bool parseRegisterFault(const std::string &text, bool withCode, RegisterFault &fault)
{
    // The fault starts from its defaults, so an omitted @ADDR keeps RegisterFault's default
    // address. Suffixes are cut from the right, @ADDR first, then :CODE: "0x0600:2@3" gives
    // address 3, code 2, register 0x0600. Without withCode a colon stays in rest, and the final
    // parseNumber rejects it.
    std::string rest = text;
    long value = 0;
    fault = RegisterFault{};
    const size_t at = rest.find('@');
    if (at != std::string::npos) {
        if (!parseNumber(rest.substr(at + 1), 1, 247, value))
            return false;
        fault.address = int(value);
        rest.erase(at);
    }
    if (withCode) {
        const size_t colon = rest.find(':');
        if (colon == std::string::npos || !parseNumber(rest.substr(colon + 1), 1, 255, value))
            return false;
        fault.code = uint8_t(value);
        rest.erase(colon);
    }
    if (!parseNumber(rest, 0, 0xFFFF, value))
        return false;
    fault.reg = uint16_t(value);
    return true;
}

// Comma-separated meter addresses, each 1-247, with no repeats. "1,,2" fails on its empty item,
// and an empty text fails because the list ends up empty. A trailing comma, as in "1,", yields no
// extra item for getline.
bool parseAddressList(const std::string &text, std::vector<int> &addresses)
{
    addresses.clear();
    std::stringstream stream(text);
    std::string item;
    while (std::getline(stream, item, ',')) {
        long value = 0;
        if (!parseNumber(item, 1, 247, value))
            return false;
        for (int existing : addresses)
            if (existing == value)
                return false;
        addresses.push_back(int(value));
    }
    return !addresses.empty();
}

// Switches come out first because isRuntimeSetting counts them too. "help", "static" and
// "exit-with-parent" never get here, because parseCommandLine handles them before this call.
bool takesValue(const std::string &name)
{
    if (isSwitch(name))
        return false;
    return isRuntimeSetting(name) || name == "address" || name == "link" || name == "frame-log" ||
           name == "wire-baud" || name == "line-baud" || name == "energy-control" ||
           name == "report-address" || name == "model" || name == "software" ||
           name == "hardware" || name == "protocol" || name == "electrical" || name == "tcp" ||
           name == "rtu-tcp";
}

// The limit counts bytes of the string, not characters; an empty text is allowed.
bool setText(const std::string &value, size_t maximum, std::string &target, std::string &error)
{
    if (value.size() > maximum) {
        error = "text longer than " + std::to_string(maximum) + " bytes: " + value;
        return false;
    }
    target = value;
    return true;
}

// Handles options valid only at startup and passes any other name on to applyRuntimeSetting.
// Because takesValue filtered the names first, only runtime settings reach that fall-through.
bool applyStartupOption(const std::string &name, const std::string &value, SimOptions &options,
                        std::string &error)
{
    long number = 0;
    if (name == "address") {
        if (parseAddressList(value, options.addresses))
            return true;
        error = "addresses must be distinct numbers 1-247, comma separated: " + value;
        return false;
    }
    if (name == "link") {
        options.link = value;
        return true;
    }
    if (name == "frame-log") {
        options.frameLog = value;
        return true;
    }
    if (name == "line-baud") {
        if (!parseNumber(value, 1200, 921600, options.lineBaud)) {
            error = "line-baud needs a speed 1200-921600: " + value;
            return false;
        }
        return true;
    }
    if (name == "wire-baud") {
        if (!parseNumber(value, 1200, 921600, options.wireBaud)) {
            error = "wire-baud needs a speed 1200-921600: " + value;
            return false;
        }
        return true;
    }
    // Both ports share one parser and range; 0 passes through as it is.
    if (name == "tcp" || name == "rtu-tcp") {
        if (!parseNumber(value, 0, 65535, number)) {
            error = name + " needs a port 0-65535 (0: any free one): " + value;
            return false;
        }
        (name == "tcp" ? options.tcpPort : options.rtuTcpPort) = int(number);
        return true;
    }
    if (name == "energy-control" || name == "report-address") {
        if (!parseNumber(value, 0, 0xFFFF, number)) {
            error = name + " needs a number 0-65535: " + value;
            return false;
        }
        if (name == "energy-control")
            options.energyControl = uint16_t(number);
        else
            options.reportAddress = uint16_t(number);
        return true;
    }
    // Whitespace separates the items. options.electrical is assigned only after
    // parseElectricalState succeeds, so a bad value leaves any earlier setting in place.
    if (name == "electrical") {
        std::istringstream stream(value);
        std::vector<std::string> items;
        for (std::string item; stream >> item;)
            items.push_back(item);
        ElectricalState state;
        if (!parseElectricalState(items, state, error))
            return false;
        options.electrical = state;
        return true;
    }
    // The model text may be up to 32 bytes; software, hardware and protocol texts up to 6 each.
    if (name == "model")
        return setText(value, 32, options.model, error);
    if (name == "software")
        return setText(value, 6, options.software, error);
    if (name == "hardware")
        return setText(value, 6, options.hardware, error);
    if (name == "protocol")
        return setText(value, 6, options.protocol, error);
    // Runtime settings given at startup become the initial settings, with the value wrapped as the
    // single argument.
    return applyRuntimeSetting(name, {value}, options.settings, error);
}

} // namespace

// Every runtime setting returns to the default of a freshly built RuntimeSettings, except
// addressWritable, which is saved before the reset and restored after it.
void RuntimeSettings::clearFaults()
{
    const bool writable = addressWritable;
    *this = RuntimeSettings{};
    addressWritable = writable;
}

// Decimal, or hex after "0x" or "0X". Signs and a leading space are refused before strtol, which
// would otherwise accept them: "-1" fails even when minimum is negative, and so does "0x-1". "0x"
// alone is not long enough to count as hex, so it is read as decimal and fails at the 'x'. errno
// catches an out-of-range value, and *end rejects trailing text such as "12a". value is written
// only on success: "0x10" gives 16.
bool parseNumber(const std::string &text, long minimum, long maximum, long &value)
{
    if (text.empty())
        return false;
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    if (digits.empty() || digits[0] == '-' || digits[0] == '+' || digits[0] == ' ')
        return false;
    errno = 0;
    char *end = nullptr;
    const long parsed = std::strtol(digits.c_str(), &end, hex ? 16 : 10);
    if (errno != 0 || *end != '\0' || parsed < minimum || parsed > maximum)
        return false;
    value = parsed;
    return true;
}

// Shared by startup options and stdin commands; every runtime setting takes exactly one argument.
bool applyRuntimeSetting(const std::string &name, const std::vector<std::string> &args,
                         RuntimeSettings &settings, std::string &error)
{
    if (!isRuntimeSetting(name)) {
        error = "unknown setting: " + name;
        return false;
    }
    if (args.size() != 1) {
        error = name + " takes one argument";
        return false;
    }
    const std::string &arg = args.front();
    if (isSwitch(name)) {
        bool on = false;
        if (!parseSwitch(arg, on)) {
            error = name + " takes on or off";
            return false;
        }
        // isSwitch has already been checked, so the final else can only be address-writable.
        if (name == "bad-crc")
            settings.badCrc = on;
        else if (name == "wrong-byte-count")
            settings.wrongByteCount = on;
        else if (name == "wrong-address")
            settings.wrongAddress = on;
        else if (name == "stale-tid")
            settings.staleTid = on;
        else if (name == "cut-answer")
            settings.cutAnswer = on;
        else
            settings.addressWritable = on;
        return true;
    }
    if (name == "exception" || name == "silent-register" || name == "write-exception" ||
        name == "ignore-write") {
        // "clear" empties only the named list. Other arguments are appended without checking for
        // duplicates, which is how repeated options accumulate.
        auto &list = name == "exception"         ? settings.exceptions
                     : name == "silent-register" ? settings.silentRegisters
                     : name == "write-exception" ? settings.writeExceptions
                                                 : settings.ignoredWrites;
        if (arg == "clear") {
            list.clear();
            return true;
        }
        // Only the exception variants carry a code; silent-register and ignore-write take a
        // register alone.
        const bool withCode = name == "exception" || name == "write-exception";
        RegisterFault fault;
        if (!parseRegisterFault(arg, withCode, fault)) {
            error = name +
                    (withCode ? " takes REG:CODE[@ADDR] or clear" : " takes REG[@ADDR] or clear");
            return false;
        }
        list.push_back(fault);
        return true;
    }
    // The four remaining numeric settings: noise is capped at 256 and the others at 600000. "noise
    // 300" gets the error "noise needs a number 0-256".
    long value = 0;
    const long maximum = name == "noise" ? 256 : 600000;
    if (!parseNumber(arg, 0, maximum, value)) {
        error = name + " needs a number 0-" + std::to_string(maximum);
        return false;
    }
    // The last else can only be split-gap-ms, since every other name was handled above.
    if (name == "drop-every")
        settings.dropEvery = int(value);
    else if (name == "delay-ms")
        settings.delayMs = int(value);
    else if (name == "noise")
        settings.noise = int(value);
    else
        settings.splitGapMs = int(value);
    return true;
}

// Options are applied one by one into options, so on Error every option before the failing one has
// already been applied. A bare argument without "--" is an error.
ParseOutcome parseCommandLine(const std::vector<std::string> &args, SimOptions &options,
                              std::string &error)
{
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        if (arg.rfind("--", 0) != 0) {
            error = "unexpected argument: " + arg;
            return ParseOutcome::Error;
        }
        // Everything after the first '=' is the value, so "--model=a=b" sets the model to "a=b".
        std::string name = arg.substr(2);
        std::optional<std::string> value;
        const size_t equals = name.find('=');
        if (equals != std::string::npos) {
            value = name.substr(equals + 1);
            name.erase(equals);
        }
        // Help returns at once, before any later option is checked, and any value given with it is
        // ignored.
        if (name == "help")
            return ParseOutcome::Help;
        // These two flags are set whatever value follows '='.
        if (name == "static" || name == "exit-with-parent") {
            (name == "static" ? options.staticProfile : options.exitWithParent) = true;
            continue;
        }
        // A bare switch means on, and "--bad-crc=off" turns it off. A value in the next argument
        // is never taken, so "--bad-crc off" fails with "unexpected argument: off".
        if (isSwitch(name)) {
            if (!applyRuntimeSetting(name, {value.value_or("on")}, options.settings, error))
                return ParseOutcome::Error;
            continue;
        }
        if (!takesValue(name)) {
            error = "unknown option: " + arg;
            return ParseOutcome::Error;
        }
        // The next argument is taken as the value even when it starts with "--": "--model
        // --static" sets the model text to "--static".
        if (!value) {
            if (i + 1 >= args.size()) {
                error = "option --" + name + " needs a value";
                return ParseOutcome::Error;
            }
            value = args[++i];
        }
        // The error text has already been written by the callee.
        if (!applyStartupOption(name, *value, options, error))
            return ParseOutcome::Error;
    }
    return ParseOutcome::Run;
}

// The help text printed for --help. Its names and ranges are the ones the parsers above check:
// addresses 1-247, baud 1200-921600, texts up to 32 or 6 bytes.
std::string usageText()
{
    return R"(Usage: tm8215c-sim [options]

Simulates one or more TM8215C power meters as Modbus RTU slaves on a pseudo-terminal
(any baud rate works: a pseudo-terminal has no speed, unless --wire-baud or --line-baud
gives it one).
The first line on stdout is the path of the port to open; a line with the URL of each TCP
side enabled follows (--tcp first, then --rtu-tcp). The simulator keeps serving until
SIGINT or SIGTERM.

Meters and values:
  --address LIST          meter addresses on the line, e.g. 1,3,7 (default 1; 1-247);
                          other addresses stay silent
  --static                serve the fixed profile instead of live, slowly varying values
  --energy-control N      initial value of 0x0934 (default 1: counting; 0 stopped)
  --report-address N      value 0x092A reports instead of the meter's own address
  --address-writable      accept writes of 0x092A (default: exception 02); after a write
                          the meter answers at the new address
  --model TEXT            identification texts (may be empty): model up to 32 bytes,
  --software TEXT           the others up to 6 bytes each
  --hardware TEXT
  --protocol TEXT
  --electrical "ITEM ..."  compute the regular, power-factor and frequency registers of every
                          meter from phasors instead (pinned: the live profile leaves them):
                            u=V[,V,V]      phase-to-neutral voltages (default 230)
                            i=A[,A,A]      currents (default 5)
                            phi=D[,D,D]    degrees each current lags its voltage, -180 to
                                           180 (default 30; negative: leading)
                            f=HZ           frequency (default 50)
                            seq=abc|acb    the order the phases' voltages follow each other
                                           (default abc; acb: B leads A by 120 degrees)
                            fault=NAME:PHASES  wiring faults at the meter's terminals,
                                           repeatable: reversed-voltage:B, missing-voltage:B,
                                           reversed-ct:B, open-ct:B (one or more phases, e.g.
                                           AC), swapped-ct:AB (the CTs of two phases swapped)
                          One value stands for all three phases. The meter computes P = U I
                          cos phi, Q = U I sin phi, S = U I and PF = P / S (1 with no current)
                          per phase from its own inputs, line voltages from phasor
                          differences, averages and totals (S total: the sum of the phases)

Line:
  --link PATH             also create a symlink PATH to the port (removed at exit)
  --frame-log FILE        append "<us since start> RX|TX <hex>" for every request frame
                          seen on the line and every answer actually written; frames of
                          a TCP connection add its name: "... tcp:N" or "... rtu+tcp:N"
                          (N counts the connections of that side from 1)
  --exit-with-parent      terminate when the process that started the simulator ends
  --line-baud N           the meters listen at N baud only: a request the host sends with
                          its port set to another speed is not understood, as on a real
                          line (the pseudo-terminal carries the speed the host set)
  --wire-baud N           time the line as an RS-485 wire at N baud (1200-921600, 10 bits
                          a byte): a request counts once its bytes would have crossed the
                          wire, which they enter when it is free (after any answer still
                          going out); each answer follows 3.5 character times of silence
                          (1750 us above 19200 baud) and goes out byte by byte at that
                          speed; --delay-ms and --split-gap-ms add to this. Default: off,
                          bytes pass at once

TCP sides, as an RS-485-to-Ethernet gateway presents the same meters (their registers
are shared with the line; several connections at once, each answered in order):
  --tcp PORT              Modbus TCP server on 127.0.0.1:PORT (0: a free port; the line
                          "tcp://127.0.0.1:PORT" on stdout tells which). Requests are cut
                          by the MBAP length and parsed, and answers built, by libmodbus's
                          own Modbus TCP code; the unit id names the meter (a unit no meter
                          has gets no answer; 0 is a broadcast: executed, not answered).
                          A protocol id other than 0 gets no answer; an MBAP length no
                          request can have (below 2, above 254) closes the connection
  --rtu-tcp PORT          RTU frames over TCP on 127.0.0.1:PORT (0: a free port; stdout
                          says "rtu+tcp://127.0.0.1:PORT"), as a transparent gateway
                          carries them: every connection is one more end of the line,
                          framed and faulted as the pty, but unpaced; answers go back to
                          the connection the request came from
  The faults below apply on the TCP sides as on the pty, except --bad-crc on Modbus TCP
  (it has no CRC); --stale-tid and --cut-answer apply on TCP sides only. On Modbus TCP
  --wrong-address changes the unit id and --wrong-byte-count the PDU only (the MBAP
  length stays that of the bytes sent). --drop-every counts the answers of all sides
  together; --line-baud concerns the pty alone.

Faults, applied to answers (REG, CODE and N are decimal or 0x hex):
  --drop-every K          drop every K-th answer (0 = off)
  --delay-ms N            send each answer N ms late
  --noise N               send N noise bytes (0x00/0xFF) before each answer
  --bad-crc               corrupt the CRC of each answer
  --wrong-byte-count      read answers carry a byte count 2 too high, write confirmations
                          echo a register count 2 too high (CRC still valid)
  --split-gap-ms N        send each answer in two pieces N ms apart (0 = off)
  --wrong-address         answer from another address (CRC still valid)
  --exception REG:CODE[@ADDR]
                          answer requests touching REG with exception CODE (repeatable)
  --write-exception REG:CODE[@ADDR]
                          answer write requests touching REG with exception CODE, and
                          execute none of them; reads are answered (repeatable)
  --ignore-write REG[@ADDR]
                          confirm write requests touching REG but keep the registers
                          as they were, as a meter that takes a write and drops it
                          (repeatable)
  --silent-register REG[@ADDR]
                          never answer requests touching REG (repeatable)
  --stale-tid             Modbus TCP: precede each answer by a stale copy, as a gateway
                          delivering a late answer to an earlier request: transaction id
                          one higher (mod 65536), and in a read answer every byte after
                          the byte count XOR 0xFF (other answers: the PDU unchanged)
  --cut-answer            TCP sides: send the first half of each answer, then close that
                          connection (a gateway or cable dropping mid-answer)
  Without @ADDR a fault applies to every meter. Faulted requests are not executed, except
  dropped, delayed or mangled answers, whose requests were.

Commands on stdin, one per line, each answered with "ok" or "error <text>" on stdout and
applied from the next request on:
  drop-every K | delay-ms N | noise N | split-gap-ms N
  bad-crc on|off | wrong-byte-count on|off | wrong-address on|off
  stale-tid on|off | cut-answer on|off
  address-writable on|off
  exception REG:CODE[@ADDR] | exception clear
  silent-register REG[@ADDR] | silent-register clear
  write-exception REG:CODE[@ADDR] | write-exception clear
  ignore-write REG[@ADDR] | ignore-write clear
  set ADDR REG VALUE [VALUE...]
                          set holding registers of meter ADDR from REG on, all at once
                          (a live measurement or counter set this way keeps its value;
                          e.g. "set 1 0x0600 0xFFFF 0xFFFF 0xFFFF 0xFFFF" makes the import
                          active energy -0.0001 kWh)
  electrical ADDR ITEM... meter ADDR's measurements from phasors, items as for --electrical
                          (e.g. "electrical 1 u=230 i=50 phi=25 fault=reversed-ct:B");
                          omitted items take their defaults
  silent ADDR on|off      meter ADDR stops answering entirely
  clear-faults            all faults off (address-writable stays as it is)
  tcp-close               close every open TCP connection now, as a gateway that reboots;
                          both sides keep listening, so a client can connect again
End of stdin is not an error; the simulator keeps serving.

Energy control (0x0934): 0 stops the counters, 1 runs them, 2 clears them to zero (they
then keep their running state); the register keeps the value written.
)";
}
