// The site file: the documented example reads as it says, every mistake is
// named by file, line, column and key, a captured site reads back to itself,
// and a meter is compared and planned against what it should hold.
#include "meter/alarmparameters.h"
#include "meter/sitecomparison.h"
#include "meter/sitefile.h"
#include "meter/sitejournal.h"
#include "meter/sitewriter.h"
#include "texts/languagestate.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The path gives the folder that relative ports are joined to. On failure this helper only warns
// and returns the site as the parser left it, so callers detect problems through the site's
// fields.
Site parsed(const QByteArray &text)
{
    Site site;
    SiteFileError error;
    if (!parseSiteText(text, QStringLiteral("/sites/board.toml"), site, error))
        qWarning().noquote() << error.text();
    return site;
}

// The smallest text that parses: a name, one line with a port, and one meter with an address. Its
// first line, name = "Board" with its newline, is 15 bytes, so minimal.mid(15) is the same text
// without the name.
const QByteArray minimal = "name = \"Board\"\n"
                           "[[line]]\n"
                           "port = \"/dev/ttyUSB0\"\n"
                           "[[line.meter]]\n"
                           "address = 1\n";

} // namespace

class SiteFileTest : public QObject
{
    Q_OBJECT

private slots:
    // Errors are checked by English substrings, so the English texts must be active before any
    // test runs.
    void initTestCase() { LanguageState::instance().setEnglish(true); }

    void documentedExampleReads()
    {
        Site site;
        SiteFileError error;
        // SITE_EXAMPLE is a build-time path to the example site file, and that file must parse
        // without error.
        QVERIFY2(readSiteFile(QStringLiteral(SITE_EXAMPLE), site, error), qPrintable(error.text()));
        QCOMPARE(site.name, QStringLiteral("Building 3, main switchboard"));
        QCOMPARE(site.lines.size(), 2);
        QCOMPARE(site.meterCount(), 4);
        const SiteLine &first = site.lines[0];
        QCOMPARE(first.port, QStringLiteral("/dev/ttyUSB0"));
        QCOMPARE(first.baud, 9600);
        QCOMPARE(first.timeoutMs, 1000);

        // The incomer overrides the site's CT ratio and keeps the rest.
        const SiteMeter &incomer = first.meters[0];
        QCOMPARE(incomer.name, QStringLiteral("Incomer"));
        QCOMPARE(incomer.location, QStringLiteral("Panel A, top"));
        // 160 is the incomer's own current ratio; the voltage ratio of 1 and the other settings
        // come from the site level.
        QCOMPARE(*incomer.settings.currentRatio, quint16(160));
        QCOMPARE(*incomer.settings.voltageRatio, quint16(1));
        QCOMPARE(*incomer.settings.energyControl, quint16(EnergyStart));
        QCOMPARE(incomer.identity.model, QStringLiteral("TM8215C"));
        QVERIFY(incomer.identity.software.isEmpty());
        // 253.0 V and 207.0 V in the voltage alarm's tenths of a volt.
        QCOMPARE(*incomer.settings.alarm.parameter, quint16(4));
        // The alarm limits are stored in tenths of a volt, so the file's 253.0 becomes 2530.
        QCOMPARE(*incomer.settings.alarm.upperLimit, quint16(2530));
        QCOMPARE(*incomer.settings.alarm.lowerLimit, quint16(2070));
        QCOMPARE(*incomer.settings.alarm.delay, quint16(5));
        QCOMPARE(*incomer.settings.alarm.zeroAlarm, false);
        QCOMPARE(*incomer.settings.alarm.displayFlash, true);
        // The load power factor range is kept as the text the file gives, not parsed into numbers.
        QCOMPARE(incomer.settings.loadPowerFactors, QStringLiteral("0.8lag:0.95lead"));

        // A meter's own upper limit, the site's other alarm fields.
        const SiteMeter &lighting = first.meters[1];
        // This meter sets only its upper limit; its lower limit of 2070 still comes from the site.
        QCOMPARE(*lighting.settings.alarm.upperLimit, quint16(2500));
        QCOMPARE(*lighting.settings.alarm.lowerLimit, quint16(2070));
        QCOMPARE(*lighting.settings.currentRatio, quint16(40));
        QCOMPARE(first.meters[2].settings.loadPowerFactors, QStringLiteral("0.6lag:0.95lead"));

        // The second line's ratio holds for its meters.
        const SiteLine &gateway = site.lines[1];
        QCOMPARE(gateway.port, QStringLiteral("rtu+tcp://192.0.2.10:4001"));
        QCOMPARE(*gateway.meters[0].settings.currentRatio, quint16(20));
        // Meters are looked up by port and address; address 2 is not on the gateway line, so the
        // lookup yields nothing.
        QVERIFY(site.meter(gateway.port, 1));
        QVERIFY(!site.meter(gateway.port, 2));
    }

