// The language flag, the text lookup and the shared text lists.
//
// The test functions run in declaration order: the Chinese-mode ones come
// first because they also check that nothing has built the catalogue yet.

#include "texts/languagestate.h"
#include "texts/tooltexts.h"
#include "texts/translationcatalogue.h"

#include <QtTest>

#include <climits>

namespace {

// Switches English on for one scope and always restores Chinese, even when a
// check fails and returns early.
struct EnglishMode
{
    EnglishMode() { LanguageState::instance().setEnglish(true); }
    ~EnglishMode() { LanguageState::instance().setEnglish(false); }
    // Copying is deleted so that only one object restores Chinese, at the end of its own scope; a
    // copy's destructor would switch back to Chinese at some other point.
    EnglishMode(const EnglishMode &) = delete;
    EnglishMode &operator=(const EnglishMode &) = delete;
};

// The index is the alarm parameter number: alarmParameterName(n) must return entry n in Chinese
// mode. With 30 entries, 30 is the first number that has no name.
const QStringList alarmNamesChinese = {
    "平均电流(3I)",      "A相电流(IA)",      "B相电流(IB)",      "C相电流(IC)",
    "平均相电压(3U LN)", "A相电压(UAN)",     "B相电压(UBN)",     "C相电压(UCN)",
    "平均线电压(3U LL)", "AB线电压(UAB)",    "BC线电压(UBC)",    "CA线电压(UCA)",
    "总有功功率(P)",     "A相有功功率(PA)",  "B相有功功率(PB)",  "C相有功功率(PC)",
    "总无功功率(Q)",     "A相无功功率(QA)",  "B相无功功率(QB)",  "C相无功功率(QC)",
    "总视在功率(S)",     "A相视在功率(SA)",  "B相视在功率(SB)",  "C相视在功率(SC)",
    "总功率因数(PF)",    "A相功率因数(PFA)", "B相功率因数(PFB)", "C相功率因数(PFC)",
    "频率(F)",           "报警关闭(OFF)"};

// The 31 continuous-reading column headers, from time and address through frequency. The whole
// list is compared, so both the order and the count matter.
const QStringList continuousChinese = {
    "时间",         "地址",          "A相电流(A)",   "B相电流(A)",    "C相电流(A)",  "平均电流(A)",
    "A相电压(V)",   "B相电压(V)",    "C相电压(V)",   "平均相电压(V)", "AB线电压(V)", "BC线电压(V)",
    "CA线电压(V)",  "平均线电压(V)", "A相有功(W)",   "B相有功(W)",    "C相有功(W)",  "总有功(W)",
    "A相无功(var)", "B相无功(var)",  "C相无功(var)", "总无功(var)",   "A相视在(VA)", "B相视在(VA)",
    "C相视在(VA)",  "总视在(VA)",    "A相PF",        "B相PF",         "C相PF",       "总PF",
    "频率(Hz)"};

// The same 31 columns in the same order as continuousChinese, one English header for each Chinese
// one.
const QStringList continuousEnglish = {
    "Time",     "Address",        "IA (A)",   "IB (A)",        "IC (A)",  "I Avg (A)",
    "UA (V)",   "UB (V)",         "UC (V)",   "U Avg (V)",     "UAB (V)", "UBC (V)",
    "UCA (V)",  "U Line Avg (V)", "PA (W)",   "PB (W)",        "PC (W)",  "P Total (W)",
    "QA (var)", "QB (var)",       "QC (var)", "Q Total (var)", "SA (VA)", "SB (VA)",
    "SC (VA)",  "S Total (VA)",   "PFA",      "PFB",           "PFC",     "PF Total",
    "Freq (Hz)"};

// The nine energy column headers. energyEnglish gives the English text for each of them at the
// same position.
const QStringList energyChinese = {"正向有功电能", "正向无功电能", "反向有功电能",
                                   "反向无功电能", "总有功电能",   "总无功电能",
                                   "视在电能",     "净有功电能",   "净无功电能"};

const QStringList energyEnglish = {
    "Import Active Energy",   "Import Reactive Energy", "Export Active Energy",
    "Export Reactive Energy", "Total Active Energy",    "Total Reactive Energy",
    "Apparent Energy",        "Net Active Energy",      "Net Reactive Energy"};

// Checks each UTF-16 unit against 0x7f. An empty string counts as ASCII, which is why an empty
// English value is checked on its own. "(空)" is not ASCII because of its middle character, even
// though its brackets are.
bool isAscii(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() > 0x7f)
            return false;
    }
    return true;
}

} // namespace

