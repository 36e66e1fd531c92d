/*
 * Data-driven tests of alarm values: parsing the operator's text into a raw register value,
 * formatting raw values back, and the option, hint and switch texts. Each test row sets the
 * language from its english column. init and cleanup put the language back to Chinese around every
 * row, so a row that fails cannot leave English on for the next. The per-index rows for zero,
 * maximum and one step over are generated from the groups table.
 */
#include "meter/alarmparameters.h"
#include "texts/languagestate.h"

#include <QtTest>

// Conversions between the limits the operator types and the meter's alarm
// registers, and the texts the alarm panel shows for them.
class TestAlarmParameters : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void parseAlarmValue_data();
    void parseAlarmValue();
    void texts_data();
    void texts();
    void switchTexts_data();
    void switchTexts();
};

namespace {

// One group of rows of the parameter table, written out here independently of
// the product's table so that a wrong scale or maximum there shows up.
struct Group
{
    // first and last are inclusive indexes; the groups together cover 0 to 28, and index 29, alarm
    // off, is tested on its own.
    int first;
    int last;
    // The group's scale shows in the decimals: raw 9999 reads as 9.999 with three of them and as
    // 9999 with none.
    const char *maximum;  // largest value, raw 9999
    const char *overStep; // maximum plus one step of the last decimal
};

const Group groups[] = {
    {0, 3, "9.999", "10.000"},   {4, 11, "999.9", "1000.0"},  {12, 23, "9999", "10000"},
    {24, 27, "9.999", "10.000"}, {28, 28, "99.99", "100.00"},
};

const QString notANumber = QStringLiteral("请输入数字");
const QString badIndex = QStringLiteral("报警参数选择必须在 0-29 之间");

// The expected range error carries the maximum exactly as the group writes it.
QString outOfRange(const char *maximum)
{
    return QStringLiteral("超出范围：0 ~ %1").arg(QLatin1String(maximum));
}

// Accepted rows always run in Chinese and expect an empty error.
void accepted(const QByteArray &name, int index, const QString &text, int raw)
{
    QTest::newRow(name.constData()) << false << index << text << true << raw << QString();
}

// The raw column is 0 for refused rows; parseAlarmValue compares raw only when ok.
void refused(const QByteArray &name, int index, const QString &text, const QString &error,
             bool english = false)
{
    QTest::newRow(name.constData()) << english << index << text << false << 0 << error;
}

} // namespace

void TestAlarmParameters::init()
{
    LanguageState::instance().setEnglish(false);
}

void TestAlarmParameters::cleanup()
{
    LanguageState::instance().setEnglish(false);
}

