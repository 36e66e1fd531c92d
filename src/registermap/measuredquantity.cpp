/*
 * Keeps one static table of every measured quantity and derives everything else from it: the cycle
 * and energy subsets, lookups by kind and phase or by key, and each kind's decimals, unit and
 * label. table() builds the rows once, on its first call. The two subsets are filtered copies,
 * each made once into its own static, so they keep the table's order. Lookups return pointers into
 * the table's static storage, which lives until the program exits. The formatting helpers take a
 * value from a MeasurementMap and print it with the decimals of the quantity's kind.
 */
#include "registermap/measuredquantity.h"

namespace {

using B = MeasurementBlock;
using K = QuantityKind;
using P = Phase;

// clang-format off
const QVector<MeasuredQuantity> &table()
{
    // Each row gives the key, id, block, offset, divisor, kind, phase, Chinese label and English
    // label. Rows are in history-column order, not register order: the phase voltages at 46 come
    // before the line voltages at 38. Offsets in the regular and power-factor blocks step by two
    // and energy offsets step by four. Worked example: a raw 2301 at offset 46 with divisor 10
    // reads as 230.1 V. There are 24 regular, 4 power-factor, 1 frequency and 9 energy rows.
    static const QVector<MeasuredQuantity> quantities = {
        {"Phase A Current", "phase_a_current", B::Regular, 0, 1000, K::Current, P::A, "A相电流(A)", "IA (A)"},
        {"Phase B Current", "phase_b_current", B::Regular, 2, 1000, K::Current, P::B, "B相电流(A)", "IB (A)"},
        {"Phase C Current", "phase_c_current", B::Regular, 4, 1000, K::Current, P::C, "C相电流(A)", "IC (A)"},
        {"Average Current", "average_current", B::Regular, 8, 1000, K::Current, P::Aggregate, "平均电流(A)", "I Avg (A)"},
        {"Phase A Voltage", "phase_a_voltage", B::Regular, 46, 10, K::PhaseVoltage, P::A, "A相电压(V)", "UA (V)"},
        {"Phase B Voltage", "phase_b_voltage", B::Regular, 48, 10, K::PhaseVoltage, P::B, "B相电压(V)", "UB (V)"},
        {"Phase C Voltage", "phase_c_voltage", B::Regular, 50, 10, K::PhaseVoltage, P::C, "C相电压(V)", "UC (V)"},
        {"Average Phase Voltage", "average_phase_voltage", B::Regular, 54, 10, K::PhaseVoltage, P::Aggregate, "平均相电压(V)", "U Avg (V)"},
        {"AB Line Voltage", "ab_line_voltage", B::Regular, 38, 10, K::LineVoltage, P::AB, "AB线电压(V)", "UAB (V)"},
        {"BC Line Voltage", "bc_line_voltage", B::Regular, 40, 10, K::LineVoltage, P::BC, "BC线电压(V)", "UBC (V)"},
        {"CA Line Voltage", "ca_line_voltage", B::Regular, 42, 10, K::LineVoltage, P::CA, "CA线电压(V)", "UCA (V)"},
        {"Average Line Voltage", "average_line_voltage", B::Regular, 44, 10, K::LineVoltage, P::Aggregate, "平均线电压(V)", "U Line Avg (V)"},
        {"Phase A Active Power", "phase_a_active_power", B::Regular, 80, 10, K::ActivePower, P::A, "A相有功(W)", "PA (W)"},
        {"Phase B Active Power", "phase_b_active_power", B::Regular, 82, 10, K::ActivePower, P::B, "B相有功(W)", "PB (W)"},
        {"Phase C Active Power", "phase_c_active_power", B::Regular, 84, 10, K::ActivePower, P::C, "C相有功(W)", "PC (W)"},
        {"Total Active Power", "total_active_power", B::Regular, 86, 10, K::ActivePower, P::Aggregate, "总有功(W)", "P Total (W)"},
        {"Phase A Reactive Power", "phase_a_reactive_power", B::Regular, 88, 10, K::ReactivePower, P::A, "A相无功(var)", "QA (var)"},
        {"Phase B Reactive Power", "phase_b_reactive_power", B::Regular, 90, 10, K::ReactivePower, P::B, "B相无功(var)", "QB (var)"},
        {"Phase C Reactive Power", "phase_c_reactive_power", B::Regular, 92, 10, K::ReactivePower, P::C, "C相无功(var)", "QC (var)"},
        {"Total Reactive Power", "total_reactive_power", B::Regular, 94, 10, K::ReactivePower, P::Aggregate, "总无功(var)", "Q Total (var)"},
        {"Phase A Apparent Power", "phase_a_apparent_power", B::Regular, 96, 10, K::ApparentPower, P::A, "A相视在(VA)", "SA (VA)"},
        {"Phase B Apparent Power", "phase_b_apparent_power", B::Regular, 98, 10, K::ApparentPower, P::B, "B相视在(VA)", "SB (VA)"},
        {"Phase C Apparent Power", "phase_c_apparent_power", B::Regular, 100, 10, K::ApparentPower, P::C, "C相视在(VA)", "SC (VA)"},
        {"Total Apparent Power", "total_apparent_power", B::Regular, 102, 10, K::ApparentPower, P::Aggregate, "总视在(VA)", "S Total (VA)"},
        {"Phase A Power Factor", "phase_a_power_factor", B::PowerFactor, 0, 1000, K::PowerFactor, P::A, "A相PF", "PFA"},
        {"Phase B Power Factor", "phase_b_power_factor", B::PowerFactor, 2, 1000, K::PowerFactor, P::B, "B相PF", "PFB"},
        {"Phase C Power Factor", "phase_c_power_factor", B::PowerFactor, 4, 1000, K::PowerFactor, P::C, "C相PF", "PFC"},
        {"Total Power Factor", "total_power_factor", B::PowerFactor, 6, 1000, K::PowerFactor, P::Aggregate, "总PF", "PF Total"},
        {"Frequency", "frequency", B::Frequency, 0, 100, K::Frequency, P::None, "频率(Hz)", "Freq (Hz)"},
        {"Input Active Energy", "import_active_energy", B::Energy, 0, 10000, K::Energy, P::None, "正向有功电能", "Import Active Energy"},
        {"Input Reactive Energy", "import_reactive_energy", B::Energy, 4, 10000, K::Energy, P::None, "正向无功电能", "Import Reactive Energy"},
        {"Reverse Active Energy", "export_active_energy", B::Energy, 8, 10000, K::Energy, P::None, "反向有功电能", "Export Active Energy"},
        {"Reverse Reactive Energy", "export_reactive_energy", B::Energy, 12, 10000, K::Energy, P::None, "反向无功电能", "Export Reactive Energy"},
        {"Total Active Energy", "total_active_energy", B::Energy, 16, 10000, K::Energy, P::None, "总有功电能", "Total Active Energy"},
        {"Total Reactive Energy", "total_reactive_energy", B::Energy, 20, 10000, K::Energy, P::None, "总无功电能", "Total Reactive Energy"},
        {"Apparent Energy", "apparent_energy", B::Energy, 24, 10000, K::Energy, P::None, "视在电能", "Apparent Energy"},
        {"Net Active Energy", "net_active_energy", B::Energy, 28, 10000, K::Energy, P::None, "净有功电能", "Net Active Energy"},
        {"Net Reactive Energy", "net_reactive_energy", B::Energy, 32, 10000, K::Energy, P::None, "净无功电能", "Net Reactive Energy"},
    };
    // A function-local static is built on the first call, so nothing here depends on the order in
    // which other files initialise their statics.
    return quantities;
}
// clang-format on

QVector<MeasuredQuantity> select(bool energy)
{
    // With energy true this keeps the Energy-block rows; with false it keeps the regular,
    // power-factor and frequency rows, giving 24 + 4 + 1 = 29. Either way the table's order is
    // kept.
    QVector<MeasuredQuantity> selected;
    for (const MeasuredQuantity &q : table())
        if ((q.block == B::Energy) == energy)
            selected.append(q);
    return selected;
}

} // namespace

