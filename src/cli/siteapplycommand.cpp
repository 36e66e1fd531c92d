// tm8215c-cli site apply: the settings of a site file that a meter does not
// hold written to it and read back, every write journalled; without --yes the
// plan alone.
#include "sitecommands.h"

#include "commandsupport.h"
#include "meter/metersession.h"
#include "meter/siteapply.h"
#include "meterlink.h"
#include "sitelines.h"
#include "terminal/exitcode.h"
#include "terminal/sitecheckreport.h"
#include "texts/languagestate.h"

#include <QDir>
#include <QFileInfo>

namespace {

// One planned change, shown as key, then the held value, then the wanted value.
QString changeText(const SettingComparison &change)
{
    return QStringLiteral("%1: %2 -> %3")
        .arg(change.key, settingValueText(change.held), settingValueText(change.wanted));
}

// One journal row: the before and after values, the value read back, and the entry's result
// string.
QString journalRowText(const JournalEntry &entry)
{
    return QStringLiteral("%1: %2 -> %3 (%4 %5, %6)")
        .arg(entry.setting, settingValueText(entry.before), settingValueText(entry.after),
             translateText("回读"), settingValueText(entry.readBack), entry.result);
}

// Stopped, and any value not listed in the switch, fall through to the stopped text after the
// switch.
QString stateText(const MeterApply &m)
{
    switch (m.state) {
    case MeterApply::NotReached:
        return translateText("未处理");
    case MeterApply::NotWritten:
        return translateText("未写入");
    case MeterApply::AlreadyHeld:
        return translateText("已符合站点文件，无需写入");
    case MeterApply::Planned:
        return translateText("待写入");
    case MeterApply::Applied:
        return translateText("已写入并回读");
    case MeterApply::Stopped:
        break;
    }
    return translateText("已停止，其余设置未写入");
}

QString meterText(const MeterApply &m)
{
    QString text = QStringLiteral("  %1: %2").arg(meterHeading(m.meter), stateText(m));
    // The meter's error, when it has one, goes on the heading line after a dash.
    if (!m.error.isEmpty())
        text += QStringLiteral(" — ") + m.error;
    text += QLatin1Char('\n');
    QStringList lines;
    for (const JournalEntry &entry : m.journal)
        lines << journalRowText(entry);
    // Only planned or stopped meters list the changes that were not written, after their journal
    // rows.
    if (m.state == MeterApply::Planned || m.state == MeterApply::Stopped) {
        // What was not (or is not yet) written: the plan past the writes tried.
        const int firstUnwritten = m.written + ((m.failure || m.unconfirmed) ? 1 : 0);
        for (int i = firstUnwritten; i < m.plan.size(); ++i)
            for (const SettingComparison &change : m.plan.at(i).changes)
                lines << (m.state == MeterApply::Planned
                              ? changeText(change)
                              : translateText("未写入：%1").arg(changeText(change)));
    }
    for (const QString &line : lines)
        text += QStringLiteral("    ") + line + QLatin1Char('\n');
    return text;
}

QString summaryText(const QList<MeterApply> &meters, bool writing)
{
    // One counter per state, indexed by the enum value. The array is sized by Stopped + 1, so
    // Stopped must remain the highest state.
    int count[MeterApply::Stopped + 1] = {};
    int settings = 0;
    for (const MeterApply &m : meters) {
        ++count[m.state];
        // Counts the changes in every meter's plan, whatever that meter's state.
        for (const PlannedWrite &write : m.plan)
            settings += write.changes.size();
    }
    // Plan mode counts meters and settings still to write. Write mode counts applied and stopped
    // meters instead.
    if (!writing)
        return translateText("%1 台仪表：待写入 %2 台（%3 项设置），无需写入 %4，未写入 %5，"
                             "未处理 %6")
            .arg(meters.size())
            .arg(count[MeterApply::Planned])
            .arg(settings)
            .arg(count[MeterApply::AlreadyHeld])
            .arg(count[MeterApply::NotWritten])
            .arg(count[MeterApply::NotReached]);
    return translateText("%1 台仪表：已写入 %2，无需写入 %3，停止 %4，未写入 %5，未处理 %6")
        .arg(meters.size())
        .arg(count[MeterApply::Applied])
        .arg(count[MeterApply::AlreadyHeld])
        .arg(count[MeterApply::Stopped])
        .arg(count[MeterApply::NotWritten])
        .arg(count[MeterApply::NotReached]);
}

// Gathers one code per line and at most one per meter: the failure's code first, else
// ExitNotConfirmed, else ExitSiteDiffers for a meter not written or only planned. siteExitCode
// then picks by priority.
int exitCodeOf(const QList<MeterApply> &meters, const QList<OpenLine> &lines)
{
    QList<int> codes;
    for (const OpenLine &line : lines)
        codes << line.exitCode;
    for (const MeterApply &m : meters) {
        if (m.failure)
            codes << MeterLink::failure(*m.failure).exitCode;
        else if (m.unconfirmed)
            codes << ExitNotConfirmed;
        else if (m.state == MeterApply::NotWritten || m.state == MeterApply::Planned)
            codes << ExitSiteDiffers;
    }
    return siteExitCode(codes);
}

// FILE's folder and name with .journal.jsonl for its extension.
QString defaultJournal(const QString &file)
{
    const QFileInfo info(file);
    // For example, board.toml gives board.journal.jsonl in the same folder. completeBaseName drops
    // only the last suffix.
    return info.dir().filePath(info.completeBaseName() + QStringLiteral(".journal.jsonl"));
}

} // namespace