class TranslationTest : public QObject
{
    Q_OBJECT

private slots:
    void startsInChineseWithoutCatalogue();
    void chineseModeReturnsArgument_data();
    void chineseModeReturnsArgument();
    void chineseModeListsAreChinese();

    // entries() in catalogueEntries is the first call here that builds the catalogue. Every slot
    // declared above it must run first for its isBuilt() check to hold.
    void catalogueEntries();
    void englishTexts_data();
    void englishTexts();
    void nearMissesStayChinese_data();
    void nearMissesStayChinese();
    void placeholdersFilledAfterLookup();
    void modeIsReadAtEachCall();
    void englishModeLists();
    void alarmNameOutOfRange_data();
    void alarmNameOutOfRange();
};

void TranslationTest::startsInChineseWithoutCatalogue()
{
    LanguageState &state = LanguageState::instance();
    // Two calls return the same object. The language starts as Chinese without any call to
    // setEnglish.
    QCOMPARE(&LanguageState::instance(), &state);
    QVERIFY(!state.isEnglish());
    QVERIFY(!TranslationCatalogue::isBuilt());
}

// In Chinese mode every kind of input comes back untouched: a catalogue key, a key with a
// full-width colon, a list text, a text that is no key, ASCII, and the empty string.
void TranslationTest::chineseModeReturnsArgument_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("catalogue key") << QString("设备已连接（地址：%1）");
    QTest::newRow("key with trailing full-width colon") << QString("错误：");
    QTest::newRow("list text") << QString("报警关闭(OFF)");
    QTest::newRow("not a key") << QString("这不是目录里的文字");
    QTest::newRow("ascii") << QString("Plain ASCII");
    QTest::newRow("empty") << QString("");
}

void TranslationTest::chineseModeReturnsArgument()
{
    QFETCH(QString, text);
    QCOMPARE(translateText(text), text);
    // The const char * form is given the UTF-8 bytes of the same text and must agree with the
    // QString form.
    QCOMPARE(translateText(text.toUtf8().constData()), text);
    // A lookup in Chinese mode must not build the catalogue as a side effect.
    QVERIFY(!TranslationCatalogue::isBuilt());
}

void TranslationTest::chineseModeListsAreChinese()
{
    QCOMPARE(continuousColumnHeaders(), continuousChinese);
    QCOMPARE(energyColumnHeaders(), energyChinese);
    for (unsigned n = 0; n < unsigned(alarmNamesChinese.size()); ++n)
        QCOMPARE(alarmParameterName(n), alarmNamesChinese.at(int(n)));
    // Number 30 gives a null QString, which is stricter than an empty one.
    QVERIFY(alarmParameterName(30).isNull());
    QVERIFY(!TranslationCatalogue::isBuilt());
}

void TranslationTest::catalogueEntries()
{
    const QHash<QString, QString> &catalogue = TranslationCatalogue::entries();
    QVERIFY(TranslationCatalogue::isBuilt());
    // A second call returns the same hash, so the catalogue is built once and then kept.
    QCOMPARE(&TranslationCatalogue::entries(), &catalogue);

    // A hash holds each key once, so the size is the number of distinct keys:
    // the window's 258 and every tool text besides them. A tool text that
    // repeated a window text would replace its English form.
    int toolTexts = 0;
    for (const CatalogueSection &section : toolTextSections())
        toolTexts += section.count;
    // If no sections were listed, the size check below would only compare against the window's
    // 258.
    QVERIFY(toolTexts > 0);
    QCOMPARE(catalogue.size(), 258 + toolTexts);
    // Every source text is Chinese and every shown English text is plain
    // ASCII: this catches a swapped pair and full-width punctuation that
    // slipped into an English text.
    for (auto it = catalogue.cbegin(); it != catalogue.cend(); ++it) {
        QVERIFY2(!isAscii(it.key()), qPrintable(it.key()));
        // An empty English text would pass the ASCII check at the next line, so emptiness is
        // rejected here first.
        QVERIFY2(!it.value().isEmpty(), qPrintable(it.key()));
        QVERIFY2(isAscii(it.value()), qPrintable(it.key()));
    }
    // Every text of the shared lists has an entry.
    for (const QStringList *list : {&alarmNamesChinese, &continuousChinese, &energyChinese}) {
        // Each alarm name, continuous header and energy header must be a key; otherwise its
        // English list entry would have no source.
        for (const QString &text : *list)
            QVERIFY2(catalogue.contains(text), qPrintable(text));
    }
}

