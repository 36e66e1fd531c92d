// Polling samples written to a CSV file as they come: one header line, one
// row per sample, each row written whole or taken back, so a file cut short
// by a pulled plug or a full disk holds complete rows only. An existing file
// is appended to when it starts with the same header, and refused otherwise;
// an incomplete last row left by an earlier run is dropped first.
#pragma once

#include "meter/metersample.h"

#include <QFile>
#include <QStringList>

class CsvSink
{
public:
    // withEnergy: each row carries the sample's nine energy counters after its
    // 31 cells, as the header given to open() must say.
    explicit CsvSink(bool withEnergy = false) : energyColumns(withEnergy) {}

    bool open(const QString &path, const QStringList &header, QString &error);
    bool write(const MeterSample &sample);
    void close() { file.close(); }
    bool isOpen() const { return file.isOpen(); }
    // The size of the incomplete last row open() cut off; 0 when there was none.
    qint64 droppedBytes() const { return dropped; }

private:
    bool dropIncompleteRow();

    QFile file;
    bool energyColumns;
    qint64 dropped = 0;
    // Where the last whole row ends: a row the disk took only part of is cut
    // back to here.
    qint64 wholeRowsEnd = 0;
};
