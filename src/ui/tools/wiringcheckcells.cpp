// The wiring check window's names of the checks and its figures with units.
#include "wiringcheckcells.h"

#include "registermap/measuredquantity.h"
#include "texts/languagestate.h"

#include <QRegularExpression>

namespace {

using K = QuantityKind;

struct CheckNameText
{
    const char *id;
    const char *name; // Chinese source text
};

const CheckNameText checkNames[] = {
    {"voltage_missing", "电压缺相"},          {"voltage_unbalance", "电压不平衡"},
    {"voltage_reversed", "电压接反"},         {"current_missing", "电流缺相"},
    {"current_unbalance", "电流不平衡"},      {"ct_reversed", "电流互感器反向"},
    {"power_all_negative", "各相功率均为负"}, {"ct_wrong_phase", "电流互感器错相"},
    {"meter_consistency", "仪表数据一致性"},  {"frequency", "电网频率"},
};

// Figures the check computes, named in words.
struct NamedFigure
{
    const char *name;
    const char *label; // Chinese source text
    const char *unit;
};

const NamedFigure namedFigures[] = {
    {"median_phase_voltage", "相电压中位数", "V"},  {"missing_below_v", "缺相限值", "V"},
    {"voltage_unbalance_pct", "电压不平衡度", "%"}, {"unloaded_below_a", "空载限值", "A"},
    {"current_unbalance_pct", "电流不平衡度", "%"}, {"nominal_frequency", "额定频率", "Hz"},
    {"frequency_deviation_pct", "频率偏差", "%"},   {"load_angle_min_deg", "负载角下限", "°"},
    {"load_angle_max_deg", "负载角上限", "°"},      {"load_band_min_deg", "单相负载带下限", "°"},
    {"load_band_max_deg", "单相负载带上限", "°"},
};

// The figure as its label, value and unit. A symbol stays on the line of its
// value and a unit on the line of its number: a long list of figures breaks
// between them, or inside a label of words.
QString withUnit(const QString &label, const CheckFigure &figure, const QString &unit)
{
    const QChar noBreak(QChar::Nbsp);
    const QChar afterLabel = label.contains(QLatin1Char(' ')) ? QChar(QLatin1Char(' ')) : noBreak;
    QString text = label + afterLabel + formatMeasurement(figure.value, figure.decimals);
    if (unit.isEmpty())
        return text;
    // Degrees stay on their number, as written by hand.
    return unit == QStringLiteral("°") ? text + unit : text + noBreak + unit;
}

QString kindSymbol(K kind)
{
    switch (kind) {
    case K::Current:
        return QStringLiteral("I");
    case K::PhaseVoltage:
    case K::LineVoltage:
        return QStringLiteral("U");
    case K::ActivePower:
        return QStringLiteral("P");
    case K::ReactivePower:
        return QStringLiteral("Q");
    case K::ApparentPower:
        return QStringLiteral("S");
    case K::PowerFactor:
        return QStringLiteral("PF");
    case K::Frequency:
        return QStringLiteral("f");
    case K::Energy:
        break;
    }
    return {};
}

// The symbol an engineer writes for the quantity: "IA", "UAB", "ΣP".
QString quantitySymbol(const MeasuredQuantity &q)
{
    const QString symbol = kindSymbol(q.kind);
    switch (q.phase) {
    case Phase::A:
        return symbol + QLatin1Char('A');
    case Phase::B:
        return symbol + QLatin1Char('B');
    case Phase::C:
        return symbol + QLatin1Char('C');
    case Phase::AB:
        return symbol + QStringLiteral("AB");
    case Phase::BC:
        return symbol + QStringLiteral("BC");
    case Phase::CA:
        return symbol + QStringLiteral("CA");
    case Phase::Aggregate:
        // The totals of the powers are sums; the others are averages.
        if (q.kind == K::ActivePower || q.kind == K::ReactivePower || q.kind == K::ApparentPower)
            return QStringLiteral("Σ") + symbol;
        return symbol + QStringLiteral("avg");
    case Phase::None:
        break;
    }
    return symbol;
}

const MeasuredQuantity *quantityById(const QString &id)
{
    for (const MeasuredQuantity &q : cycleQuantities())
        if (id == QLatin1String(q.id))
            return &q;
    return nullptr;
}

// A figure whose name is built from a phase or a line, or null text.
QString patternedFigure(const CheckFigure &figure)
{
    static const QRegularExpression angle(QStringLiteral("^phase_([abc])_angle_deg$"));
    static const QRegularExpression product(
        QStringLiteral("^phase_([abc])_voltage_times_current$"));
    static const QRegularExpression sum(
        QStringLiteral("^phase_sum_(active|reactive|apparent)_power$"));
    static const QRegularExpression ratio(QStringLiteral("^(ab|bc|ca)_line_to_phase_ratio$"));
    QRegularExpressionMatch m = angle.match(figure.name);
    if (m.hasMatch())
        return withUnit(QStringLiteral("θ") + m.captured(1).toUpper(), figure, QStringLiteral("°"));
    m = product.match(figure.name);
    if (m.hasMatch()) {
        const QString phase = m.captured(1).toUpper();
        return withUnit(QStringLiteral("U%1×I%1").arg(phase), figure, unitOf(K::ApparentPower));
    }
    m = sum.match(figure.name);
    if (m.hasMatch()) {
        const QString kind = m.captured(1);
        const K k = kind == QLatin1String("active")     ? K::ActivePower
                    : kind == QLatin1String("reactive") ? K::ReactivePower
                                                        : K::ApparentPower;
        const QString s = kindSymbol(k);
        return withUnit(QStringLiteral("%1A+%1B+%1C").arg(s), figure, unitOf(k));
    }
    m = ratio.match(figure.name);
    if (m.hasMatch())
        return withUnit(translateText("%1 线电压与相电压之比").arg(m.captured(1).toUpper()), figure,
                        QString());
    return {};
}

// A figure the window has no name for keeps its own, with the unit its name
// ends in.
QString unnamedFigure(const CheckFigure &figure)
{
    static const struct
    {
        const char *suffix;
        const char *unit;
    } suffixes[] = {{"_pct", "%"}, {"_deg", "°"}, {"_hz", "Hz"}, {"_v", "V"}, {"_a", "A"}};
    for (const auto &s : suffixes)
        if (figure.name.endsWith(QLatin1String(s.suffix)))
            return withUnit(figure.name, figure, QString::fromUtf8(s.unit));
    return withUnit(figure.name, figure, QString());
}

} // namespace

QString checkName(const QString &id)
{
    for (const CheckNameText &check : checkNames)
        if (id == QLatin1String(check.id))
            return translateText(check.name);
    return id;
}

QString figureText(const CheckFigure &figure)
{
    if (const MeasuredQuantity *q = quantityById(figure.name))
        return withUnit(quantitySymbol(*q), figure, unitOf(q->kind));
    for (const NamedFigure &named : namedFigures)
        if (figure.name == QLatin1String(named.name))
            return withUnit(translateText(named.label), figure, QString::fromUtf8(named.unit));
    const QString patterned = patternedFigure(figure);
    return patterned.isEmpty() ? unnamedFigure(figure) : patterned;
}

QString figuresText(const CheckFinding &finding)
{
    QStringList figures;
    for (const CheckFigure &figure : finding.figures)
        figures << figureText(figure);
    return figures.join(QStringLiteral(", "));
}
