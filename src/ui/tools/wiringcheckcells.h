// What the wiring check window shows of a finding beyond its short text: the
// check's name in the interface language and its figures as quantities with
// their units ("θA 25.8°, IA 5.000 A").
#pragma once

#include "meter/wiringcheck.h"

#include <QString>

// The check's name in the current language; an id the window does not know
// is shown as it is.
QString checkName(const QString &id);

// One figure as a symbol or a short name, its value and its unit; the spaces
// that must not break a line are no-break spaces.
QString figureText(const CheckFigure &figure);
// Every figure of the finding, separated by commas.
QString figuresText(const CheckFinding &finding);
