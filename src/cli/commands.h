// The commands of tm8215c-cli. Each takes its own arguments (the command word
// first) and returns the process exit code.
#pragma once

#include <QStringList>
#include <QVector>

// A command word, what runs it, and its line in the program's help.
struct CommandEntry
{
    const char *name;
    int (*run)(const QStringList &arguments);
    const char *summary;
};

// One "  NAME  SUMMARY" line per command, the summaries in one column.
QString commandListText(const QVector<CommandEntry> &commands);
// The command `word` names, or null.
const CommandEntry *findCommand(const QVector<CommandEntry> &commands, const QString &word);
// An empty word, --help, -h or help: the program's (or a command's) help.
bool isHelpWord(const QString &word);

int runRead(const QStringList &arguments);
int runSet(const QStringList &arguments);
int runScan(const QStringList &arguments);
int runPoll(const QStringList &arguments);
int runCheck(const QStringList &arguments);
int runSite(const QStringList &arguments);
