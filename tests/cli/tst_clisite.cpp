// tm8215c-cli site run as a process against a board of simulated meters with mixed
// settings: check shows exactly the differences, apply writes only those (each read back
// and journalled) and makes check clean, a meter that refuses or drops a write stops alone,
// a meter reporting another identity is never written, capture gives a file that checks
// clean, and a bad file is refused before anything is sent.
#include "clirun.h"
#include "metersim.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using KeysByAddress = QMap<int, QStringList>;
// Needed so that KeysByAddress can serve as a data column and in QCOMPARE through QVariant.
Q_DECLARE_METATYPE(KeysByAddress)

namespace {

// Meters 1 to 10 are the board of the file; 11 shares the line and is not in it.
const QString boardAddresses = QStringLiteral("1,2,3,4,5,6,7,8,9,10,11");

// What the static meters hold (ratio 40/1, alarm 5 253.0 207.0 5 0 1, counting) changed
// here and there; meter 11 holds what no file asks for.
const QStringList boardCommands = {"set 2 0x0925 10", "set 4 0x0923 80", "set 7 0x0A23 10",
                                   "set 11 0x0923 99"};

// The file: most settings once for the site, some meters with their own.
QString boardFile(const QString &port)
{
    // The site-wide settings, then one line on the given port. Meters inherit these settings
    // unless their own table overrides them.
    QString text =
        QStringLiteral(
            "name = \"Board 7\"\n"
            "current_ratio = 40\n"
            "voltage_ratio = 1\n"
            "energy = \"start\"\n"
            "alarm = { parameter = 5, upper = 253.0, lower = 207.0, delay = 5, zero_alarm = false, "
            "led_flash = true }\n"
            "[[line]]\n"
            "port = \"%1\"\n"
            "timeout_ms = 1000\n")
            .arg(port);
    // Against the simulated holdings these overrides give the expected differences. Meter 2's
    // voltage ratio of 10 matches its changed register, and meter 1's identity matches the default
    // meter. Meter 3 wants 160 but holds 40, meter 6 wants 250.0 but holds 253.0, and meter 8
    // wants stop while counting. Together with meter 4's ratio of 80 and meter 7's delay of 10,
    // that makes meters 3, 4, 6, 7 and 8.
    const QMap<int, QString> own = {
        {1, "name = \"Incomer\"\nlocation = \"Panel A\"\n"
            "identity = { model = \"TM8215C\", software = \"V1.03\" }\n"},
        {2, "voltage_ratio = 10\n"},
        {3, "current_ratio = 160\n"},
        {6, "alarm = { upper = 250.0 }\n"},
        {8, "energy = \"stop\"\n"},
    };
    // Only meters 1 to 10 get a table. value() gives an empty string for meters without their own
    // settings, so they get only an address.
    for (int address = 1; address <= 10; ++address)
        text += QStringLiteral("[[line.meter]]\naddress = %1\n").arg(address) + own.value(address);
    return text;
}

// The settings each meter of the board differs in, as the file and the journal name them.
const KeysByAddress boardDifferences = {{3, {"current_ratio"}},
                                        {4, {"current_ratio"}},
                                        {6, {"alarm.upper"}},
                                        {7, {"alarm.delay"}},
                                        {8, {"energy"}}};

// Starts one static simulator answering at addresses 1 to 11, then applies the board's changes
// followed by the extras. Because the extras come last, they can override a board change to the
// same register.
std::unique_ptr<MeterSim> startBoard(const QStringList &extraCommands = {})
{
    auto sim = std::make_unique<MeterSim>(
        QStringList{QStringLiteral("--static"), QStringLiteral("--address"), boardAddresses});
    // Returns null after a warning, so the caller's QVERIFY(sim) fails with the reason logged.
    if (!sim->start()) {
        qWarning("simulator: %s", qPrintable(sim->lastError()));
        return nullptr;
    }
    for (const QString &command : boardCommands + extraCommands)
        if (!sim->command(command)) {
            qWarning("simulator: %s", qPrintable(sim->lastError()));
            return nullptr;
        }
    return sim;
}

bool writeFile(const QString &path, const QString &text)
{
    QFile file(path);
    // Succeeds only if the file opens and every UTF-8 byte is written. WriteOnly truncates a file
    // that is already there.
    return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) == text.toUtf8().size();
}

