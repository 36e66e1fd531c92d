// Polling samples written to a CSV file as they come: one header line, one
// row per sample, each row flushed whole, so a file cut short by a pulled
// plug or Ctrl-C holds complete rows only. An existing file is appended to
// when it starts with the same header, and refused otherwise.
#pragma once

#include "meter/metersample.h"

#include <QFile>
#include <QStringList>

class CsvSink
{
public:
    bool open(const QString &path, const QStringList &header, QString &error);
    bool write(const MeterSample &sample);
    void close() { file.close(); }
    bool isOpen() const { return file.isOpen(); }

private:
    QFile file;
};