    void relativePortIsTakenFromTheFilesFolder()
    {
        const Site site = parsed("name = \"B\"\n[[line]]\nport = \"links/meter1\"\n"
                                 "[[line.meter]]\naddress = 3\n");
        // A port without a scheme or leading slash is joined to the folder of the path given to
        // the parser (/sites); an absolute device path stays as written.
        QCOMPARE(site.lines.value(0).port, QStringLiteral("/sites/links/meter1"));
        QCOMPARE(parsed(minimal).lines.value(0).port, QStringLiteral("/dev/ttyUSB0"));
    }

    void mistakesAreNamedWhereTheyStand_data()
    {
        QTest::addColumn<QByteArray>("text");
        // Line and column are 1-based and point at the offending value or table header. The key is
        // the dotted path of tables down to the field.
        QTest::addColumn<QString>("where"); // "line:column: key"
        QTest::addColumn<QString>("says");

        const QByteArray head = "name = \"B\"\n[[line]]\nport = \"/dev/ttyUSB0\"\n";
        QTest::newRow("unknown key of a meter")
            << head + "[[line.meter]]\naddress = 1\ncurent_ratio = 5\n"
            << "6:1: line.meter.curent_ratio"
            << "unknown key";
        // baud belongs to a line, not to the site, so at site level it is unknown.
        QTest::newRow("unknown key of the site")
            << "name = \"B\"\nbaud = 9600\n" + minimal.mid(15) << "2:1: baud"
            << "unknown key";
        // "alarm = { " is 10 characters and "parameter = 4, " another 15, so the misspelt field
        // starts at column 26.
        QTest::newRow("unknown alarm field")
            << head + "[[line.meter]]\naddress = 1\nalarm = { parameter = 4, uper = 3.0 }\n"
            << "6:26: line.meter.alarm.uper"
            << "unknown key";
        // "current_ratio = " is 16 characters, so the value sits at column 17; ratios must lie
        // from 0 to 9999.
        QTest::newRow("ratio beyond the register")
            << head + "current_ratio = 10000\n[[line.meter]]\naddress = 1\n"
            << "4:17: line.current_ratio"
            << "from 0 to 9999";
        QTest::newRow("ratio not a whole number")
            << head + "[[line.meter]]\naddress = 1\nvoltage_ratio = 1.5\n"
            << "6:17: line.meter.voltage_ratio"
            << "whole number";
        // Address values must lie from 1 to 247; "address = " puts the value at column 11.
        QTest::newRow("address 0 is broadcast") << head + "[[line.meter]]\naddress = 0\n"
                                                << "5:11: line.meter.address"
                                                << "from 1 to 247";
        QTest::newRow("address twice on a line")
            << head + "[[line.meter]]\naddress = 7\n[[line.meter]]\naddress = 7\n"
            << "7:11: line.meter.address"
            << "address 7 appears twice";
        QTest::newRow("meter without an address") << head + "[[line.meter]]\nname = \"x\"\n"
                                                  << "4:1: line.meter.address"
                                                  << "without an address";
        // /dev/../dev/ttyUSB0 names the same device as the first line's port, so the two count as
        // one port; "port = " puts the value at column 8.
        QTest::newRow("one port in two lines")
            << minimal + "[[line]]\nport = \"/dev/../dev/ttyUSB0\"\n[[line.meter]]\naddress = 2\n"
            << "7:8: line.port"
            << "belongs to another line";
        QTest::newRow("one gateway in two lines")
            << QByteArray("name = \"B\"\n[[line]]\nport = \"tcp://10.0.0.5:502\"\n"
                          "[[line.meter]]\naddress = 1\n[[line]]\n"
                          "port = \"rtu+tcp://10.0.0.5:502\"\n[[line.meter]]\naddress = 2\n")
            << "7:8: line.port"
            << "belongs to another line";
        // With parameter 0, an upper limit of 12.0 lies beyond that quantity's range, whose
        // maximum 9.999 the message names. 10 + 15 + 8 characters put the value at column 34.
        QTest::newRow("alarm limit beyond the quantity")
            << head + "[[line.meter]]\naddress = 1\nalarm = { parameter = 0, upper = 12.0 }\n"
            << "6:34: line.meter.alarm.upper"
            << "9.999";
        // A limit means nothing without the quantity it belongs to, so a limit with no parameter
        // is an error; the value sits at column 19.
        QTest::newRow("alarm limit without a parameter")
            << head + "[[line.meter]]\naddress = 1\nalarm = { upper = 1.0 }\n"
            << "6:19: line.meter.alarm.upper"
            << "alarm.parameter";
        // Parameters run from 0 to 29, so 30 is refused at column 23.
        QTest::newRow("alarm parameter beyond the list")
            << head + "[[line.meter]]\naddress = 1\nalarm = { parameter = 30 }\n"
            << "6:23: line.meter.alarm.parameter"
            << "from 0 to 29";
        // Even with parameter 29, a negative limit is refused; 10 + 16 + 8 characters put -1 at
        // column 35.
        QTest::newRow("alarm off, limit negative")
            << head + "[[line.meter]]\naddress = 1\nalarm = { parameter = 29, lower = -1 }\n"
            << "6:35: line.meter.alarm.lower"
            << "not below 0";
        // energy accepts only "start" or "stop"; "clear" is refused at column 10.
        QTest::newRow("energy clear is no state")
            << head + "energy = \"clear\"\n[[line.meter]]\naddress = 1\n"
            << "4:10: line.energy"
            << "\"start\" or \"stop\"";
        // load_pf needs a range of two parts, so a single value is refused.
        QTest::newRow("load range malformed")
            << head + "load_pf = \"0.8\"\n[[line.meter]]\naddress = 1\n"
            << "4:11: line.load_pf"
            << "invalid load power factor range";
        // Port 0 makes the gateway address invalid; the empty message text matches any wording, so
        // only the position is checked.
        QTest::newRow("malformed gateway")
            << QByteArray("name = \"B\"\n[[line]]\nport = \"tcp://host:0\"\n"
                          "[[line.meter]]\naddress = 1\n")
            << "3:8: line.port"
            << "";
        QTest::newRow("baud beyond the range") << head + "baud = 300\n[[line.meter]]\naddress = 1\n"
                                               << "4:8: line.baud"
                                               << "from 1200 to 921600";
        // Missing keys and tables are reported at 1:1, or at the header of the table that lacks
        // them.
        QTest::newRow("no name") << minimal.mid(15) << "1:1: name"
                                 << "no name";
        QTest::newRow("no line") << QByteArray("name = \"B\"\n") << "1:1: line"
                                 << "[[line]]";
        QTest::newRow("line without meters") << head << "2:1: line.meter"
                                             << "[[line.meter]]";
        // An unterminated string is a TOML syntax error; only the file name, the line and the
        // one-line form of the message are checked.
        QTest::newRow("not TOML") << QByteArray("name = \"B\nx") << "1:"
                                  << "";
    }