QJsonObject jsonOf(const CliRun &run)
{
    // Output that is not valid JSON becomes an empty object. Later lookups then give defaults and
    // fail their comparisons instead of crashing.
    return QJsonDocument::fromJson(run.out.toUtf8()).object();
}

// Per meter of a check's JSON, the keys of the settings it differs in (meters without any
// left out).
KeysByAddress differingKeys(const QJsonObject &check)
{
    // A QMap, so addresses come out in ascending order, the same order as the expected tables.
    KeysByAddress keys;
    for (const QJsonValue &meter : check.value("meters").toArray()) {
        QStringList differing;
        for (const QJsonValue &setting : meter.toObject().value("settings").toArray())
            if (setting.toObject().value("state").toString() == "differs")
                differing << setting.toObject().value("key").toString();
        // Meters with no differing setting are left out, so a fully matching check gives an empty
        // map.
        if (!differing.isEmpty())
            keys.insert(meter.toObject().value("address").toInt(), differing);
    }
    return keys;
}

QList<QJsonObject> journalRows(const QString &path)
{
    QFile file(path);
    QList<QJsonObject> rows;
    // A missing journal gives an empty list, which the tests can compare against.
    if (!file.open(QIODevice::ReadOnly))
        return rows;
    // One JSON object per line. The empty piece after the final newline is skipped.
    for (const QByteArray &line : file.readAll().split('\n'))
        if (!line.isEmpty())
            rows << QJsonDocument::fromJson(line).object();
    return rows;
}

// The addresses that received a write (function 0x10) of any register.
QList<int> writtenAddresses(const MeterSim &sim)
{
    // Scans one address beyond the board, so a write to an address that is not configured would
    // also show up. The list is in ascending order, like QMap::keys().
    QList<int> addresses;
    for (int address = 1; address <= 12; ++address)
        if (!writtenRegisters(sim.receivedFrames(), address).isEmpty())
            addresses << address;
    return addresses;
}

} // namespace

// Each slot starts its own simulator and runs the CLI as separate processes against files in a
// shared temporary directory.
class TestCliSite : public QObject
{
    Q_OBJECT

private slots:
    void checkApplyCheck();
    void failedWriteStopsThatMeterAlone_data();
    void failedWriteStopsThatMeterAlone();
    void silentMeterAndAnotherIdentity();
    void captureChecksClean();
    void badInputSendsNothing_data();
    void badInputSendsNothing();

private:
    // Lives as long as the test object and is removed with it. All slots write into it, so each
    // one uses its own file names.
    QTemporaryDir dir;
};

