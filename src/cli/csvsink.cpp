#include "csvsink.h"

#include "meter/samplehistory.h"
#include "readresults.h"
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

} // namespace

bool CsvSink::open(const QString &path, const QStringList &header, QString &error)
{
    const QByteArray headerLine = csvLine(header);
    file.setFileName(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Append)) {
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
        file.seek(file.size());
        return true;
    }
    if (file.write(headerLine) != headerLine.size() || !file.flush()) {
        error = translateText("无法写入文件 %1：%2").arg(path, file.errorString());
        file.close();
        return false;
    }
    return true;
}

bool CsvSink::write(const MeterSample &sample)
{
    const QByteArray line = csvLine(sampleRowTexts(sample, isoTimestamp(sample.time)));
    return file.write(line) == line.size() && file.flush();
}
