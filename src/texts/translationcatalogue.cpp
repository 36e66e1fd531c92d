/*
 * Builds, once and only on demand, the hash from each Chinese source text to its English form, and
 * hands out translated names and column headers. buildCatalogue fills the hash from the alarm
 * parameter names, the two leading sample columns, the measured quantities' labels, the window's
 * other texts and then every tool section. QHash::insert replaces the value of a key already
 * present, so a later source wins when two give the same Chinese text. entries() holds the result
 * in a function-local static, so the build happens on the first lookup, which translateText makes
 * only in English mode. The name and header functions go through translateText, so what they
 * return follows the language at the time of the call and must be fetched again after a switch.
 */
#include "translationcatalogue.h"

#include "languagestate.h"
#include "registermap/measuredquantity.h"
#include "tooltexts.h"

#include <atomic>
#include <cstddef>
#include <iterator>

namespace {

// Same layout as CatalogueText, kept local to this file for the window's own tables; both members
// are UTF-8 literals, converted with QString::fromUtf8 when they are inserted or looked up.
struct TextPair
{
    // The key: it must equal, character for character, the text the program passes to
    // translateText, or the lookup misses and the Chinese text is shown even in English mode.
    const char *chinese;
    // Shown in English mode; a doubled && shows as one ampersand on Qt widgets that take
    // mnemonics, where a single & would mark a shortcut key instead.
    const char *english;
};

// The texts are kept here as data, each Chinese source text exactly as the
// program writes it (full-width punctuation, blanks and placeholders count).
// clang-format off
// Numbered as the meter numbers its alarm parameters.
const TextPair alarmParameters[] = {
    {"平均电流(3I)", "Avg Current (3I)"},
    {"A相电流(IA)", "Phase A Current (IA)"},
    {"B相电流(IB)", "Phase B Current (IB)"},
    {"C相电流(IC)", "Phase C Current (IC)"},
    {"平均相电压(3U LN)", "Avg Phase Voltage (3U LN)"},
    {"A相电压(UAN)", "Phase A Voltage (UAN)"},
    {"B相电压(UBN)", "Phase B Voltage (UBN)"},
    {"C相电压(UCN)", "Phase C Voltage (UCN)"},
    {"平均线电压(3U LL)", "Avg Line Voltage (3U LL)"},
    {"AB线电压(UAB)", "Line Voltage AB (UAB)"},
    {"BC线电压(UBC)", "Line Voltage BC (UBC)"},
    {"CA线电压(UCA)", "Line Voltage CA (UCA)"},
    {"总有功功率(P)", "Total Active Power (P)"},
    {"A相有功功率(PA)", "Phase A Active Power (PA)"},
    {"B相有功功率(PB)", "Phase B Active Power (PB)"},
    {"C相有功功率(PC)", "Phase C Active Power (PC)"},
    {"总无功功率(Q)", "Total Reactive Power (Q)"},
    {"A相无功功率(QA)", "Phase A Reactive Power (QA)"},
    {"B相无功功率(QB)", "Phase B Reactive Power (QB)"},
    {"C相无功功率(QC)", "Phase C Reactive Power (QC)"},
    {"总视在功率(S)", "Total Apparent Power (S)"},
    {"A相视在功率(SA)", "Phase A Apparent Power (SA)"},
    {"B相视在功率(SB)", "Phase B Apparent Power (SB)"},
    {"C相视在功率(SC)", "Phase C Apparent Power (SC)"},
    {"总功率因数(PF)", "Total PF (PF)"},
    {"A相功率因数(PFA)", "Phase A PF (PFA)"},
    {"B相功率因数(PFB)", "Phase B PF (PFB)"},
    {"C相功率因数(PFC)", "Phase C PF (PFC)"},
    {"频率(F)", "Frequency (F)"},
    {"报警关闭(OFF)", "Alarm Off (OFF)"},
};

// The first two columns of the history table and the exported workbook; the
// other 29 are the measured quantities' own labels.
const TextPair sampleColumns[] = {
    {"时间", "Time"},
    {"地址", "Address"},
};

// Every other shown text. "地址" is not repeated here: it comes with the
// column headers above.
const TextPair otherTexts[] = {
    {"TM8215C 上位机", "TM8215C Upper Computer"},
    {"通信与召测", "Communication && Reading"},
    {"报警设置", "Alarm Settings"},
    {"倍率与电能", "Ratio && Energy"},
    {"连接设备", "Connect"},
    {"断开设备", "Disconnect"},
    {"读取地址", "Read Address"},
    {"设置地址", "Set Address"},
    {"常规数据", "Regular Data"},
    {"电能数据", "Energy Data"},
    {"待机", "Standby"},
    {"开始召测", "Start Reading"},
    {"结束召测", "Stop Reading"},
    {"导出数据", "Export Data"},
    {"周期间隔时间（s）", "Interval (s)"},
    {"起始地址", "Start Address"},
    {"结束地址", "End Address"},
    {"当前地址", "Current Address"},
    {"循环读取", "Cyclic Poll"},
    {"语言", "Language"},
    {"报警参数", "Alarm Parameter"},
    {"报警上限值", "Upper Limit"},
    {"报警下限值", "Lower Limit"},
    {"延时", "Delay"},
    {"零值报警设置", "Zero-Value Alarm"},
    {"报警数码管闪烁控制", "LED Flash"},
    {"读取报警参数", "Read Alarm"},
    {"设置报警参数", "Set Alarm"},
    {"电流倍率", "Current Ratio"},
    {"电压倍率", "Voltage Ratio"},
    {"读取倍率", "Read Ratio"},
    {"设置倍率", "Set Ratio"},
    {"有功电能", "Active Energy"},
    {"读取电能设置", "Read Energy Setting"},
    {"应用电能设置", "Apply Energy Setting"},
    {"读设备信息", "Device Info"},
    {"设备信息", "Device Information"},
    {"警告", "Warning"},
    {"错误", "Error"},
    {"错误：", "Error: "},
    {"提示", "Notice"},
    {"就绪", "Ready"},
    {"成功", "Success"},
    {"确认", "Confirm"},
    {"确认设置", "Confirm Settings"},
    {"无可用串口", "No serial port"},
    {"没有可用的串口设备", "No serial port available."},
    {"请先连接设备", "Please connect the device first."},
    {"设备地址必须在 1-247 之间", "Device address must be 1-247."},
    {"设备地址必须在 1-255 之间", "Device address must be 1-255."},
    {"周期间隔必须大于 0", "Interval must be greater than 0."},
    {"起始地址必须小于等于结束地址", "Start address must be less than or equal to end address."},
    {"设备连接成功（地址：%1）", "Device connected (address: %1)"},
    {"设备已连接（地址：%1）", "Device connected (address: %1)"},
    {"设备已断开", "Device disconnected"},
    {"设备已断开，已停止连续读取", "Device disconnected. Continuous reading stopped."},
    {"正在读取常规数据...", "Reading regular data..."},
    {"常规数据读取中...", "Reading regular data..."},
    {"常规数据读取失败", "Failed to read regular data."},
    {"开始读取电能数据...", "Reading energy data..."},
    {"电能数据读取中...", "Reading energy data..."},
    {"电能数据读取失败", "Failed to read energy data."},
    {"开始读取全部数据...", "Reading all data..."},
    {"常规数据读取完成，开始读取电能数据...", "Regular data done. Reading energy data..."},
    {"常规数据读取完成", "Regular data read complete."},
    {"电能数据读取完成", "Energy data read complete."},
    {"全部数据读取完成", "All data read complete."},
    {"数据读取成功", "Data read OK."},
    {"正在读取倍率...", "Reading ratios..."},
    {"倍率读取中...", "Reading ratios..."},
    {"倍率读取失败", "Failed to read ratios."},
    {"倍率读取完成：电流=%1，电压=%2", "Ratios read: current=%1, voltage=%2"},
    {"倍率设置成功", "Ratios set successfully."},
    {"倍率设置失败", "Failed to set ratios."},
    {"正在设置倍率...", "Setting ratios..."},
    {"倍率设置中...", "Setting ratios..."},
    {"设置电流倍率", "Set Current Ratio"},
    {"电流倍率 (0-9999)：", "Current ratio (0-9999):"},
    {"设置电压倍率", "Set Voltage Ratio"},
    {"电压倍率 (0-9999)：", "Voltage ratio (0-9999):"},
    {"倍率值必须在 0-9999 之间", "Ratio must be 0-9999."},
    {"确认设置以下倍率：\n\n电流倍率：%1\n电压倍率：%2\n\n确定写入设备？", "Set the following ratios?\n\nCurrent ratio: %1\nVoltage ratio: %2\n\nWrite to device?"},
    {"正在读取报警参数...", "Reading alarm settings..."},
    {"报警参数读取中...", "Reading alarm settings..."},
    {"报警参数读取失败", "Failed to read alarm settings."},
    {"报警参数读取完成：%1，上限:%2，下限:%3，延时:%4秒，零值报警:%5，闪烁:%6", "Alarm settings: %1, upper: %2, lower: %3, delay: %4 s, zero alarm: %5, flash: %6"},
    {"报警参数选择必须在 0-29 之间", "Alarm parameter must be 0-29."},
    {"报警上下限必须在 0-9999 之间", "Alarm limits must be 0-9999."},
    {"延时值必须在 0-9999 之间", "Delay must be 0-9999."},
    {"确认设置以下报警参数：\n\n报警参数：%1\n上限值：%2\n下限值：%3\n延时：%4 秒\n零值报警：%5\n报警闪烁：%6\n\n确定写入设备？", "Set the following alarm settings?\n\nParameter: %1\nUpper limit: %2\nLower limit: %3\nDelay: %4 s\nZero alarm: %5\nLED flash: %6\n\nWrite to device?"},
    {"正在设置报警参数...", "Setting alarm settings..."},
    {"报警参数设置中...", "Setting alarm settings..."},
    {"报警参数设置失败", "Failed to set alarm settings."},
    {"报警参数设置成功", "Alarm settings set successfully."},
    {"报警", "Alarm"},
    {"无报警", "No alarm"},
    {"闪烁", "Flash"},
    {"无闪烁", "No flash"},
    {"未知参数(%1)", "Unknown parameter (%1)"},
    {"正在读取设备地址...", "Reading device address..."},
    {"设备地址读取中...", "Reading device address..."},
    {"设备地址读取失败", "Failed to read device address."},
    {"设备地址读取完成：%1", "Device address: %1"},
    {"正在设置设备地址...", "Setting device address..."},
    {"设备地址设置中...", "Setting device address..."},
    {"设备地址设置失败", "Failed to set device address."},
    {"设备地址已设置为 %1", "Device address set to %1"},
    {"设备地址已成功修改为 %1", "Device address changed to %1"},
    {"注意：C2.02 规约将通讯地址（092A）标为只读，写入可能被仪表拒绝。", "Note: C2.02 marks address register 092A read-only; the meter may reject the write."},
    {"仪表拒绝写入通讯地址：C2.02 规约把 0x092A 标为只读，请在仪表面板设置", "Meter refused the address write: C2.02 marks 0x092A read-only. Set it on the meter panel."},
    {"确定要将设备地址修改为 %1 吗？\n\n注意：此操作将永久修改设备的地址。\n请确保您清楚自己在做什么！", "Change the device address to %1?\n\nWarning: this permanently changes the device address.\nMake sure you know what you are doing!"},
    {"开始连续读取，间隔 %1 秒", "Continuous reading started, interval %1 s"},
    {"已停止连续读取", "Continuous reading stopped."},
    {"连续读取中... 地址 %1/%2（共 %3 个）", "Reading... address %1/%2 (%3 total)"},
    {"连续读取中... 第 %1 次采集（地址：%2）", "Reading... sample %1 (address: %2)"},
    {"连续读取完成 - 地址 %1", "Reading done - address %1"},
    {"连续读取完成 - 第 %1 次", "Reading done - sample %1"},
    {"地址 %1 无响应，跳过...", "Address %1 not responding, skipped..."},
    {"停止 (0)", "Stop (0)"},
    {"启动 (1)", "Start (1)"},
    {"清零 (2)", "Clear (2)"},
    {"停止", "Stop"},
    {"启动", "Start"},
    {"清零", "Clear"},
    {"未知 (%1)", "Unknown (%1)"},
    {"电能控制：%1", "Energy control: %1"},
    {"确定将电能控制设置为 %1 (%2)？", "Set energy control to %1 (%2)?"},
    {"正在设置电能控制...", "Setting energy control..."},
    {"电能控制设置中...", "Setting energy control..."},
    {"电能控制设置失败", "Failed to set energy control."},
    {"电能控制设置成功", "Energy control set successfully."},
    {"正在读取电能控制状态...", "Reading energy control..."},
    {"电能控制读取中...", "Reading energy control..."},
    {"电能控制读取失败", "Failed to read energy control."},
    {"电能控制返回未知值 %1 (0x%2)，可能是 C2.01 固件或该寄存器未定义", "Energy control returned unknown value %1 (0x%2); possibly C2.01 firmware or an undefined register."},
    {"未知 (%1 / 0x%2)", "Unknown (%1 / 0x%2)"},
    {"正在读取设备信息...", "Reading device information..."},
    {"设备信息读取完成", "Device information read complete."},
    {"型号：%1\n软件版本：%2\n硬件版本：%3\n规约版本：%4", "Model: %1\nSoftware: %2\nHardware: %3\nProtocol: %4"},
    {"(空)", "(empty)"},
    {"报警已关闭，无需填上下限", "Alarm is off; limits are not used."},
    {"填原始值（功率/视在/无功），无需换算", "Enter raw value (power); no scaling needed."},
    {"填原始值：实际值 = 输入 ÷ %1", "Enter raw value: actual = input / %1"},
    {"单位：%1，范围 0~%2（直接输入实际值）", "Unit: %1, range 0~%2 (enter the actual value)"},
    {"范围 0~%1（直接输入实际值，不用换算）", "Range 0~%1 (enter the actual value; no conversion)"},
    {"请输入数字", "Please enter a number."},
    {"超出范围：0 ~ %1", "Out of range: 0 ~ %1"},
    {"没有可导出的连续读取数据", "No continuous data to export."},
    {"没有可导出的数据", "No data to export."},
    {"电能数据_", "EnergyData_"},
    {"Excel 文件 (*.xlsx)", "Excel Files (*.xlsx)"},
    {"数据已导出到：%1", "Data exported to: %1"},
    {"无法创建文件", "Cannot create the file."},
    {"循环模式", "Cyclic mode"},
    {"常规参数数据", "Regular Parameters"},
    {"三相电压与电流", "Three-Phase Voltage & Current"},
    {"参数", "Parameter"},
    {"A相", "Phase A"},
    {"B相", "Phase B"},
    {"C相", "Phase C"},
    {"平均", "Avg"},
    {"电流 (A)", "Current (A)"},
    {"相电压 (V)", "Phase Voltage (V)"},
    {"线电压 (V)", "Line Voltage (V)"},
    {"三相功率", "Three-Phase Power"},
    {"功率类型", "Power Type"},
    {"总计", "Total"},
    {"有功功率 (W)", "Active Power (W)"},
    {"无功功率 (var)", "Reactive Power (var)"},
    {"视在功率 (VA)", "Apparent Power (VA)"},
    {"功率因数与频率", "Power Factor & Frequency"},
    {"功率因数", "Power Factor"},
    {"频率 (Hz)", "Frequency (Hz)"},
    {"电能数据 (kWh)", "Energy Data (kWh)"},
    {"序号", "No."},
    {"电能参数", "Energy Parameter"},
    {"数值", "Value"},
    {"无法打开串口：%1", "Cannot open serial port: %1"},
    {"设备未连接", "Device not connected."},
    {"寄存器数量 %1 超过协议上限 (124)", "Register count %1 exceeds protocol limit (124)."},
    {"数据发送失败", "Failed to send data."},
    {"操作超时", "Operation timed out."},
    {"倍率数据解析失败", "Failed to parse ratio data."},
    {"设备地址解析失败", "Failed to parse device address."},
    {"报警参数解析失败", "Failed to parse alarm settings."},
    {"寄存器数量无效", "Invalid register count."},
    {"电能控制解析失败", "Failed to parse energy control."},
    {"设备返回异常码 0x%1", "Device returned exception code 0x%1"},
};
// clang-format on

std::atomic<bool> catalogueBuilt{false};

// Takes the pair count from the array type. QHash::insert replaces the value of a key already
// present, so the last insert of a Chinese text decides its English form.
template <std::size_t N>
void insertPairs(QHash<QString, QString> &catalogue, const TextPair (&pairs)[N])
{
    for (const TextPair &pair : pairs)
        catalogue.insert(QString::fromUtf8(pair.chinese), QString::fromUtf8(pair.english));
}

// Runs only from the static initialiser in entries(). The order of the sources below is their
// precedence, lowest first: alarm parameters, sample columns, measured quantity labels, the
// window's other texts, then the tool sections in toolTextSections order.
QHash<QString, QString> buildCatalogue()
{
    QHash<QString, QString> catalogue;
    // The reservation covers the window's tables and the measured labels but not the tool
    // sections; it is only a size hint, so the hash still grows to take those. The size_t sum is
    // cast to int for the call.
    catalogue.reserve(
        int(std::size(alarmParameters) + std::size(sampleColumns) + std::size(otherTexts)) +
        measuredQuantities().size());
    insertPairs(catalogue, alarmParameters);
    insertPairs(catalogue, sampleColumns);
    // Each measured quantity gives its Chinese label and its English label; the header functions
    // below look up labels of this kind through translateText.
    for (const MeasuredQuantity &q : measuredQuantities())
        catalogue.insert(QString::fromUtf8(q.label), QString::fromUtf8(q.englishLabel));
    // Inserted after the measured labels, so an entry here with the same Chinese text as a label
    // would replace that label's English form.
    insertPairs(catalogue, otherTexts);
    // Tool sections come last, so their English forms override any earlier entry with the same
    // Chinese text.
    for (const CatalogueSection &section : toolTextSections()) {
        // count is the array length recorded by catalogueSection, so i stays within the section's
        // texts.
        for (int i = 0; i < section.count; ++i)
            catalogue.insert(QString::fromUtf8(section.texts[i].chinese),
                             QString::fromUtf8(section.texts[i].english));
    }
    // Stored with release ordering to pair with the acquire load in isBuilt, so a thread that sees
    // true also sees the inserts made before the store.
    catalogueBuilt.store(true, std::memory_order_release);
    return catalogue;
}

// Translates each pair's Chinese text through translateText, so in Chinese mode the list holds the
// Chinese texts and the catalogue is not built.
template <std::size_t N> QStringList translatedList(const TextPair (&pairs)[N])
{
    QStringList list;
    // One slot per pair, N being the array's length.
    list.reserve(int(N));
    for (const TextPair &pair : pairs)
        list.append(translateText(pair.chinese));
    return list;
}

} // namespace