// Reads the site file and checks the journal when writing. It then opens every line, runs one
// SiteApply per opened line, prints each meter under its port with a summary, and derives the exit
// code.
int runSiteApply(const QStringList &arguments)
{
    QCommandLineParser parser;
    addFileLineOptions(parser);
    parser.addOptions({
        {QStringLiteral("yes"),
         QStringLiteral("really write (without it the plan is printed and nothing is written)")},
        {QStringLiteral("journal"),
         QStringLiteral("the journal every write is appended to, JSON Lines (default: beside "
                        "FILE, its name with .journal.jsonl, e.g. board.journal.jsonl)"),
         QStringLiteral("PATH")},
    });
    const int parsed = parseArguments(
        parser,
        QStringLiteral(
            "Writes to the meters of the site file FILE the settings they do not hold, each "
            "group (ratios, alarm, energy control) once and read back, and appends every write "
            "to the journal. A meter whose write fails or reads back otherwise stops there; the "
            "others go on. A meter that cannot be read, or reports another identity than the "
            "file names, is not written; meters not in the file never are. Without --yes the "
            "meters are only read and the plan printed: exit 0 when nothing needs writing, 7 "
            "when something does. When several things went wrong, the first of 2, 3, 4, 5, 7 "
            "is the exit code."),
        arguments, QStringLiteral("FILE"));
    if (parsed >= 0)
        return parsed;

    CommonOptions options;
    QString error;
    QString file;
    Site site;
    if (!readFileLineOptions(parser, options, error)) {
        printError(error);
        return ExitUsage;
    }
    if (!readSiteArgument(parser, file, site))
        return ExitUsage;
    const bool writing = parser.isSet(QStringLiteral("yes"));
    // --journal overrides the default path beside FILE.
    const QString journal = parser.isSet(QStringLiteral("journal"))
                                ? parser.value(QStringLiteral("journal"))
                                : defaultJournal(file);
    // A journal that cannot be written is found out before anything is sent.
    if (writing && !appendToJournal(journal, {}, error)) {
        printError(error);
        return ExitUsage;
    }

    SiteLines lines(site, options);
    // Every line is tried; a line that does not open stays listed with its exit code.
    lines.open();
    // run makes one SiteApply per opened line through this factory. unreachedMeter covers meters
    // run does not reach, and the text labels the progress line.
    const QList<MeterApply> meters = lines.run(
        [&](const OpenLine &line) {
            auto *apply = new SiteApply(line.link->session(), line.link);
            // Only write mode sets a journal, so plan mode never writes to it.
            if (writing)
                apply->setJournal(journal);
            // error is captured by reference. Each non-empty reason overwrites it, so only the
            // last reason reported is printed.
            QObject::connect(apply, &SiteApply::finished, apply,
                             [&error](bool, const QString &why) {
                                 if (!why.isEmpty())
                                     error = why;
                             });
            // The same apply object runs in PlanOnly mode without --yes and in Write mode with it.
            apply->start(*line.line, writing ? SiteApply::Mode::Write : SiteApply::Mode::PlanOnly);
            return apply;
        },
        &unreachedMeter, writing ? translateText("写入站点") : translateText("读取站点"));
    QString text =
        writing ? translateText("站点“%1”（%2）：写入并回读，日志 %3").arg(site.name, file, journal)
                : translateText("站点“%1”（%2）的写入计划；未写入任何数据（加 --yes "
                                "写入）")
                      .arg(site.name, file);
    text += QLatin1Char('\n');
    QString port;
    for (const MeterApply &m : meters) {
        // A port heading is printed whenever m.line differs from the previous meter's line.
        if (m.line != port) {
            port = m.line;
            text += port + QLatin1Char('\n');
        }
        text += meterText(m);
    }
    standardOutput() << text << summaryText(meters, writing) << '\n';
    // stdout is flushed so the report is out before the statistics go to stderr.
    standardOutput().flush();
    lines.printStatistics();
    // A reported reason wins over the meters' outcome: the command exits ExitUsage after the
    // report has been printed.
    if (!error.isEmpty()) {
        printError(error);
        return ExitUsage;
    }
    return exitCodeOf(meters, lines.lines());
}
