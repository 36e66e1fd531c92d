#ifndef ALARMPARAMETERS_H
#define ALARMPARAMETERS_H

#include <QString>
#include <QtGlobal>

// The meter's alarm watches one of 30 quantities. Entries 0 to 28 are
// measured quantities whose limits the operator types in the quantity's own
// unit; entry 29 switches the alarm off and its limits are never used.
constexpr int alarmParameterCount = 30;
constexpr int alarmOffIndex = 29;

// How the limits of one watched quantity map onto the 16-bit alarm registers.
struct AlarmParameterScale
{
    const char *unit; // symbol shown after a value; never translated
    int scale;        // raw register units per unit of the display value
    int decimals;     // decimals a display value is shown with
    double maximum;   // largest display value, the one of raw value 9999
};

// The scale of an entry, or nullptr for the alarm-off entry and for any index
// the meter does not know.
const AlarmParameterScale *alarmParameterScale(int index);

// Unit symbol of an entry; empty for the alarm-off entry and unknown indexes.
QString alarmUnit(int index);

// Largest display value of an entry with its own decimals ("9.999", "999.9",
// "9999", "99.99"); empty where the entry has no limits.
QString alarmMaximumText(int index);

// Raw register value as the operator reads it. Without a scale (alarm off, an
// unknown index read back from a meter) the raw value is shown as it is.
QString formatAlarmValue(quint16 raw, int index);

// formatAlarmValue followed by a blank and the unit when there is one.
QString formatAlarmValueWithUnit(quint16 raw, int index);

struct AlarmValueParse
{
    bool ok = false;
    quint16 raw = 0;
    QString error; // translated text for a warning box when !ok
};

// Converts a limit typed by the operator into its raw register value, rounding
// half up. For the alarm-off entry the text is ignored and 0 results, since
// the meter keeps no limits then; an index outside the selection is refused.
AlarmValueParse parseAlarmValue(const QString &text, int index);

// Text of an entry of the parameter selection in the current language.
QString alarmOptionText(int index);

// Hint shown under the limit fields for the selected entry; empty for an index
// outside the selection.
QString alarmHintText(int index);

// Texts of the zero-value alarm and LED-flash switches; any value other than 0
// means on, as the meter treats it.
QString zeroAlarmText(int value);
QString displayFlashText(int value);

#endif // ALARMPARAMETERS_H
