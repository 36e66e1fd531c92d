// tm8215c-cli set: writes the transformer ratios, the meter address, the
// alarm settings or an energy-control command, then reads the value back.
#include "commands.h"

#include "commandsupport.h"
#include "meter/alarmparameters.h"
#include "meter/meteraddress.h"
#include "meteroperations.h"
#include "terminal/argumentparsing.h"
#include "terminal/exitcode.h"
#include "texts/languagestate.h"

#include <QEventLoop>
#include <QTimer>

#include <cmath>
#include <functional>

namespace {

// One write: what goes to the meter and how its read-back is judged.
struct WritePlan
{
    // Sends the planned value. The quint8 is the command's address, passed in at call time rather
    // than captured.
    std::function<OperationResult(MeterLink &, quint8)> write;
    // Reads the value back; true when it is what was written. `held` says
    // what the meter holds when it is not.
    std::function<OperationResult(MeterLink &, bool &matches, QString &held)> readBack;
    // When true, runSet waits ControlSettleMs between a successful write and the read-back. Only
    // the address and energy-control plans set it.
    bool settleFirst = false;
    // Printed on stdout only once the read-back matches.
    QString successText;
};

// The four forms of the positional arguments. Used in error messages and as the usage line given
// to parseArguments.
QString usageText()
{
    return QStringLiteral("ratio CT PT | address NEW | alarm PARAM UPPER LOWER DELAY ZERO FLASH | "
                          "energy-control stop|start|clear");
}

// Only the exact words 0, off, 1 and on are accepted, case-sensitive and untrimmed. On anything
// else it returns false and leaves value unchanged.
bool parseSwitch(const QString &text, quint16 &value)
{
    if (text == QLatin1String("0") || text == QLatin1String("off")) {
        value = 0;
        return true;
    }
    if (text == QLatin1String("1") || text == QLatin1String("on")) {
        value = 1;
        return true;
    }
    return false;
}

// A limit given with the alarm off: any number the meter could hold as a
// limit, so not "nan", "inf" or a negative value.
bool isUnusedLimit(const QString &text)
{
    bool converted = false;
    // Whitespace around the number is dropped first. For example, " 2.5 " gives true, while "-1"
    // or "abc" give false.
    const double value = text.trimmed().toDouble(&converted);
    return converted && std::isfinite(value) && value >= 0;
}

// Builds the write from the positional arguments; false with a message naming
// the bad argument.
bool planWrite(const QStringList &args, quint8 address, WritePlan &plan, QString &error)
{
    // A missing item word gives an empty string, which falls through to the error branch at the
    // end.
    const QString what = args.value(0);
    // Requires exactly count values after the item word. For example, "ratio 5 10" has size 3,
    // which is 2 + 1. Otherwise it sets error and returns false.
    const auto argumentCount = [&](int count) {
        if (args.size() == count + 1)
            return true;
        error = translateText("set %1 需要 %2 个参数").arg(what).arg(count);
        return false;
    };
    // Scratch value shared by every parseInteger call. Each branch copies it into its typed field
    // right after a successful parse.
    qint64 number = 0;
    if (what == QLatin1String("ratio")) {
        if (!argumentCount(2))
            return false;
        TransformerRatios ratios;
        // i = 1 is CT, stored as current; i = 2 is PT, stored as voltage. The first bad value ends
        // the parse.
        for (int i = 1; i <= 2; ++i) {
            if (!parseInteger(args[i], 0, MaxTransformerRatio, number)) {
                error = invalidValueText(i == 1 ? QStringLiteral("CT") : QStringLiteral("PT"),
                                         args[i], translateText("应为 0 到 9999 之间的整数"));
                return false;
            }
            (i == 1 ? ratios.current : ratios.voltage) = quint16(number);
        }
        // The lambdas capture the parsed values by copy, so the plan does not depend on args after
        // planWrite returns.
        plan.write = [ratios](MeterLink &link, quint8 a) { return writeRatios(link, a, ratios); };
        plan.readBack = [ratios, address](MeterLink &link, bool &matches, QString &held) {
            TransformerRatios now;
            const OperationResult r = readRatios(link, address, now);
            // Judged with TransformerRatios' own ==; held shows both values read, current first.
            matches = now == ratios;
            held = QStringLiteral("%1 %2").arg(now.current).arg(now.voltage);
            return r;
        };
        plan.successText = translateText("倍率设置成功");
        return true;
    }
    if (what == QLatin1String("address")) {
        if (!argumentCount(1))
            return false;
        // Bounds come from MinMeterAddress and MaxMeterAddress; the help text gives them as 1-247.
        if (!parseInteger(args[1], MinMeterAddress, MaxMeterAddress, number)) {
            error = invalidValueText(QStringLiteral("NEW"), args[1], meterAddressRangeText());
            return false;
        }
        const quint16 newAddress = quint16(number);
        plan.write = [newAddress](MeterLink &link, quint8 a) {
            return writeDeviceAddress(link, a, newAddress);
        };
        // The meter answers at its new address from now on.
        plan.readBack = [newAddress](MeterLink &link, bool &matches, QString &held) {
            quint16 now = 0;
            // The command's address is not captured here, because the read goes to newAddress
            // instead.
            const OperationResult r = readDeviceAddress(link, quint8(newAddress), now);
            matches = now == newAddress;
            held = QString::number(now);
            return r;
        };
        // Makes the read at the new address wait ControlSettleMs after the write.
        plan.settleFirst = true;
        plan.successText = translateText("设备地址已成功修改为 %1").arg(newAddress);
        return true;
    }
    if (what == QLatin1String("alarm")) {
        if (!argumentCount(6))
            return false;
        AlarmSettings settings;
        // The upper bound alarmOffIndex is itself a valid selection, the one that turns the alarm
        // off.
        if (!parseInteger(args[1], 0, alarmOffIndex, number)) {
            error = invalidValueText(QStringLiteral("PARAM"), args[1],
                                     translateText("报警参数选择必须在 0-29 之间"));
            return false;
        }
        settings.parameter = quint16(number);
        // Limits in the quantity's own unit, refused and rounded as the
        // window does; with the alarm off they are not used and written as 0,
        // but what is not a number is still a mistake to point out.
        for (int i = 2; i <= 3; ++i) {
            // PARAM has to be parsed first, because parseAlarmValue judges and scales the limit by
            // the selected parameter.
            AlarmValueParse limit = parseAlarmValue(args[i], settings.parameter);
            // With the alarm off, a value parseAlarmValue accepted is still replaced by a failure
            // unless isUnusedLimit holds. This covers inputs such as "-5" or "nan".
            if (limit.ok && settings.parameter == alarmOffIndex && !isUnusedLimit(args[i]))
                limit = {false, 0, translateText("应为不小于 0 的数（报警关闭时不使用，写入 0）")};
            if (!limit.ok) {
                error = invalidValueText(i == 2 ? QStringLiteral("UPPER") : QStringLiteral("LOWER"),
                                         args[i], limit.error);
                return false;
            }
            (i == 2 ? settings.upperLimit : settings.lowerLimit) = limit.raw;
        }
        // DELAY is bounded by MaxAlarmDelay, given in the message as 0-9999.
        if (!parseInteger(args[4], 0, MaxAlarmDelay, number)) {
            error = invalidValueText(QStringLiteral("DELAY"), args[4],
                                     translateText("延时值必须在 0-9999 之间"));
            return false;
        }
        settings.delay = quint16(number);
        // Short-circuit: if ZERO fails, FLASH is not parsed at all.
        if (!parseSwitch(args[5], settings.zeroAlarm) ||
            !parseSwitch(args[6], settings.displayFlash)) {
            // The ZERO parse is repeated only to find which argument was bad. If it fails, ZERO is
            // reported; otherwise FLASH is.
            const bool zeroBad = !parseSwitch(args[5], settings.zeroAlarm);
            error = invalidValueText(zeroBad ? QStringLiteral("ZERO") : QStringLiteral("FLASH"),
                                     zeroBad ? args[5] : args[6],
                                     translateText("应为 0、1、on 或 off"));
            return false;
        }
        plan.write = [settings](MeterLink &link, quint8 a) {
            return writeAlarm(link, a, settings);
        };
        // Judged with AlarmSettings' ==. held shows the limits through formatAlarmValue, so they
        // read in the quantity's unit.
        plan.readBack = [settings, address](MeterLink &link, bool &matches, QString &held) {
            AlarmSettings now;
            const OperationResult r = readAlarm(link, address, now);
            matches = now == settings;
            // Six fields in the order of the command's arguments, so a mismatch can be compared
            // with what was typed.
            held = QStringLiteral("%1 %2 %3 %4 %5 %6")
                       .arg(now.parameter)
                       .arg(formatAlarmValue(now.upperLimit, now.parameter),
                            formatAlarmValue(now.lowerLimit, now.parameter))
                       .arg(now.delay)
                       .arg(now.zeroAlarm)
                       .arg(now.displayFlash);
            return r;
        };
        plan.successText = translateText("报警参数设置成功");
        return true;
    }
    if (what == QLatin1String("energy-control")) {
        if (!argumentCount(1))
            return false;
        const QStringList names = {QStringLiteral("stop"), QStringLiteral("start"),
                                   QStringLiteral("clear")};
        // The word's index is the value written: stop is 0, start is 1, clear is 2. Any other
        // text, including a different case, gives -1.
        const int value = names.indexOf(args[1]);
        if (value < 0) {
            error = invalidValueText(QStringLiteral("energy-control"), args[1],
                                     translateText("应为 stop、start 或 clear"));
            return false;
        }
        plan.write = [value](MeterLink &link, quint8 a) {
            return writeEnergyControl(link, a, quint16(value));
        };
        plan.readBack = [value, address](MeterLink &link, bool &matches, QString &held) {
            quint16 now = 0;
            const OperationResult r = readEnergyControl(link, address, now);
            // The read-back must equal the index written; for example, start expects 1.
            matches = now == value;
            held = QString::number(now);
            return r;
        };
        // Energy control also waits ControlSettleMs before it is read back.
        plan.settleFirst = true;
        plan.successText = translateText("电能控制设置成功");
        return true;
    }
    // An empty item word is reported as missing, with the usage. Any other unknown word is shown
    // as an invalid value of set.
    error = what.isEmpty() ? translateText("缺少要设置的项目：%1").arg(usageText())
                           : invalidValueText(QStringLiteral("set"), what, usageText());
    return false;
}

// Pauses for ControlSettleMs in a local event loop that a single-shot timer quits. Queued events
// are still delivered during the wait, instead of the thread blocking.
void settle()
{
    QEventLoop loop;
    QTimer::singleShot(ControlSettleMs, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

// Steps run in a fixed order: parse the options, build the plan, require --yes, open the link,
// write, settle if the plan asks, then read back. Every argument error is caught before the link
// is opened, so nothing is sent when the input is bad.
int runSet(const QStringList &arguments)
{
    QCommandLineParser parser;
    addCommonOptions(parser);
    parser.addOption(
        {QStringLiteral("yes"), QStringLiteral("really write (nothing is sent without it)")});
    const int parsed = parseArguments(
        parser,
        QStringLiteral("Writes one setting to a meter and reads it back:\n"
                       "  ratio CT PT          current and voltage transformer ratios, 0-9999\n"
                       "  address NEW          the meter's Modbus address, 1-247\n"
                       "  alarm PARAM UPPER LOWER DELAY ZERO FLASH\n"
                       "                       PARAM 0-29 (29: alarm off), limits in the "
                       "quantity's unit,\n"
                       "                       DELAY 0-9999 s, ZERO and FLASH 0|1\n"
                       "  energy-control stop|start|clear"),
        arguments, usageText());
    // A non-negative result ends the command with that exit code; a negative one means carry on.
    if (parsed >= 0)
        return parsed;

    CommonOptions options;
    QString error;
    WritePlan plan;
    if (!readCommonOptions(parser, options, error) ||
        !planWrite(parser.positionalArguments(), quint8(options.address), plan, error)) {
        printError(error);
        return ExitUsage;
    }
    // Checked after planning, so bad arguments are reported even when --yes is missing.
    if (!parser.isSet(QStringLiteral("yes"))) {
        printError(translateText("写入仪表需要 --yes；未发送任何数据"));
        return ExitUsage;
    }

    MeterLink *link = nullptr;
    const int opened = openLink(parser, options, link);
    // A non-negative opened is the exit code to end with; finish receives the link as openLink
    // left it.
    if (opened >= 0)
        return finish(link, opened);

    OperationResult r = plan.write(*link, quint8(options.address));
    if (r.exitCode != ExitDone) {
        // Only a refusal appends the link's last client error text, and only when that text is
        // non-empty.
        const QString why = r.exitCode == ExitRefused ? link->lastClientErrorText() : QString();
        printError(why.isEmpty() ? r.message : r.message + QStringLiteral(" — ") + why);
        return finish(link, r.exitCode);
    }
    if (plan.settleFirst)
        settle();
    bool matches = false;
    QString held;
    // r is reused, so from here on it holds the read's result rather than the write's.
    r = plan.readBack(*link, matches, held);
    if (r.exitCode != ExitDone) {
        // The meter took the write but cannot show it holds the value.
        printError(translateText("写入已确认，但回读失败：%1").arg(r.message));
        // A failed read-back and a mismatch both end in ExitNotConfirmed. A failed write instead
        // keeps its own exit code.
        return finish(link, ExitNotConfirmed);
    }
    if (!matches) {
        printError(translateText("回读与写入不符：仪表现为 %1").arg(held));
        return finish(link, ExitNotConfirmed);
    }
    standardOutput() << plan.successText << '\n';
    return finish(link, ExitDone);
}