    void mistakesAreNamedWhereTheyStand()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, where);
        QFETCH(QString, says);
        Site site;
        SiteFileError error;
        QVERIFY(!parseSiteText(text, QStringLiteral("board.toml"), site, error));
        const QString line = error.text();
        // The message must begin with exactly the file name passed to the parser, followed by the
        // position and key.
        QVERIFY2(line.startsWith(QStringLiteral("board.toml:") + where), qPrintable(line));
        QVERIFY2(line.contains(says), qPrintable(line));
        // Each error must fit on one line, so it can be shown or logged as a single entry.
        QVERIFY2(!line.contains(QLatin1Char('\n')), qPrintable(line));
    }

    void capturedSiteReadsBackToItself()
    {
        HeldSettings held;
        held.ratios = TransformerRatios{40, 1};
        // The same values as the example's incomer alarm: parameter 4, upper 2530 and lower 2070
        // in tenths, and delay 5.
        held.alarm = AlarmSettings{4, 2530, 2070, 5, 0, 1};
        held.energyControl = EnergyStart;
        held.identity = DeviceIdentity{QStringLiteral("TM8215C "), QStringLiteral("V1.02"),
                                       QStringLiteral("H1"), QStringLiteral("P1")};
        HeldSettings other = held;
        other.ratios = TransformerRatios{60, 1};
        other.alarm = AlarmSettings{alarmOffIndex, 0, 0, 0, 1, 0};
        other.energyControl = EnergyStop;

        Site site;
        // The quote and backslash in the name must be escaped when written for the name to read
        // back unchanged.
        site.name = QStringLiteral("Board \"B\" \\ 2");
        SiteLine line;
        line.port = QStringLiteral("/dev/ttyUSB0");
        line.baud = 19200;
        line.meters << meterAsHeld(1, held) << meterAsHeld(2, other) << meterAsHeld(3, held);
        // A non-ASCII name checks that the text survives the UTF-8 round trip.
        line.meters[0].name = QStringLiteral("进线");
        site.lines << line;

        const QString text = siteFileText(site);
        // What all meters hold alike is written once, for the site.
        QVERIFY2(text.contains(QStringLiteral("\nvoltage_ratio = 1\n")), qPrintable(text));
        // The current ratio differs between meters (40, 60, 40), so it is written for each of the
        // three meters.
        QCOMPARE(text.count(QStringLiteral("voltage_ratio")), 1);
        QCOMPARE(text.count(QStringLiteral("current_ratio")), 3);

        Site back = parsed(text.toUtf8());
        QCOMPARE(back.name, site.name);
        QCOMPARE(back.lines.size(), 1);
        QCOMPARE(back.lines[0].baud, 19200);
        QCOMPARE(back.lines[0].meters.size(), 3);
        QCOMPARE(back.lines[0].meters[0].name, QStringLiteral("进线"));
        // Read back, each meter is what it held: nothing differs.
        for (int i = 0; i < 3; ++i) {
            // Meter index 1 was captured from other and the rest from held, so each is compared
            // with its own source.
            const QList<SettingComparison> compared =
                compareWithSite(back.lines[0].meters[i], i == 1 ? other : held);
            // An empty comparison list would make allMatch pass trivially, so at least one setting
            // must be compared.
            QVERIFY(!compared.isEmpty());
            QVERIFY2(allMatch(compared), qPrintable(text));
        }
    }

    void comparisonNamesEachDifference()
    {
        // The site wants current ratio 40, energy start, alarm parameter 4 with limits 2530 and
        // 2070, and model TM8215C; nothing else is named.
        Site site = parsed("name = \"B\"\ncurrent_ratio = 40\nenergy = \"start\"\n"
                           "alarm = { parameter = 4, upper = 253.0, lower = 207.0 }\n"
                           "[[line]]\nport = \"/dev/ttyUSB0\"\n"
                           "[[line.meter]]\naddress = 1\nidentity = { model = \"TM8215C\" }\n");
        const SiteMeter &meter = site.lines.value(0).meters.value(0);
        HeldSettings held;
        held.ratios = TransformerRatios{50, 1};
        held.alarm = AlarmSettings{4, 2530, 2000, 9, 1, 1};
        held.identity = DeviceIdentity{QStringLiteral("TM8215D"), {}, {}, {}};
        // The energy control was not read.

        QHash<QString, SettingComparison> byKey;
        for (const SettingComparison &c : compareWithSite(meter, held))
            byKey.insert(c.key, c);
        // Only the six settings the site names are compared; the voltage ratio, alarm delay and
        // flags are absent from the result.
        QCOMPARE(byKey.keys().size(), 6);
        QCOMPARE(byKey[QStringLiteral("current_ratio")].state, SettingComparison::Differs);
        QCOMPARE(byKey[QStringLiteral("current_ratio")].held.toInt(), 50);
        QCOMPARE(byKey[QStringLiteral("alarm.parameter")].state, SettingComparison::Matches);
        QCOMPARE(byKey[QStringLiteral("alarm.upper")].state, SettingComparison::Matches);
        QCOMPARE(byKey[QStringLiteral("alarm.lower")].state, SettingComparison::Differs);
        // The held lower limit of 2000 tenths is shown as 200 volts.
        QCOMPARE(settingValueText(byKey[QStringLiteral("alarm.lower")].held),
                 QStringLiteral("200"));
        QCOMPARE(byKey[QStringLiteral("energy")].state, SettingComparison::NotRead);
        // An unread group compares as NotRead, and its held value shows as "-".
        QCOMPARE(settingValueText(byKey[QStringLiteral("energy")].held), QStringLiteral("-"));
        QCOMPARE(byKey[QStringLiteral("identity.model")].state, SettingComparison::Differs);

        // The same limits under another parameter are not what is wanted.
        held.alarm = AlarmSettings{5, 2530, 2070, 0, 0, 0};
        // Under parameter 5, every alarm key differs, including upper and lower, whose numbers
        // still equal the wanted ones.
        for (const SettingComparison &c : compareWithSite(meter, held))
            if (c.key.startsWith(QLatin1String("alarm.")))
                QCOMPARE(c.state, SettingComparison::Differs);
    }

    void planWritesOnlyWhatDiffers()
    {
        // The site wants current ratio 40, energy stop, and alarm parameter 4 with lower limit
        // 207.0. The held alarm already matches, so only the ratios and the energy control are
        // planned, in that order.
        Site site = parsed("name = \"B\"\ncurrent_ratio = 40\nenergy = \"stop\"\n"
                           "alarm = { lower = 207.0, parameter = 4 }\n"
                           "[[line]]\nport = \"/dev/ttyUSB0\"\n[[line.meter]]\naddress = 1\n");
        const SiteMeter &meter = site.lines.value(0).meters.value(0);
        HeldSettings held;
        held.ratios = TransformerRatios{50, 7};
        held.alarm = AlarmSettings{4, 2530, 2070, 9, 1, 1};
        held.energyControl = EnergyStart;

        const QList<PlannedWrite> writes = planSiteWrites(meter, held);
        QCOMPARE(writes.size(), 2);
        // The voltage ratio the site leaves alone goes back as held.
        QCOMPARE(writes[0].group, PlannedWrite::Ratios);
        // The ratios group is written whole, so the wanted current of 40 is paired with the held
        // voltage ratio 7.
        QCOMPARE(writes[0].ratios, (TransformerRatios{40, 7}));
        QCOMPARE(writes[0].changes.size(), 1);
        QCOMPARE(writes[0].changes[0].key, QStringLiteral("current_ratio"));
        QCOMPARE(writes[1].group, PlannedWrite::EnergyControl);
        QCOMPARE(writes[1].energyControl, quint16(EnergyStop));

        // A group that was not read is never written.
        held.ratios.reset();
        // With the ratios unread, only the energy control remains to be written.
        const QList<PlannedWrite> unread = planSiteWrites(meter, held);
        QCOMPARE(unread.size(), 1);
        QCOMPARE(unread[0].group, PlannedWrite::EnergyControl);

        // An alarm write keeps the fields the site does not want as held.
        held.alarm = AlarmSettings{4, 2530, 1990, 9, 1, 1};
        // The ratios are still unread here, so the alarm write comes first, ahead of the energy
        // write.
        const QList<PlannedWrite> alarm = planSiteWrites(meter, held);
        QCOMPARE(alarm.value(0).group, PlannedWrite::Alarm);
        // Only the lower limit changes to 2070; the upper limit, delay and flags go back as held.
        QCOMPARE(alarm.value(0).alarm, (AlarmSettings{4, 2530, 2070, 9, 1, 1}));
    }

    void journalLineCarriesTheWrite()
    {
        JournalEntry entry;
        // The 250 ms must survive into the text, written in UTC as ISO 8601 with milliseconds and
        // a Z suffix.
        entry.time = QDateTime(QDate(2026, 12, 18), QTime(9, 30, 0, 250), Qt::UTC);
        entry.line = QStringLiteral("/dev/ttyUSB0");
        entry.address = 7;
        entry.setting = QStringLiteral("current_ratio");
        entry.before = 50;
        entry.after = 40;
        entry.result = QStringLiteral("differs");
        entry.error = QStringLiteral("read back 50");
        const QByteArray line = journalLine(entry);
        QVERIFY(line.endsWith('\n'));
        // Each entry is one JSON object on one line, ending in a newline.
        QCOMPARE(line.count('\n'), 1);
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        QCOMPARE(object.value(QStringLiteral("time")).toString(),
                 QStringLiteral("2026-12-18T09:30:00.250Z"));
        QCOMPARE(object.value(QStringLiteral("address")).toInt(), 7);
        QCOMPARE(object.value(QStringLiteral("before")).toInt(), 50);
        QCOMPARE(object.value(QStringLiteral("after")).toInt(), 40);
        // read_back was never set, yet the key must be present: a missing key would read as
        // undefined and fail isNull.
        QVERIFY(object.value(QStringLiteral("read_back")).isNull());
        QCOMPARE(object.value(QStringLiteral("result")).toString(), QStringLiteral("differs"));

        // Appended, never rewritten.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("journal.jsonl"));
        QString error;
        QVERIFY(appendToJournal(path, {entry}, error));
        QVERIFY(appendToJournal(path, {entry, entry}, error));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Three appended entries must all be present, so the second call adds to the file rather
        // than replacing it.
        QCOMPARE(file.readAll(), line + line + line);
        // A missing folder makes the append fail, and the error text names the file.
        QVERIFY(!appendToJournal(dir.filePath(QStringLiteral("no/such/folder/j.jsonl")), {entry},
                                 error));
        QVERIFY(error.contains(QStringLiteral("j.jsonl")));
    }
};

QTEST_GUILESS_MAIN(SiteFileTest)
#include "tst_sitefile.moc"