const QVector<MeasuredQuantity> &measuredQuantities()
{
    return table();
}

const QVector<MeasuredQuantity> &cycleQuantities()
{
    // Filtered once on first use. The returned reference stays valid for the rest of the run.
    static const QVector<MeasuredQuantity> quantities = select(false);
    return quantities;
}

const QVector<MeasuredQuantity> &energyQuantities()
{
    static const QVector<MeasuredQuantity> quantities = select(true);
    return quantities;
}

// Linear scan that returns the first row matching both fields. All nine energy rows share Energy
// and None, so findQuantity(Energy, None) yields the first of them, "Input Active Energy".
const MeasuredQuantity *findQuantity(QuantityKind kind, Phase phase)
{
    for (const MeasuredQuantity &q : table())
        if (q.kind == kind && q.phase == phase)
            return &q;
    return nullptr;
}

// An exact, case-sensitive comparison against the English key, not against the id or either label.
const MeasuredQuantity *findQuantity(const QString &key)
{
    for (const MeasuredQuantity &q : table())
        if (key == QLatin1String(q.key))
            return &q;
    return nullptr;
}

// Each kind's decimals match its divisor: 1000 gives 3, 10 gives 1, 100 gives 2 and 10000 gives 4.
// The final return 0 is reached only for a value outside the enumerators.
int decimalsOf(QuantityKind kind)
{
    switch (kind) {
    case K::Current:
    case K::PowerFactor:
        return 3;
    case K::PhaseVoltage:
    case K::LineVoltage:
    case K::ActivePower:
    case K::ReactivePower:
    case K::ApparentPower:
        return 1;
    case K::Frequency:
        return 2;
    case K::Energy:
        return 4;
    }
    return 0;
}

