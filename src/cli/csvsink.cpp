#include "csvsink.h"

#include "meter/samplehistory.h"
#include "terminal/readresults.h"
#include "texts/languagestate.h"

namespace {

QByteArray csvLine(const QStringList &fields)
{
    QStringList quoted;
    quoted.reserve(fields.size());
    for (const QString &field : fields)
        quoted << csvField(field);
    return quoted.join(QLatin1Char(',')).toUtf8() + '\n';
}

// Read backwards in steps of this much to find where the last row ends.
constexpr qint64 TailStep = 4096;

} // namespace

bool CsvSink::open(const QString &path, const QStringList &header, QString &error)
{
    const QByteArray headerLine = csvLine(header);
    dropped = 0;
    file.setFileName(path);
    // Unbuffered, so that a row the disk did not take whole is known at once
    // and nothing of it waits in a buffer to reach the file at close.
    if (!file.open(QIODevice::ReadWrite | QIODevice::Append | QIODevice::Unbuffered)) {
        error = translateText("无法打开文件 %1：%2").arg(path, file.errorString());
        return false;
    }
    if (file.size() > 0) {
        file.seek(0);
        const QByteArray first = file.readLine(headerLine.size() + 1);
        if (first != headerLine) {
            file.close();
            error = translateText("%1 已有其他表头的数据，不会追加或覆盖").arg(path);
            return false;
        }
        if (!dropIncompleteRow()) {
            error = translateText("无法写入文件 %1：%2").arg(path, file.errorString());
            file.close();
            return false;
        }
        wholeRowsEnd = file.size();
        return true;
    }
    if (file.write(headerLine) != headerLine.size()) {
        error = translateText("无法写入文件 %1：%2").arg(path, file.errorString());
        file.resize(0);
        file.close();
        return false;
    }
    wholeRowsEnd = headerLine.size();
    return true;
}

bool CsvSink::dropIncompleteRow()
{
    // The header ends with a newline, so one is always found.
    const qint64 size = file.size();
    qint64 end = size;
    while (end > 0) {
        const qint64 start = qMax<qint64>(0, end - TailStep);
        if (!file.seek(start))
            return false;
        const int newline = file.read(end - start).lastIndexOf('\n');
        if (newline >= 0) {
            end = start + newline + 1;
            break;
        }
        end = start;
    }
    if (end == size)
        return true;
    if (!file.resize(end))
        return false;
    dropped = size - end;
    return true;
}

bool CsvSink::write(const MeterSample &sample)
{
    QStringList fields = sampleRowTexts(sample, isoTimestamp(sample.time));
    if (energyColumns)
        fields << sampleEnergyTexts(sample);
    const QByteArray line = csvLine(fields);
    if (file.write(line) == line.size()) {
        wholeRowsEnd += line.size();
        return true;
    }
    // Half a row would glue itself to the first row of the next run.
    file.resize(wholeRowsEnd);
    return false;
}