void TranslationTest::englishTexts_data()
{
    QTest::addColumn<QString>("chinese");
    QTest::addColumn<QString>("english");

    QTest::newRow("title") << QString("TM8215C 上位机") << QString("TM8215C Upper Computer");
    // In a Qt label a single & marks a shortcut and && shows one ampersand, so the English text
    // keeps the doubled form.
    QTest::newRow("doubled ampersand 1")
        << QString("通信与召测") << QString("Communication && Reading");
    QTest::newRow("doubled ampersand 2") << QString("倍率与电能") << QString("Ratio && Energy");
    // The key ends in a full-width colon with no blank, while its English form ends in a colon and
    // a blank.
    QTest::newRow("trailing blank") << QString("错误：") << QString("Error: ");
    QTest::newRow("no colon") << QString("错误") << QString("Error");
    QTest::newRow("full-width brackets") << QString("周期间隔时间（s）") << QString("Interval (s)");
    QTest::newRow("placeholder in brackets")
        << QString("设备已连接（地址：%1）") << QString("Device connected (address: %1)");
    // Different keys may share one English text. Only a repeated key would be lost from the hash.
    QTest::newRow("shared value 1")
        << QString("设备连接成功（地址：%1）") << QString("Device connected (address: %1)");
    QTest::newRow("shared value 2")
        << QString("正在读取常规数据...") << QString("Reading regular data...");
    QTest::newRow("shared value 3")
        << QString("常规数据读取中...") << QString("Reading regular data...");
    QTest::newRow("full-width comma")
        << QString("设备已断开，已停止连续读取")
        << QString("Device disconnected. Continuous reading stopped.");
    QTest::newRow("mixed colons, six placeholders")
        << QString("报警参数读取完成：%1，上限:%2，下限:%3，延时:%4秒，零值报警:%5，闪烁:%6")
        << QString("Alarm settings: %1, upper: %2, lower: %3, delay: %4 s, zero alarm: %5, "
                   "flash: %6");
    QTest::newRow("line breaks")
        << QString("确认设置以下倍率：\n\n电流倍率：%1\n电压倍率：%2\n\n确定写入设备？")
        << QString("Set the following ratios?\n\nCurrent ratio: %1\nVoltage ratio: %2\n\n"
                   "Write to device?");
    QTest::newRow("line breaks, device info")
        << QString("型号：%1\n软件版本：%2\n硬件版本：%3\n规约版本：%4")
        << QString("Model: %1\nSoftware: %2\nHardware: %3\nProtocol: %4");
    // The key itself uses ASCII brackets; the near-miss list checks that the full-width form does
    // not match.
    QTest::newRow("ascii brackets in key") << QString("(空)") << QString("(empty)");
    QTest::newRow("division sign") << QString("填原始值：实际值 = 输入 ÷ %1")
                                   << QString("Enter raw value: actual = input / %1");
    QTest::newRow("tilde and full-width brackets")
        << QString("范围 0~%1（直接输入实际值，不用换算）")
        << QString("Range 0~%1 (enter the actual value; no conversion)");
    QTest::newRow("file name prefix") << QString("电能数据_") << QString("EnergyData_");
    QTest::newRow("file filter") << QString("Excel 文件 (*.xlsx)")
                                 << QString("Excel Files (*.xlsx)");
    QTest::newRow("hex placeholder")
        << QString("设备返回异常码 0x%1") << QString("Device returned exception code 0x%1");
    QTest::newRow("two placeholders, hex")
        << QString("电能控制返回未知值 %1 (0x%2)，可能是 C2.01 固件或该寄存器未定义")
        << QString("Energy control returned unknown value %1 (0x%2); possibly C2.01 firmware "
                   "or an undefined register.");
    QTest::newRow("list text") << QString("地址") << QString("Address");
    QTest::newRow("a window text beyond its own")
        << QString("地址 %1 请求超时") << QString("Address %1: request timed out");
}

// EnglishMode restores Chinese when the function returns, even if a QCOMPARE fails and returns
// early.
void TranslationTest::englishTexts()
{
    QFETCH(QString, chinese);
    QFETCH(QString, english);
    EnglishMode englishMode;
    QCOMPARE(translateText(chinese), english);
    QCOMPARE(translateText(chinese.toUtf8().constData()), english);
}

// The lookup is exact, with no normalising. A plain colon for a full-width one, one extra blank, 5
// in place of %1, "…" for "...", and a backslash followed by n in place of a line break each miss
// the key and come back unchanged.
void TranslationTest::nearMissesStayChinese_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("ascii colon") << QString("错误:");
    QTest::newRow("extra trailing blank") << QString("错误： ");
    QTest::newRow("ascii brackets") << QString("设备已连接(地址：%1)");
    QTest::newRow("filled placeholder") << QString("设备已连接（地址：5）");
    QTest::newRow("ellipsis character") << QString("正在读取常规数据…");
    QTest::newRow("missing blanks") << QString("设备地址必须在1-247之间");
    QTest::newRow("escaped instead of real line break")
        << QString("型号：%1\\n软件版本：%2\\n硬件版本：%3\\n规约版本：%4");
    QTest::newRow("full-width brackets where the key has ascii") << QString("（空）");
    QTest::newRow("not a key") << QString("这不是目录里的文字");
    // Even in English mode, the empty string comes back empty.
    QTest::newRow("empty") << QString("");
}