void TestAlarmParameters::parseAlarmValue_data()
{
    QTest::addColumn<bool>("english");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("raw");
    QTest::addColumn<QString>("error");

    // Each index gets three rows; for index 5 they are "5 zero", "5 maximum" with "999.9" giving
    // raw 9999, and "5 one step over" with "1000.0" refused as over 999.9.
    for (const Group &group : groups) {
        for (int index = group.first; index <= group.last; ++index) {
            const QByteArray tag = QByteArray::number(index);
            accepted(tag + " zero", index, QStringLiteral("0"), 0);
            accepted(tag + " maximum", index, QLatin1String(group.maximum), 9999);
            refused(tag + " one step over", index, QLatin1String(group.overStep),
                    outOfRange(group.maximum));
        }
    }

    // Rounding: half up, from the value as the operator typed it.
    accepted("current 5", 1, QStringLiteral("5"), 5000);
    // Index 1 has three decimals: 0.0005 scales to 0.5 and rounds to raw 1, while 0.0004 scales to
    // 0.4 and gives 0.
    accepted("current 0.0005 rounds up", 1, QStringLiteral("0.0005"), 1);
    accepted("current 0.0004 rounds down", 1, QStringLiteral("0.0004"), 0);
    // Index 5 has one decimal: 220.05 scales to 2200.5 and rounds up to 2201.
    accepted("voltage 220.05 rounds up", 5, QStringLiteral("220.05"), 2201);
    accepted("voltage 220.04 rounds down", 5, QStringLiteral("220.04"), 2200);
    accepted("power factor 0.5", 24, QStringLiteral("0.5"), 500);
    accepted("frequency 50", 28, QStringLiteral("50"), 5000);
    accepted("power 0.5 rounds up", 12, QStringLiteral("0.5"), 1);
    accepted("power 9998.4 rounds down", 12, QStringLiteral("9998.4"), 9998);
    // A tiny excess over the maximum is accepted as 9999, while 9999.000001 is refused, so any
    // tolerance must lie between the two.
    accepted("power within noise of maximum", 12, QStringLiteral("9999.0000000005"), 9999);
    refused("power beyond noise of maximum", 12, QStringLiteral("9999.000001"), outOfRange("9999"));
    // 99.995 is below 100 but rounds to raw 10000, above 9999, so it is refused.
    refused("frequency 99.995", 28, QStringLiteral("99.995"), outOfRange("99.99"));
    refused("current 10", 1, QStringLiteral("10"), outOfRange("9.999"));
    accepted("exponent notation", 5, QStringLiteral("2.2e2"), 2200);

    // What the operator may type around or instead of a number.
    accepted("blanks around", 1, QStringLiteral("  1.5\t"), 1500);
    accepted("minus zero", 5, QStringLiteral("-0"), 0);
    accepted("minus zero with decimals", 28, QStringLiteral("-0.00"), 0);
    // -0.001 is still a number, so it gets the range error, not the number error.
    refused("slightly negative", 1, QStringLiteral("-0.001"), outOfRange("9.999"));
    refused("empty", 1, QString(), notANumber);
    refused("blanks only", 1, QStringLiteral("   "), notANumber);
    refused("letters", 5, QStringLiteral("abc"), notANumber);
    refused("number with unit", 5, QStringLiteral("220 V"), notANumber);
    refused("decimal comma", 5, QStringLiteral("220,5"), notANumber);
    refused("nan", 5, QStringLiteral("nan"), notANumber);
    refused("NaN with blanks", 12, QStringLiteral(" NaN "), notANumber);
    // inf parses as a number and is refused by range, whereas nan is refused as not a number.
    refused("inf", 5, QStringLiteral("inf"), outOfRange("999.9"));
    refused("-inf", 5, QStringLiteral("-inf"), outOfRange("999.9"));

    // Alarm off: the limit fields are not used, whatever they hold.
    accepted("off ignores letters", 29, QStringLiteral("abc"), 0);
    accepted("off ignores a number", 29, QStringLiteral("5"), 0);
    accepted("off ignores nan", 29, QStringLiteral("nan"), 0);

    // Indexes the meter does not know are refused, not written as 0.
    refused("index 30", 30, QStringLiteral("5"), badIndex);
    // Out-of-range indexes get their own error instead of a raw value.
    refused("index 65535", 65535, QStringLiteral("5"), badIndex);
    refused("index -1", -1, QStringLiteral("5"), badIndex);

    // Error texts in English.
    refused("english letters", 1, QStringLiteral("x"), QStringLiteral("Please enter a number."),
            true);
    refused("english nan", 1, QStringLiteral("nan"), QStringLiteral("Please enter a number."),
            true);
    refused("english over", 28, QStringLiteral("100"), QStringLiteral("Out of range: 0 ~ 99.99"),
            true);
    refused("english index", 30, QStringLiteral("1"),
            QStringLiteral("Alarm parameter must be 0-29."), true);
}

void TestAlarmParameters::parseAlarmValue()
{
    QFETCH(bool, english);
    QFETCH(int, index);
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(int, raw);
    QFETCH(QString, error);

    LanguageState::instance().setEnglish(english);
    // The scope operator is needed because this slot's own name hides the free function.
    const AlarmValueParse result = ::parseAlarmValue(text, index);
    QCOMPARE(result.ok, ok);
    QCOMPARE(result.error, error);
    // Raw is compared only on accepted rows, since refused rows carry a placeholder 0.
    if (ok)
        QCOMPARE(int(result.raw), raw);
}