// The entries depend on no language setting, so the one build serves every later switch; the
// returned reference stays valid until the process ends.
const QHash<QString, QString> &TranslationCatalogue::entries()
{
    // A function-local static: C++ guarantees a single initialisation even when
    // two threads ask at once.
    static const QHash<QString, QString> catalogue = buildCatalogue();
    return catalogue;
}

// Reads the flag instead of calling entries(), so asking never triggers the build; it stays false
// until buildCatalogue has filled the hash, for example in a session that has stayed in Chinese.
bool TranslationCatalogue::isBuilt()
{
    return catalogueBuilt.load(std::memory_order_acquire);
}

// The number indexes alarmParameters directly, so that array's order is the meter's numbering: 0
// gives 平均电流(3I), shown as Avg Current (3I) in English mode, and 29 gives the alarm-off entry.
QString alarmParameterName(unsigned number)
{
    // Out-of-range numbers yield an empty string rather than a read past the array: 30 and above
    // return QString(). A negative int passed in converts to a large unsigned value and lands here
    // too.
    if (number >= std::size(alarmParameters))
        return QString();
    // Translated at the time of the call, so the name follows the current language.
    return translateText(alarmParameters[number].chinese);
}

// Starts with 时间 and 地址 (Time and Address in English mode), then adds one header per quantity in
// cycleQuantities order.
QStringList continuousColumnHeaders()
{
    QStringList headers = translatedList(sampleColumns);
    // Headers are translated as the list is built, so a list fetched before a language switch
    // keeps the old language.
    for (const MeasuredQuantity &q : cycleQuantities())
        headers.append(translateText(q.label));
    return headers;
}

// One header per energy quantity, in energyQuantities order, through the same lookup; unlike
// continuousColumnHeaders there are no leading time or address columns.
QStringList energyColumnHeaders()
{
    QStringList names;
    for (const MeasuredQuantity &q : energyQuantities())
        names.append(translateText(q.label));
    return names;
}
