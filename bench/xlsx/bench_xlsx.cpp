// Times the workbook export and compares it with libxlsxwriter writing the
// same cells. Every measurement runs in a forked child so that its peak
// resident memory (ru_maxrss from wait4) belongs to that writer alone.
// Prints figures only.
#include "export/xlsxwriter.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <xlsxwriter.h>

#include <algorithm>
#include <cstdio>
#include <functional>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// main hands each writer to measure as a closure over a fixed output path and the shared headers
// and widths. measure forks, and the child builds its own rows with makeRows, notes VmRSS, calls
// the closure the given number of times and sends a ChildReport back through a pipe. The parent
// fills a Measurement from that report and from wait4's ru_maxrss, then removes the file, and
// print turns it into one line. The rows are built inside the child, so they count toward its
// peak, which is why inputKb is reported beside it.
constexpr int kColumns = 31;

// Columns 0 and 1 get fixed titles and the other 29 are numbered from 1, so column 2 is titled 值1
// and column 30 值29.
QStringList headers()
{
    QStringList list = {QStringLiteral("时间"), QStringLiteral("地址")};
    for (int c = 2; c < kColumns; ++c)
        list << QStringLiteral("值%1").arg(c - 1);
    return list;
}

QList<int> widths()
{
    // One width for each header: 20 for the time stamp, 8 for the address, then 12 for each of the
    // 29 values, 31 in all.
    QList<int> list = {20, 8};
    for (int c = 2; c < kColumns; ++c)
        list << 12;
    return list;
}

// Rows shaped like the polling history: a time stamp, an address and 29
// values with the table's decimals.
QList<QStringList> makeRows(int count)
{
    QList<QStringList> rows;
    rows.reserve(count);
    const QDateTime start(QDate(2024, 5, 1), QTime(8, 30, 0));
    for (int i = 0; i < count; ++i) {
        QStringList row;
        row.reserve(kColumns);
        row << start.addSecs(i).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
            << QString::number(1 + i % 3);
        for (int c = 2; c < kColumns; ++c) {
            // Columns 2 to 5 and 26 to 29 get three decimals, column 30 gets two and the rest one.
            const int decimals = c <= 5 || (c >= 26 && c <= 29) ? 3 : (c == 30 ? 2 : 1);
            // Values run from 230.0 to 230.0 + 0.37 × 100 = 267.0; for i = 0 and c = 2, (0 + 2) %
            // 101 = 2 gives "230.740".
            row << QString::number(230.0 + 0.37 * ((i * 7 + c) % 101), 'f', decimals);
        }
        rows << row;
    }
    return rows;
}

// field must include its colon. The number after it is returned, e.g. "VmRSS:   12345 kB" gives
// 12345, and -1 if the file cannot be read or the field is absent.
long residentKb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

bool writeWithLibxlsxwriter(const QString &path, const QStringList &head, const QList<int> &width,
                            const QList<QStringList> &rows, bool constantMemory)
{
    lxw_workbook_options options = {};
    // In constant-memory mode libxlsxwriter flushes each row once a later row is started, so rows
    // must come in ascending order, as the loop below writes them.
    options.constant_memory = constantMemory ? 1 : 0;
    const QByteArray file = QFile::encodeName(path);
    lxw_workbook *workbook = workbook_new_opt(file.constData(), &options);
    if (!workbook)
        return false;
    lxw_worksheet *sheet = workbook_add_worksheet(workbook, "电能数据");
    for (int c = 0; c < head.size(); ++c) {
        worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), width.value(c, 12), nullptr);
        worksheet_write_string(sheet, 0, lxw_col_t(c), head.at(c).toUtf8().constData(), nullptr);
    }
    // The same per-cell decision as our writer: numbers as numbers, the rest as text.
    for (int r = 0; r < rows.size(); ++r) {
        const QStringList &row = rows.at(r);
        for (int c = 0; c < row.size(); ++c) {
            bool ok = false;
            const double value = row.at(c).isEmpty() ? 0.0 : row.at(c).toDouble(&ok);
            if (ok)
                worksheet_write_number(sheet, lxw_row_t(r + 1), lxw_col_t(c), value, nullptr);
            else
                worksheet_write_string(sheet, lxw_row_t(r + 1), lxw_col_t(c),
                                       row.at(c).toUtf8().constData(), nullptr);
        }
    }
    // workbook_close writes the file and frees the workbook, so an error there counts as a failed
    // export.
    return workbook_close(workbook) == LXW_NO_ERROR;
}