void TestCliSite::checkApplyCheck()
{
    const auto sim = startBoard();
    QVERIFY(sim);
    const QString file = dir.filePath("board.toml");
    QVERIFY(writeFile(file, boardFile(sim->portPath())));

    // The check names exactly the differences, meter by meter, and nothing is written.
    CliRun run = runCli({"site", "check", file, "--format", "json"});
    // Exit code 7 reports that differences were found. Meter 11, which the file does not list, is
    // not in the report.
    QVERIFY2(run.exited && run.exitCode == 7, run.describe());
    QJsonObject check = jsonOf(run);
    QCOMPARE(check.value("meters").toArray().size(), 10);
    QCOMPARE(differingKeys(check), boardDifferences);
    for (const QJsonValue &meter : check.value("meters").toArray())
        QCOMPARE(meter.toObject().value("state").toString(), QString("answered"));
    // The meters follow the file's order, so index 3 is address 4, and its first setting is
    // current_ratio.
    const QJsonObject meter4 = check.value("meters").toArray().at(3).toObject();
    const QJsonObject ratio4 = meter4.value("settings").toArray().at(0).toObject();
    QCOMPARE(ratio4.value("wanted").toInt(), 40);
    QCOMPARE(ratio4.value("held").toInt(), 80);
    // Besides the settings, the check also reads the meter's measurements and energy and gives a
    // wiring verdict.
    QVERIFY(meter4.value("read").toObject().contains("measurements"));
    QVERIFY(meter4.value("read").toObject().contains("energy"));
    QVERIFY(!meter4.value("wiring").toObject().value("verdict").toString().isEmpty());
    // Identity (4 reads), ratios, alarm, energy control, the chain (3), the energy block.
    QCOMPARE(meter4.value("link").toObject().value("requests").toInt(), 11);
    // Five meters differ, each in exactly one setting.
    QCOMPARE(check.value("summary").toObject().value("differing").toInt(), 5);

    // Without --yes: the plan, nothing written.
    run = runCli({"site", "apply", file});
    // Without --yes the plan is printed with the held value before the wanted one, and the exit
    // code is still 7.
    QVERIFY2(run.exited && run.exitCode == 7, run.describe());
    QVERIFY2(run.out.contains("current_ratio: 80 -> 40"), run.describe());
    QCOMPARE(writtenAddresses(*sim), QList<int>());
    // By default the journal is named after the site file and placed next to it: board.toml gives
    // board.journal.jsonl.
    QVERIFY(!QFile::exists(dir.filePath("board.journal.jsonl")));

    run = runCli({"site", "apply", file, "--yes"});
    // Only meters 3, 4, 6, 7 and 8 receive writes.
    QVERIFY2(run.exited && run.exitCode == 0, run.describe());
    QCOMPARE(writtenAddresses(*sim), boardDifferences.keys());
    // One journal row per setting changed, beside the file.
    const QList<QJsonObject> rows = journalRows(dir.filePath("board.journal.jsonl"));
    KeysByAddress journalled;
    for (const QJsonObject &row : rows) {
        // QJsonObject::keys() is sorted, hence the alphabetical list. A successful row has no
        // error key.
        QCOMPARE(row.keys(), QStringList({"address", "after", "before", "line", "read_back",
                                          "result", "setting", "time"}));
        QCOMPARE(row.value("line").toString(), sim->portPath());
        QVERIFY2(isIsoTimestamp(row.value("time").toString()),
                 qPrintable(row.value("time").toString()));
        QCOMPARE(row.value("result").toString(), QString("ok"));
        // The value read back after the write must equal the value written, and must differ from
        // the value before.
        QCOMPARE(row.value("read_back"), row.value("after"));
        QVERIFY(row.value("before") != row.value("after"));
        journalled[row.value("address").toInt()] << row.value("setting").toString();
    }
    QCOMPARE(journalled, boardDifferences);
    // The last row is meter 8's energy change, the highest address among the differences. The held
    // counting state is journalled as start.
    const QJsonObject energy = rows.last();
    QCOMPARE(energy.value("before").toString(), QString("start"));
    QCOMPARE(energy.value("after").toString(), QString("stop"));

    run = runCli({"site", "check", file, "--format", "json"});
    // After the apply, a second check finds no differences and reports all ten meters matching.
    QVERIFY2(run.exited && run.exitCode == 0, run.describe());
    QCOMPARE(differingKeys(jsonOf(run)), KeysByAddress());
    QCOMPARE(jsonOf(run).value("summary").toObject().value("matching").toInt(), 10);
    // No progress line when stderr is not a terminal.
    QCOMPARE(run.err, QString());
}

void TestCliSite::failedWriteStopsThatMeterAlone_data()
{
    QTest::addColumn<QString>("fault"); // at meter 4, whose ratio is written first
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("result"); // of its journal row
    QTest::addColumn<QJsonValue>("readBack");
    // Meter 4 answers writes of 0x0923 with exception 4. The run exits with 4, and the meter's row
    // is failed with a null read_back.
    QTest::newRow("refused") << "write-exception 0x0923:4@4" << 4 << "failed" << QJsonValue();
    // Meter 4 confirms the write of 0x0923 but keeps 80. The run exits with 5, and the row records
    // differs with the read-back of 80.
    QTest::newRow("dropped") << "ignore-write 0x0923@4" << 5 << "differs" << QJsonValue(80);
}

