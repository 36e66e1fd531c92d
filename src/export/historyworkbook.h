// The polling history as a one-sheet workbook: the table's 31 columns under
// their headers in the current language, numbers stored as numbers.
#pragma once

#include <QString>

class SampleHistory;

// False when the file could not be written whole; an existing file is then
// left as it was.
bool writeHistoryWorkbook(const QString &path, const SampleHistory &history);