struct Measurement
{
    bool ok = false;
    double millisecondsPerRun = 0;
    long inputKb = 0; // resident after the rows were built, before writing
    long peakKb = 0;  // ru_maxrss of the child
    qint64 fileBytes = 0;
};

// Sent as raw bytes over the pipe; both processes come from the same image after fork, so the
// layout matches.
struct ChildReport
{
    int ok;
    double millisecondsPerRun;
    long inputKb;
    qint64 fileBytes;
};

// Runs one writer in a child: builds the rows, then writes `runs` times.
Measurement measure(int rowCount, int runs, const QString &path,
                    const std::function<bool(const QList<QStringList> &)> &write)
{
    Measurement m;
    int fds[2];
    if (pipe(fds) != 0)
        return m;
    const pid_t child = fork();
    if (child < 0)
        return m;
    if (child == 0) {
        close(fds[0]);
        const QList<QStringList> rows = makeRows(rowCount);
        // Input memory is read after the rows exist but before the timer starts, so building the
        // rows is not timed.
        ChildReport report = {1, 0.0, residentKb("VmRSS:"), 0};
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < runs && report.ok; ++i)
            report.ok = write(rows) ? 1 : 0;
        report.millisecondsPerRun = double(timer.nsecsElapsed()) / 1e6 / runs;
        report.fileBytes = QFileInfo(path).size();
        const ssize_t written = ::write(fds[1], &report, sizeof report);
        // _exit skips the atexit handlers and static destructors the child inherited; the exit
        // code is 1 if the report was not fully written.
        _exit(written == ssize_t(sizeof report) ? 0 : 1);
    }
    close(fds[1]);
    ChildReport report = {};
    // A short read, e.g. when the child died before writing, leaves got false and the measurement
    // failed.
    const bool got = read(fds[0], &report, sizeof report) == ssize_t(sizeof report);
    close(fds[0]);
    int status = 0;
    struct rusage usage = {};
    // Blocks until the child ends and fills its resource usage, whose ru_maxrss is in kilobytes on
    // Linux.
    wait4(child, &status, 0, &usage);
    m.ok = got && report.ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    m.millisecondsPerRun = report.millisecondsPerRun;
    m.inputKb = report.inputKb;
    m.peakKb = usage.ru_maxrss;
    m.fileBytes = report.fileBytes;
    // The parent deletes the file after each measurement, so the next writer never starts beside
    // an earlier output; its size was already taken in the child.
    QFile::remove(path);
    return m;
}

void print(const char *label, const Measurement &m)
{
    if (!m.ok) {
        std::printf("%-44s FAILED\n", label);
        return;
    }
    std::printf("%-44s %10.2f ms %9.1f MiB peak %9.1f MiB input %9.1f MiB file\n", label,
                m.millisecondsPerRun, m.peakKb / 1024.0, m.inputKb / 1024.0,
                m.fileBytes / 1048576.0);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    // Optional argument: the row count of the large sheet.
    const int largeRows = argc > 1 ? std::max(1, atoi(argv[1])) : 100000;
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary directory\n");
        return 1;
    }
    const QStringList head = headers();
    const QList<int> width = widths();
    const QString ours = dir.filePath(QStringLiteral("ours.xlsx"));
    const QString theirs = dir.filePath(QStringLiteral("libxlsxwriter.xlsx"));
    auto writeOurs = [&](const QList<QStringList> &rows) {
        return writeXlsxFile(ours, head, width, rows);
    };
    // The outer lambda returns a closure holding constantMemory by value, so two calls yield two
    // independent writers.
    auto writeTheirs = [&](bool constantMemory) {
        return [&, constantMemory](const QList<QStringList> &rows) {
            return writeWithLibxlsxwriter(theirs, head, width, rows, constantMemory);
        };
    };

    std::printf("%d columns; time per export, peak resident memory of the process, memory "
                "held by the input rows, size of the file\n\n",
                kColumns);
    std::printf("Export of 100 samples (mean of 200 runs)\n");
    print("  writeXlsxFile", measure(100, 200, ours, writeOurs));
    print("  libxlsxwriter", measure(100, 200, theirs, writeTheirs(false)));

    std::printf("\nSheet of %d rows (one run)\n", largeRows);
    print("  writeXlsxFile", measure(largeRows, 1, ours, writeOurs));
    print("  libxlsxwriter", measure(largeRows, 1, theirs, writeTheirs(false)));
    print("  libxlsxwriter (constant_memory)", measure(largeRows, 1, theirs, writeTheirs(true)));
    return 0;
}