void TestCliSite::failedWriteStopsThatMeterAlone()
{
    QFETCH(QString, fault);
    QFETCH(int, exitCode);
    QFETCH(QString, result);
    QFETCH(QJsonValue, readBack);
    // Meter 4 also differs in its alarm, written after its ratios.
    const auto sim = startBoard({"set 4 0x0A23 10", fault});
    QVERIFY(sim);
    const QString file = dir.filePath("stop.toml");
    // The file name includes the data tag, so the two rows' journals in the shared directory stay
    // apart.
    const QString journal =
        dir.filePath(QStringLiteral("stop-%1.jsonl").arg(QTest::currentDataTag()));
    QVERIFY(writeFile(file, boardFile(sim->portPath())));

    CliRun run = runCli({"site", "apply", file, "--yes", "--journal", journal});
    QVERIFY2(run.exited && run.exitCode == exitCode, run.describe());
    // The failure at meter 4's ratio stops that meter's remaining change, and the change is
    // reported as not written.
    QVERIFY2(run.out.contains("not written: alarm.delay: 10 -> 5"), run.describe());
    KeysByAddress journalled;
    for (const QJsonObject &row : journalRows(journal)) {
        const int address = row.value("address").toInt();
        journalled[address] << row.value("setting").toString();
        // Only meter 4 failed. Every other meter's row reads ok.
        QCOMPARE(row.value("result").toString(), address == 4 ? result : QString("ok"));
        if (address == 4) {
            QCOMPARE(row.value("read_back"), readBack);
            // Both faulty rows carry a non-empty error text.
            QCOMPARE(row.value("error").toString().isEmpty(), result == "ok");
        }
    }
    // Meter 4 appears only with current_ratio, because its alarm change was never journalled.
    KeysByAddress expected = boardDifferences;
    QCOMPARE(journalled, expected);
    // Its alarm was never sent; every other meter was brought to the file.
    QVERIFY(!writtenRegisters(sim->receivedFrames(), 4).contains(0x0A23));
    run = runCli({"site", "check", file, "--format", "json"});
    // Only meter 4 is left differing, in both settings, so the check still exits with 7.
    QVERIFY2(run.exited && run.exitCode == 7, run.describe());
    QCOMPARE(differingKeys(jsonOf(run)), KeysByAddress({{4, {"current_ratio", "alarm.delay"}}}));
}

void TestCliSite::silentMeterAndAnotherIdentity()
{
    // Meters 1 and 2 hold a current ratio of 50 against the file's 40. Meter 2's file entry asks
    // for software V2.00 while the meter reports V1.03. Address 5 does not answer on this line.
    const auto sim = threeMeters({}, {"set 1 0x0923 50", "set 2 0x0923 50"});
    QVERIFY(sim);
    const QString file = dir.filePath("identity.toml");
    QVERIFY(writeFile(file, QStringLiteral("name = \"Three\"\ncurrent_ratio = 40\n"
                                           "[[line]]\nport = \"%1\"\ntimeout_ms = 1000\n"
                                           "[[line.meter]]\naddress = 1\n"
                                           "[[line.meter]]\naddress = 2\n"
                                           "identity = { software = \"V2.00\" }\n"
                                           "[[line.meter]]\naddress = 5\n")
                                .arg(sim->portPath())));
    CliRun run = runCli({"site", "check", file, "--format", "json"});
    QVERIFY2(run.exited && run.exitCode == 3, run.describe()); // a silent meter tells most
    const QJsonArray meters = jsonOf(run).value("meters").toArray();
    QCOMPARE(differingKeys(jsonOf(run)),
             KeysByAddress({{1, {"current_ratio"}}, {2, {"current_ratio", "identity.software"}}}));
    // Index 1 is meter 2, and its second setting is identity.software.
    const QJsonObject software =
        meters.at(1).toObject().value("settings").toArray().at(1).toObject();
    QCOMPARE(software.value("held").toString(), QString("V1.03"));
    // Meter 5 is reported as silent and is given an error text instead of settings.
    QCOMPARE(meters.at(2).toObject().value("state").toString(), QString("silent"));
    QVERIFY(meters.at(2).toObject().value("error").toString().contains("no answer"));

    // Without --format the check prints text, with indented per-meter lines and wanted, held and
    // state columns.
    run = runCli({"site", "check", file});
    QVERIFY2(matches(run.out, R"(^  address 5: silent — address 5: no answer)"), run.describe());
    QVERIFY2(matches(run.out, R"(^    identity.software +V2.00 +V1.03 +differs$)"), run.describe());

    // Meter 2 is not the meter the file describes: only meter 1 is written.
    run = runCli({"site", "apply", file, "--yes"});
    // Still exits with 3 because of the silent meter. Meter 2's identity mismatch blocks its ratio
    // write.
    QVERIFY2(run.exited && run.exitCode == 3, run.describe());
    QVERIFY2(matches(run.out, R"(^  address 2: not written — .*identity\.software = V1\.03)"),
             run.describe());
    QCOMPARE(writtenAddresses(*sim), QList<int>{1});
}