void TranslationTest::nearMissesStayChinese()
{
    QFETCH(QString, text);
    EnglishMode englishMode;
    QCOMPARE(translateText(text), text);
    QCOMPARE(translateText(text.toUtf8().constData()), text);
}

void TranslationTest::placeholdersFilledAfterLookup()
{
    const char *connected = "设备已连接（地址：%1）";
    // The key is looked up with %1 still in it and filled afterwards. In Chinese mode 17 simply
    // lands in the Chinese text.
    QCOMPARE(translateText(connected).arg(17), QString("设备已连接（地址：17）"));
    {
        EnglishMode englishMode;
        QCOMPARE(translateText(connected).arg(17), QString("Device connected (address: 17)"));
        // What is filled in is never looked up, even when it is a key itself.
        QCOMPARE(translateText("数据已导出到：%1").arg(QString("电能数据_1.xlsx")),
                 QString("Data exported to: 电能数据_1.xlsx"));
    }
}

void TranslationTest::modeIsReadAtEachCall()
{
    const QString key("设备已断开");
    QCOMPARE(translateText(key), key);
    // setEnglish is called directly here, and Chinese is restored before any comparison. A failing
    // check therefore cannot leave English on for the slots that follow.
    LanguageState::instance().setEnglish(true);
    const QString english = translateText(key);
    LanguageState::instance().setEnglish(false);
    QCOMPARE(english, QString("Device disconnected"));
    // Back in Chinese the catalogue stays in memory but is not consulted.
    QVERIFY(TranslationCatalogue::isBuilt());
    QCOMPARE(translateText(key), key);
    // The shared lists follow the mode at each call, just as translateText does.
    QCOMPARE(energyColumnHeaders(), energyChinese);
}

void TranslationTest::englishModeLists()
{
    EnglishMode englishMode;
    const QStringList continuous = continuousColumnHeaders();
    QCOMPARE(continuous.size(), 31);
    QCOMPARE(continuous, continuousEnglish);
    QCOMPARE(energyColumnHeaders(), energyEnglish);

    // Spot checks at numbers 0, 4, 9, 24, 28 and 29, spread over currents, voltages, power factor,
    // frequency and the last name.
    QCOMPARE(alarmParameterName(0), QString("Avg Current (3I)"));
    QCOMPARE(alarmParameterName(4), QString("Avg Phase Voltage (3U LN)"));
    QCOMPARE(alarmParameterName(9), QString("Line Voltage AB (UAB)"));
    QCOMPARE(alarmParameterName(24), QString("Total PF (PF)"));
    QCOMPARE(alarmParameterName(28), QString("Frequency (F)"));
    QCOMPARE(alarmParameterName(29), QString("Alarm Off (OFF)"));
    // Every number keeps its own name in English too.
    const QHash<QString, QString> &catalogue = TranslationCatalogue::entries();
    for (unsigned n = 0; n < unsigned(alarmNamesChinese.size()); ++n)
        QCOMPARE(alarmParameterName(n), catalogue.value(alarmNamesChinese.at(int(n))));
}

void TranslationTest::alarmNameOutOfRange_data()
{
    QTest::addColumn<unsigned>("number");
    QTest::addColumn<bool>("english");
    // Each number runs once per language, giving eight rows. UINT_MAX is the largest value the
    // unsigned parameter can hold.
    for (const unsigned number : {30u, 31u, 1000u, UINT_MAX}) {
        // The row name is formatted with %u, so the rows read for example "1000 english".
        QTest::addRow("%u chinese", number) << number << false;
        QTest::addRow("%u english", number) << number << true;
    }
}

void TranslationTest::alarmNameOutOfRange()
{
    QFETCH(unsigned, number);
    QFETCH(bool, english);
    LanguageState::instance().setEnglish(english);
    const QString name = alarmParameterName(number);
    // Chinese is restored before the verification so that a failure cannot leave English on.
    LanguageState::instance().setEnglish(false);
    QVERIFY(name.isNull());
}

// QTEST_GUILESS_MAIN runs the slots in declaration order under a QCoreApplication. The moc include
// is needed because the Q_OBJECT class lives in this .cpp.
QTEST_GUILESS_MAIN(TranslationTest)
#include "tst_translation.moc"
