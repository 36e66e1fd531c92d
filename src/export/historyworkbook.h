// The polling history as a one-sheet workbook: the table's 31 columns under
// their headers in the current language, numbers stored as numbers, and the
// nine energy counters after them for samples polled with their energy.
#pragma once

#include <QString>
#include <QStringList>

class SampleHistory;

// The headers of a sample row: the 31 of the history table, then with
// withEnergy the energy counters with their unit.
QStringList sampleColumnHeaders(bool withEnergy);

// False when the file could not be written whole; an existing file is then
// left as it was.
bool writeHistoryWorkbook(const QString &path, const SampleHistory &history,
                          bool withEnergy = false);