void TestCliSite::captureChecksClean()
{
    const auto sim =
        startBoard({"set 8 0x0934 0", "set 9 0x0A20 29", "set 9 0x0A21 0", "set 9 0x0A22 0"});
    QVERIFY(sim);
    // Address 12 does not answer. That produces the one warning line, and the capture holds 11
    // meter tables.
    CliRun run = runCli({"site", "capture", "--port", sim->portPath(), "--addresses", "1-12",
                         "--name", "Captured board"});
    QVERIFY2(run.exited && run.exitCode == 0, run.describe());
    QCOMPARE(run.errLines().size(), 1);
    QVERIFY2(run.err.contains("no answer from address 12"), run.describe());
    QCOMPARE(run.out.count("[[line.meter]]"), 11);
    const QString file = dir.filePath("captured.toml");
    QVERIFY(writeFile(file, run.out));

    // The captured file, meter 11 included, must check clean against the same meters.
    run = runCli({"site", "check", file, "--format", "json"});
    QVERIFY2(run.exited && run.exitCode == 0, run.describe());
    const QJsonObject check = jsonOf(run);
    QCOMPARE(check.value("site").toString(), QString("Captured board"));
    QCOMPARE(check.value("summary").toObject().value("matching").toInt(), 11);
    // Each meter's own settings came along: meter 4's ratio, meter 8 stopped.
    const QJsonArray meters = check.value("meters").toArray();
    // Returns the wanted value of a key for the meter at that index, or a null value when the key
    // is absent.
    const auto wanted = [&](int index, const QString &key) {
        for (const QJsonValue &s : meters.at(index).toObject().value("settings").toArray())
            if (s.toObject().value("key").toString() == key)
                return s.toObject().value("wanted");
        return QJsonValue();
    };
    // The indexes follow the address order: 3 is meter 4, 10 is meter 11, 7 is meter 8 and 8 is
    // meter 9.
    QCOMPARE(wanted(3, "current_ratio"), QJsonValue(80));
    QCOMPARE(wanted(10, "current_ratio"), QJsonValue(99));
    QCOMPARE(wanted(7, "energy"), QJsonValue("stop"));
    QCOMPARE(wanted(8, "alarm.parameter"), QJsonValue(29));
}