void TestAlarmParameters::texts_data()
{
    QTest::addColumn<bool>("english");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("raw");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("withUnit");
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("hint");

    // The text columns are written as UTF-8 literals and converted here, so Chinese and English
    // rows share one helper.
    const auto row = [](const char *name, bool english, int index, int raw, const char *value,
                        const char *withUnit, const char *option, const char *hint) {
        QTest::newRow(name) << english << index << raw << QString::fromUtf8(value)
                            << QString::fromUtf8(withUnit) << QString::fromUtf8(option)
                            << QString::fromUtf8(hint);
    };

    // Raw 5000 with three decimals formats as 5.000.
    row("current", false, 1, 5000, "5.000", "5.000 A", "A相电流(IA)",
        "单位：A，范围 0~9.999（直接输入实际值）");
    row("current en", true, 1, 5000, "5.000", "5.000 A", "Phase A Current (IA)",
        "Unit: A, range 0~9.999 (enter the actual value)");
    row("avg current", false, 0, 1, "0.001", "0.001 A", "平均电流(3I)",
        "单位：A，范围 0~9.999（直接输入实际值）");
    row("voltage", false, 5, 2201, "220.1", "220.1 V", "A相电压(UAN)",
        "单位：V，范围 0~999.9（直接输入实际值）");
    row("line voltage en", true, 11, 3800, "380.0", "380.0 V", "Line Voltage CA (UCA)",
        "Unit: V, range 0~999.9 (enter the actual value)");
    row("active power", false, 12, 9999, "9999", "9999 W", "总有功功率(P)",
        "单位：W，范围 0~9999（直接输入实际值）");
    row("reactive power en", true, 19, 0, "0", "0 var", "Phase C Reactive Power (QC)",
        "Unit: var, range 0~9999 (enter the actual value)");
    row("apparent power", false, 23, 120, "120", "120 VA", "C相视在功率(SC)",
        "单位：VA，范围 0~9999（直接输入实际值）");
    row("power factor", false, 24, 500, "0.500", "0.500 PF", "总功率因数(PF)",
        "单位：PF，范围 0~9.999（直接输入实际值）");
    row("frequency en", true, 28, 5000, "50.00", "50.00 Hz", "Frequency (F)",
        "Unit: Hz, range 0~99.99 (enter the actual value)");
    // Raw values above 9999 can be read back from a meter.
    row("raw above maximum", false, 4, 65535, "6553.5", "6553.5 V", "平均相电压(3U LN)",
        "单位：V，范围 0~999.9（直接输入实际值）");
    // With the alarm off, the raw value is shown unscaled and without a unit.
    row("alarm off", false, 29, 1234, "1234", "1234", "报警关闭(OFF)", "报警已关闭，无需填上下限");
    row("alarm off en", true, 29, 0, "0", "0", "Alarm Off (OFF)",
        "Alarm is off; limits are not used.");
    // Unknown indexes show the raw value as it is, name the index in the option text and have an
    // empty hint.
    row("unknown index", false, 30, 65535, "65535", "65535", "未知参数(30)", "");
    row("unknown index en", true, 300, 7, "7", "7", "Unknown parameter (300)", "");
    row("negative index", false, -1, 7, "7", "7", "未知参数(-1)", "");
}

void TestAlarmParameters::texts()
{
    QFETCH(bool, english);
    QFETCH(int, index);
    QFETCH(int, raw);
    QFETCH(QString, value);
    QFETCH(QString, withUnit);
    QFETCH(QString, option);
    QFETCH(QString, hint);

    LanguageState::instance().setEnglish(english);
    // raw is held as int in the table and narrowed to the register's 16 bits here.
    QCOMPARE(formatAlarmValue(quint16(raw), index), value);
    QCOMPARE(formatAlarmValueWithUnit(quint16(raw), index), withUnit);
    QCOMPARE(alarmOptionText(index), option);
    QCOMPARE(alarmHintText(index), hint);
}

void TestAlarmParameters::switchTexts_data()
{
    QTest::addColumn<bool>("english");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("zeroAlarm");
    QTest::addColumn<QString>("flash");

    QTest::newRow("off") << false << 0 << QStringLiteral("无报警") << QStringLiteral("无闪烁");
    QTest::newRow("on") << false << 1 << QStringLiteral("报警") << QStringLiteral("闪烁");
    // Any non-zero switch value reads as on, as 5 shows.
    QTest::newRow("any other value is on")
        << false << 5 << QStringLiteral("报警") << QStringLiteral("闪烁");
    QTest::newRow("off en") << true << 0 << QStringLiteral("No alarm")
                            << QStringLiteral("No flash");
    QTest::newRow("on en") << true << 1 << QStringLiteral("Alarm") << QStringLiteral("Flash");
}

void TestAlarmParameters::switchTexts()
{
    QFETCH(bool, english);
    QFETCH(int, value);
    QFETCH(QString, zeroAlarm);
    QFETCH(QString, flash);

    LanguageState::instance().setEnglish(english);
    QCOMPARE(zeroAlarmText(value), zeroAlarm);
    QCOMPARE(displayFlashText(value), flash);
}

// Nothing here needs widgets, so the tests run under a core application.
QTEST_GUILESS_MAIN(TestAlarmParameters)
#include "tst_alarmparameters.moc"