int decimalsOf(const MeasuredQuantity &quantity)
{
    return decimalsOf(quantity.kind);
}

// Returns string literals with static lifetime, so the caller may keep the pointer. A value
// outside the enum gets an empty literal.
const char *kindLabel(QuantityKind kind)
{
    switch (kind) {
    case K::Current:
        return "电流 (A)";
    case K::PhaseVoltage:
        return "相电压 (V)";
    case K::LineVoltage:
        return "线电压 (V)";
    case K::ActivePower:
        return "有功功率 (W)";
    case K::ReactivePower:
        return "无功功率 (var)";
    case K::ApparentPower:
        return "视在功率 (VA)";
    case K::PowerFactor:
        return "功率因数";
    case K::Frequency:
        return "频率 (Hz)";
    case K::Energy:
        return "电能数据 (kWh)";
    }
    return "";
}

// The power factor has no unit, so it yields an empty string rather than a symbol.
QString unitOf(QuantityKind kind)
{
    switch (kind) {
    case K::Current:
        return QStringLiteral("A");
    case K::PhaseVoltage:
    case K::LineVoltage:
        return QStringLiteral("V");
    case K::ActivePower:
        return QStringLiteral("W");
    case K::ReactivePower:
        return QStringLiteral("var");
    case K::ApparentPower:
        return QStringLiteral("VA");
    case K::PowerFactor:
        return QString();
    case K::Frequency:
        return QStringLiteral("Hz");
    case K::Energy:
        return QStringLiteral("kWh");
    }
    return QString();
}

// The 'f' format of QString::number ignores the system locale. For example, 230.14 with 1 decimal
// gives "230.1".
QString formatMeasurement(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

// QMap::value with a default means a missing key prints as zero, for example "0.000" at 3
// decimals; it never fails.
QString formatMeasurement(const MeasurementMap &data, const QString &key, int decimals)
{
    return formatMeasurement(data.value(key, 0.0), decimals);
}

QString formatQuantity(const MeasurementMap &data, const MeasuredQuantity &quantity)
{
    // The key is ASCII, so QLatin1String converts it exactly.
    return formatMeasurement(data, QLatin1String(quantity.key), decimalsOf(quantity));
}

// A new list is built on each call, in energyQuantities() order.
QStringList energyValueKeys()
{
    QStringList keys;
    for (const MeasuredQuantity &q : energyQuantities())
        keys.append(QLatin1String(q.key));
    return keys;
}