void TestCliSite::badInputSendsNothing_data()
{
    QTest::addColumn<QString>("change"); // of the board's file: "OLD=>NEW"
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QString>("error"); // a pattern for the one line on stderr

    // The test inserts the file path after the first two words of these commands.
    const QStringList check{"site", "check"};
    const QStringList apply{"site", "apply", "--yes"};
    // Renames meter 3's own key. The error names the file position and the dotted key.
    QTest::newRow("unknown key") << "current_ratio = 160=>curent_ratio = 160" << apply
                                 << R"(bad\.toml:\d+:\d+: line\.meter\.curent_ratio: unknown key$)";
    QTest::newRow("out of range")
        << "current_ratio = 160=>current_ratio = 10000" << apply
        << R"(bad\.toml:\d+:\d+: line\.meter\.current_ratio: 10000 out of range)";
    // Meter 3's address becomes 2, so two meters share address 2.
    QTest::newRow("address twice")
        << "address = 3\n=>address = 2\n"
        << check << R"(bad\.toml:\d+:\d+: line\.meter\.address: .*twice)";
    // Meter 3's table loses its address line.
    QTest::newRow("meter without an address")
        << "address = 3\n=>\n"
        << check << R"(bad\.toml:\d+:\d+: line\.meter\.address: meter without an address$)";
    // The value is removed, which leaves text that does not parse.
    QTest::newRow("not TOML") << "energy = \"start\"=>energy = " << check
                              << R"(bad\.toml:\d+:\d+: )";
    // The port now points at the site file itself, a regular file.
    QTest::newRow("port is a plain file")
        << "port = \"PORT\"=>port = \"./bad.toml\"" << apply
        << R"(bad\.toml: line\.port: .*bad\.toml: a regular file, not a serial port$)";
    // A second line is added on the same placeholder port, so both lines get the same real port.
    QTest::newRow("one port in two lines")
        << "[[line.meter]]\naddress = 10\n=>[[line.meter]]\naddress = 10\n[[line]]\nport = "
           "\"PORT\"\n[[line.meter]]\naddress = 1\n"
        << check << R"(bad\.toml:\d+:\d+: line\.port: port .* belongs to another line)";
    // The file is left unchanged, and the journal path lies in a directory that does not exist.
    QTest::newRow("journal cannot be written")
        << QString() << QStringList{"site", "apply", "--yes", "--journal", "/nonexistent/j.jsonl"}
        << R"(cannot write the journal /nonexistent/j\.jsonl)";
}

void TestCliSite::badInputSendsNothing()
{
    QFETCH(QString, change);
    QFETCH(QStringList, command);
    QFETCH(QString, error);
    // A fresh simulator, so any frame it receives can be counted from zero.
    const auto sim = threeMeters();
    QVERIFY(sim);
    // The PORT placeholder lets the rows name the port before the real path is known.
    QString text = boardFile(QStringLiteral("PORT"));
    if (!change.isEmpty()) {
        const QStringList parts = change.split(QStringLiteral("=>"));
        // Fails a row whose old text is not in the file, so it cannot silently test the unchanged
        // file. Only the first occurrence is replaced.
        QVERIFY2(text.contains(parts.at(0)), qPrintable(parts.at(0)));
        text.replace(text.indexOf(parts.at(0)), parts.at(0).size(), parts.at(1));
    }
    const QString file = dir.filePath("bad.toml");
    // Every PORT left after the change becomes the simulator's port, including any added by the
    // change.
    QVERIFY(writeFile(file, text.replace(QStringLiteral("PORT"), sim->portPath())));

    const CliRun run = runCli(command.mid(0, 2) + QStringList{file} + command.mid(2));
    // Bad input exits with 1, with one stderr line and nothing on stdout.
    QVERIFY2(run.exited && run.exitCode == 1, run.describe());
    QCOMPARE(run.errLines().size(), 1);
    QVERIFY2(matches(run.err, error), run.describe());
    QCOMPARE(run.out, QString());
    // The next request is the first the meters ever heard.
    QVERIFY(runCli(withPort(*sim, {"read", "--what", "ratio"})).exitCode == 0);
    QVERIFY(sim->waitForReceivedFrames(1));
    // The ratio read is exactly one received frame, so a total of one shows that the failed run
    // sent nothing.
    QCOMPARE(sim->receivedFrames().size(), 1);
}

// Creates a QCoreApplication and runs every private slot with its data rows.
QTEST_GUILESS_MAIN(TestCliSite)
#include "tst_clisite.moc"
