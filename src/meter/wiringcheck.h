// The commissioning check: judges one measurement cycle and the transformer
// ratios the way an engineer would by eye (a reversed CT, a voltage wire on
// the wrong terminal, a wrong ratio) and says what it found. Free functions
// on values, no I/O, so the command line, the exporter and the tests share it.
#pragma once

#include "checkthresholds.h"
#include "meterconfiguration.h"
#include "registermap/measurementmap.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

// Ordered: the weaker of two is the smaller, and the value is what the
// exporter publishes.
enum class CheckSeverity { Ok = 0, Warning = 1, Fault = 2 };

// One number a finding was judged on. Measured values are named by their
// quantity id ("phase_b_active_power") and keep its decimals.
struct CheckFigure
{
    QString name;
    double value = 0;
    int decimals = 0;
};

// A clause a finding adds to its short text: one phase's part of the story.
struct CheckPart
{
    const char *separator = "；"; // the source text put before it
    const char *message = "";
    QStringList arguments;
};

struct CheckFinding
{
    QString id; // stable snake_case name of the check
    CheckSeverity severity = CheckSeverity::Ok;
    QVector<CheckFigure> figures;
    // What the finding names: phases ("B"), lines ("AB") or the meter's
    // quantities that do not add up ("SB"); empty when nothing is wrong.
    QStringList subjects;
    // The Chinese source text of its short text, with its fill-ins; shown
    // through checkText.
    const char *message = "";
    QStringList arguments;
    // Further clauses after the message, each translated on its own.
    QVector<CheckPart> parts;
};

// The ids of every check in the fixed order checkWiring reports them.
const QStringList &wiringCheckIds();

// One finding per check, always all of them, in the order of wiringCheckIds.
QList<CheckFinding> checkWiring(const MeasurementMap &cycle, const TransformerRatios &ratios,
                                const CheckThresholds &thresholds = {});

// The findings of several cycles judged alike: each check with the weakest
// severity it had in any cycle, so that only what held in all of them is
// reported, with the figures of the last cycle that showed that severity.
QList<CheckFinding> persistentFindings(const QList<QList<CheckFinding>> &cycles);

// The finding's short text in the current language.
QString checkText(const CheckFinding &finding);
// Its figures as "name=value name=value", each value with its decimals.
QString checkFiguresText(const CheckFinding &finding);
// "ok", "warning" or "fault": fixed English for JSON and scripts.
QString severityKeyword(CheckSeverity severity);
// The severity as shown in a table, in the current language.
QString severityText(CheckSeverity severity);
