// The main window against the simulated meter: construction, settings,
// language, the connection and the read chain, failures and the enabling rule.
#include "modbus/mbapframe.h"
#include "modbus/modbusframe.h"
#include "texts/languagestate.h"
#include "windowfixture.h"

#include <QDir>
#include <QFile>
#include <QMetaMethod>
#include <QSerialPortInfo>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QtTest>

namespace {

// Builds the path of the settings store that QSettings writes for the same organisation and
// application names that storeSettings and the tests use. It is resolved under XDG_CONFIG_HOME, so
// the tests can check whether the file exists and compare its contents directly.
QString settingsFile()
{
    return QDir(qEnvironmentVariable("XDG_CONFIG_HOME"))
        .filePath(QStringLiteral("Brantel/TM8215C_UpperComputer.conf"));
}

// Writes only the ui/english key. The QSettings object goes out of scope at the end of the
// function and saves the value, so a window built afterwards finds it as the stored language.
void storeSettings(bool english)
{
    QSettings settings("Brantel", "TM8215C_UpperComputer");
    settings.setValue("ui/english", english);
}

// Every enabled state the window's rule can produce, in a fixed order.
QString enabledStates(Ui::MainWindow *ui)
{
    // The order of this list fixes which character belongs to which widget. It holds 24 widgets,
    // which enablingRule groups as 8, 3, 6, 3, 3 and 1. Reordering the list or adding a widget
    // changes every expected string there.
    const QList<QWidget *> widgets = {
        ui->connectButton,          ui->disconnectButton,  ui->readDataButton,
        ui->testEnergyButton,       ui->readAllButton,     ui->startContinuousButton,
        ui->stopContinuousButton,   ui->exportButton,      ui->comboBoxPort,
        ui->comboBoxBaudRate,       ui->spinBoxInterval,   ui->readRatioButton,
        ui->setRatioButton,         ui->readAlarmButton,   ui->setAlarmButton,
        ui->readAddressButton,      ui->setAddressButton,  ui->spinBoxStartAddress,
        ui->spinBoxEndAddress,      ui->checkBoxCycleRead, ui->readEnergyControlButton,
        ui->setEnergyControlButton, ui->deviceInfoButton,  ui->comboReadAddress};
    QString states;
    // Appends '1' for each enabled widget and '0' for each disabled one. For example, "10000000"
    // as the first group means only connectButton is enabled among the link and read buttons.
    for (QWidget *w : widgets)
        states += w->isEnabled() ? '1' : '0';
    return states;
}

} // namespace

// QtTest runs each private slot in declaration order, with init before each test and cleanup after
// it. The *_data slots supply rows to the test function of the same name.
class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void constructionDefaults();
    void slotsInDeclarationOrder();
    void resultSlotsHandResultsToTheSession();
    void firstRunWritesNothing();
    void storedEnglishOpensInEnglish();
    void languageChangeWritesBothKeys();
    void connectReadsEverything();
    void connectThroughAGateway_data();
    void connectThroughAGateway();
    void oneShotReads_data();
    void oneShotReads();
    void timeoutOutsidePolling();
    void exceptionShowsErrorText();
    void enablingRule();
    void languageSwitchRerendersOnlyFilledViews();
    void connectRefusesAddressesOutsideUnicastRange_data();
    void connectRefusesAddressesOutsideUnicastRange();
    void noRequestToMisreadAddress_data();
    void noRequestToMisreadAddress();
    void readAllEndsWhenEnergyStepIsRefused();
    void closingWhileConnected();
    void closingWhilePolling();
};

void TestMainWindow::init()
{
    // Deleting the store makes every test start as a first run. constructionDefaults and
    // languageChangeWritesBothKeys rely on no stored language or geometry.
    QFile::remove(settingsFile());
    // The language state reached through instance() is not owned by any window, so an English
    // switch in one test would otherwise carry into the next.
    LanguageState::instance().setEnglish(false);
}

void TestMainWindow::cleanup()
{
    // Resetting here as well keeps Chinese for the next test even when a test stops at a failed
    // check after switching to English.
    LanguageState::instance().setEnglish(false);
}

void TestMainWindow::constructionDefaults()
{
    // Because init removed the store, this window starts from built-in defaults, and every text
    // checked below is the Chinese one.
    MainWindow window;
    MainWindowTestAccess access(window);
    Ui::MainWindow *ui = access.ui();
    QCOMPARE(window.windowTitle(), QString("TM8215C 上位机"));
    QCOMPARE(window.size(), QSize(1360, 860));
    QCOMPARE(window.minimumSize(), QSize(1024, 700));
    QCOMPARE(ui->connectButton->text(), QString("连接设备"));
    QCOMPARE(ui->readDataButton->text(), QString("待机"));
    QCOMPARE(ui->groupComm->title(), QString("通信与召测"));
    QCOMPARE(window.statusBar()->currentMessage(), QString("就绪"));

    QStringList bauds;
    for (int i = 0; i < ui->comboBoxBaudRate->count(); ++i)
        bauds << ui->comboBoxBaudRate->itemText(i);
    QCOMPARE(bauds, QStringList({"9600", "19200", "38400", "57600", "115200"}));
    QCOMPARE(ui->comboBoxBaudRate->currentText(), QString("9600"));

    // Items run from 1 to 255, and each item's data equals its number, so index i selects address
    // i + 1. connectRefusesAddressesOutsideUnicastRange relies on this when it calls
    // setCurrentIndex(address - 1).
    QCOMPARE(ui->comboReadAddress->count(), 255);
    for (int i = 0; i < 255; ++i) {
        QCOMPARE(ui->comboReadAddress->itemText(i), QString::number(i + 1));
        QCOMPARE(ui->comboReadAddress->itemData(i).toInt(), i + 1);
    }
    QCOMPARE(ui->comboReadAddress->currentIndex(), 0);

    // The port list depends on the host. There is always at least one entry: the first real port,
    // or a single placeholder entry when no port is found.
    const auto ports = QSerialPortInfo::availablePorts();
    QCOMPARE(ui->comboBoxPort->count(), qMax(1, ports.size()));
    if (ports.isEmpty())
        QCOMPARE(ui->comboBoxPort->itemText(0), QString("无可用串口"));
    else
        QCOMPARE(ui->comboBoxPort->itemText(0), ports.first().portName());
    // The port box must be editable because the tests type a simulator path or a gateway URL into
    // it with setCurrentText.
    QVERIFY(ui->comboBoxPort->isEditable());

    // QCOMPARE on doubles uses a fuzzy comparison, so 0.1 matches the spin box's stored minimum.
    QCOMPARE(ui->spinBoxInterval->minimum(), 0.1);
    QCOMPARE(ui->spinBoxInterval->maximum(), 3600.0);
    QCOMPARE(ui->spinBoxInterval->singleStep(), 0.1);
    QCOMPARE(ui->spinBoxInterval->value(), 1.0);
    QCOMPARE(ui->spinBoxInterval->decimals(), 2);
    for (QSpinBox *spin : {ui->spinBoxStartAddress, ui->spinBoxEndAddress}) {
        QCOMPARE(spin->minimum(), 1);
        QCOMPARE(spin->maximum(), 255);
        QCOMPARE(spin->value(), 1);
    }
    QVERIFY(!ui->checkBoxCycleRead->isChecked());
    QCOMPARE(ui->comboBoxLanguage->count(), 2);
    QCOMPARE(ui->comboBoxLanguage->itemText(0), QString("中文"));
    QCOMPARE(ui->comboBoxLanguage->itemData(1).toInt(), 1);
    QCOMPARE(ui->comboBoxLanguage->currentIndex(), 0);
    QVERIFY(ui->textEditRegularData->acceptRichText());
    QVERIFY(ui->textEditRegularData->toPlainText().isEmpty());

    // The splitters scale the requested sizes to the space they get.
    window.show();
    // Splitter sizes only reflect the real layout once the window has geometry, so the checks wait
    // for exposure first.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Each pair holds the requested size ratio. The main splitter asked for 980 and 370, a ratio
    // of about 2.65, so any ratio between about 2.52 and 2.78 passes the 5% relative tolerance
    // below.
    const QList<QPair<QSplitter *, double>> splitters = {{ui->mainSplitter, 980.0 / 370},
                                                         {ui->leftSplitter, 420.0 / 300},
                                                         {ui->topSplitter, 540.0 / 380}};
    for (const auto &s : splitters) {
        const QList<int> sizes = s.first->sizes();
        QCOMPARE(sizes.size(), 2);
        // The tolerance is relative to the expected ratio. If the check fails, the splitter's
        // object name is printed to show which splitter broke.
        QVERIFY2(qAbs(double(sizes[0]) / sizes[1] - s.second) < 0.05 * s.second,
                 qPrintable(s.first->objectName()));
    }
}

void TestMainWindow::slotsInDeclarationOrder()
{
    // Result slots are named after the client's signals; whatever else the
    // window needs to react to stays out of its slot list.
    const QStringList expected = {"on_connectButton_clicked()",
                                  "on_disconnectButton_clicked()",
                                  "onConnectionStatusChanged(bool)",
                                  "on_readDataButton_clicked()",
                                  "on_testEnergyButton_clicked()",
                                  "on_readAllButton_clicked()",
                                  "on_readRatioButton_clicked()",
                                  "on_readAlarmButton_clicked()",
                                  "on_readAddressButton_clicked()",
                                  "on_setAddressButton_clicked()",
                                  "on_startContinuousButton_clicked()",
                                  "on_stopContinuousButton_clicked()",
                                  "onContinuousReadTimeout()",
                                  "on_exportButton_clicked()",
                                  "on_setAlarmButton_clicked()",
                                  "onDataReceived(QVector<quint16>)",
                                  "onErrorOccurred(QString)",
                                  "onAllDataParsed()",
                                  "onRegularDataParsed(MeasurementMap)",
                                  "onEnergyDataParsed(MeasurementMap)",
                                  "onFrequencyDataParsed(MeasurementMap)",
                                  "onPowerFactorDataParsed(MeasurementMap)",
                                  "onRatioRead(ushort,ushort)",
                                  "onRatioWritten(bool)",
                                  "onAlarmSettingsRead(ushort,ushort,ushort,ushort,ushort,ushort)",
                                  "onAlarmSettingsWritten(bool)",
                                  "on_setRatioButton_clicked()",
                                  "onAddressRead(ushort)",
                                  "onAddressWritten(bool)",
                                  "on_readEnergyControlButton_clicked()",
                                  "on_setEnergyControlButton_clicked()",
                                  "onEnergyControlRead(ushort)",
                                  "onEnergyControlWritten(bool)",
                                  "onRequestTimedOut(ushort,uchar)",
                                  "on_deviceInfoButton_clicked()",
                                  "onDeviceInfoRead(QString,QString,QString,QString)",
                                  "onLanguageChanged(int)"};
    // Starting at methodOffset skips the slots inherited from QMainWindow and its bases, so only
    // MainWindow's own declarations are collected.
    const QMetaObject &meta = MainWindow::staticMetaObject;
    QStringList declared;
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        const QMetaMethod method = meta.method(i);
        if (method.methodType() == QMetaMethod::Slot) {
            // Every own slot must be private, and the list must match exactly and in order.
            // Adding, renaming or reordering a slot in the declaration fails this test.
            QCOMPARE(method.access(), QMetaMethod::Private);
            declared << QString::fromLatin1(method.methodSignature());
        }
    }
    QCOMPARE(declared, expected);

    MainWindow window;
    MainWindowTestAccess access(window);
    // The continuous-read timer must be parented to the window so it is destroyed with it. Being
    // single-shot, it fires once per start, and it must be idle until polling is started.
    QTimer *timer = access.continuousTimer();
    QVERIFY(timer);
    QCOMPARE(timer->parent(), &window);
    QVERIFY(timer->isSingleShot());
    QVERIFY(!timer->isActive());
}

void TestMainWindow::resultSlotsHandResultsToTheSession()
{
    // Called as the client's signals call them, without a link: each result
    // takes its step of the read chain, and nothing goes out.
    MainWindow window;
    // invokeMethod finds private slots by name through the meta-object system, so each slot can be
    // driven exactly as a signal connection would drive it.
    MainWindowTestAccess access(window);
    const MeasurementMap regular = {{"Phase A Current", 1.5}, {"Phase A Power Factor", 0.1}};
    QVERIFY(
        QMetaObject::invokeMethod(&window, "onRegularDataParsed", Q_ARG(MeasurementMap, regular)));
    // The regular result replaces the stored regular map as a whole.
    QCOMPARE(access.regularData(), regular);
    const MeasurementMap powerFactors = {{"Phase A Power Factor", 0.5}};
    QVERIFY(QMetaObject::invokeMethod(&window, "onPowerFactorDataParsed",
                                      Q_ARG(MeasurementMap, powerFactors)));
    // The power-factor result overwrites the matching key, so Phase A Power Factor goes from 0.1
    // to 0.5 while Phase A Current stays 1.5.
    QCOMPARE(access.regularData().value("Phase A Power Factor"), 0.5);
    const MeasurementMap frequency = {{"Frequency", 50.0}, {"Phase B Current", 9.0}};
    QVERIFY(QMetaObject::invokeMethod(&window, "onFrequencyDataParsed",
                                      Q_ARG(MeasurementMap, frequency)));
    // From the frequency result only the Frequency key is merged in. Phase B Current 9.0 is
    // dropped, leaving exactly three entries.
    QCOMPARE(access.regularData(),
             MeasurementMap(
                 {{"Phase A Current", 1.5}, {"Phase A Power Factor", 0.5}, {"Frequency", 50.0}}));
    // The completion status appears only after the frequency step. The view shows the frequency
    // with two decimals, so 50.0 must render as "50.00".
    QCOMPARE(window.statusBar()->currentMessage(), QString("常规数据读取完成"));
    QVERIFY(access.ui()->textEditRegularData->toPlainText().contains("50.00"));

    const MeasurementMap energy = {{"Input Active Energy", 12.5}};
    QVERIFY(
        QMetaObject::invokeMethod(&window, "onEnergyDataParsed", Q_ARG(MeasurementMap, energy)));
    QCOMPARE(access.energyData(), energy);
    QCOMPARE(window.statusBar()->currentMessage(), QString("电能数据读取完成"));
    // Energy values are rendered with four decimals, so 12.5 must appear as "12.5000".
    QVERIFY(access.ui()->textEditEnergyData->toPlainText().contains("12.5000"));
}

void TestMainWindow::firstRunWritesNothing()
{
    {
        // The window is destroyed at the end of this scope without close() being called. After
        // close(), the closing tests do find a settings file.
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
    QVERIFY(!QFile::exists(settingsFile()));
}

void TestMainWindow::storedEnglishOpensInEnglish()
{
    storeSettings(true);
    // The modification time and the raw bytes are taken before the window exists, so the checks at
    // the end can show that construction neither rewrote nor touched the store.
    const QDateTime written = QFileInfo(settingsFile()).lastModified();
    const QByteArray before = [] {
        QFile f(settingsFile());
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    MainWindow window;
    MainWindowTestAccess access(window);
    // The stored flag reaches both the shared language state and the language combo, which selects
    // index 1.
    QVERIFY(LanguageState::instance().isEnglish());
    QCOMPARE(access.ui()->comboBoxLanguage->currentIndex(), 1);
    QCOMPARE(window.windowTitle(), QString("TM8215C Upper Computer"));
    // In widget texts "&&" displays as a single literal ampersand, so the escaped form is what the
    // title holds.
    QCOMPARE(access.ui()->groupComm->title(), QString("Communication && Reading"));
    QCOMPARE(access.ui()->connectButton->text(), QString("Connect"));
    QCOMPARE(window.statusBar()->currentMessage(), QString("Ready"));
    QCOMPARE(access.ui()->textEditContinuousData->horizontalHeaderItem(0)->text(), QString("Time"));
    // The no-port entry is made before the stored language is applied.
    if (QSerialPortInfo::availablePorts().isEmpty())
        QCOMPARE(access.ui()->comboBoxPort->itemText(0), QString("无可用串口"));
    // Start-up only reads the store.
    QFile f(settingsFile());
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), before);
    // Comparing both the bytes and the modification time catches a rewrite even when it produces
    // identical contents.
    QCOMPARE(QFileInfo(settingsFile()).lastModified(), written);
}

void TestMainWindow::languageChangeWritesBothKeys()
{
    MainWindow window;
    MainWindowTestAccess access(window);
    // QComboBox emits no change when the current index is set again, so selecting Chinese while
    // Chinese is active writes nothing.
    access.ui()->comboBoxLanguage->setCurrentIndex(0); // already selected: no change
    QVERIFY(!QFile::exists(settingsFile()));
    // The first real change stores both the language flag and the window geometry in the same
    // write.
    access.ui()->comboBoxLanguage->setCurrentIndex(1);
    {
        // A fresh QSettings in its own scope reads back what the window saved, independently of
        // the window's own settings object.
        QSettings settings("Brantel", "TM8215C_UpperComputer");
        QCOMPARE(settings.value("ui/english").toBool(), true);
        QVERIFY(!settings.value("ui/geometry").toByteArray().isEmpty());
    }
    QCOMPARE(access.ui()->readAllButton->text(), QString("Regular Data"));
    access.ui()->comboBoxLanguage->setCurrentIndex(0);
    // Switching back stores false, brings the Chinese button text back, and resets the status to
    // its Chinese ready text.
    QCOMPARE(QSettings("Brantel", "TM8215C_UpperComputer").value("ui/english").toBool(), false);
    QCOMPARE(access.ui()->readAllButton->text(), QString("常规数据"));
    QCOMPARE(window.statusBar()->currentMessage(), QString("就绪"));
}

void TestMainWindow::connectReadsEverything()
{
    WindowFixture f;
    QVERIFY(f.sim.start());
    // Every status-bar message is collected in order, so the whole sequence from connecting
    // through the end of the read chain can be compared.
    QStringList statuses;
    connect(f.window.statusBar(), &QStatusBar::messageChanged, this,
            [&](const QString &text) { statuses << text; });
    QVERIFY(f.connectMeter(1));

    const QStringList expectedStart = {
        "设备已断开",          "设备已连接（地址：1）", "设备连接成功（地址：1）",
        "开始读取全部数据...", "常规数据读取中...",     "常规数据读取完成，开始读取电能数据...",
        "电能数据读取完成",    "全部数据读取完成"};
    // Only the prefix is compared, so messages that come after the chain finishes do not affect
    // this check.
    QCOMPARE(statuses.mid(0, expectedStart.size()), expectedStart);

    const QString regular = f.ui()->textEditRegularData->toPlainText();
    // Each figure is searched for as text, so both the sign and the exact number of decimals
    // matter. For example, "0.900" would not match if it were rendered as "0.9".
    for (const char *value : {"1.234", "2.345", "3.456", "400.1", "230.3", "250.5", "-120.3",
                              "1501.8", "0.987", "-0.950", "0.900", "49.98"})
        QVERIFY2(regular.contains(value), value);
    const QString energy = f.ui()->textEditEnergyData->toPlainText();
    for (const char *value : {"1234567.8912", "2345.6789", "0.0001", "-12.3456"})
        QVERIFY2(energy.contains(value), value);

    // Exactly one read of each configuration group followed the first energy
    // result, and nothing else went out.
    QCOMPARE(f.sim.receivedFrames(),
             QList<QByteArray>({buildReadRequest(1, 0x0100, 124), buildReadRequest(1, 0x0180, 8),
                                buildReadRequest(1, 0x01B0, 2), buildReadRequest(1, 0x0600, 36),
                                buildReadRequest(1, 0x0923, 3), buildReadRequest(1, 0x0A20, 6),
                                buildReadRequest(1, 0x0934, 1)}));
    QVERIFY(f.dialogs.seen.isEmpty());

    // A later energy read queues no configuration read.
    f.sim.clearFrameLog();
    // After the log is cleared, a second energy read must send only the single energy request and
    // end with the same completion status.
    f.ui()->testEnergyButton->click();
    QVERIFY(f.waitIdle());
    // QTRY_COMPARE keeps polling until the status settles, because it can change after the client
    // reports idle.
    QTRY_COMPARE(f.status(), QString("全部数据读取完成"));
    QCOMPARE(f.sim.receivedFrames(), QList<QByteArray>({buildReadRequest(1, 0x0600, 36)}));
}

void TestMainWindow::connectThroughAGateway_data()
{
    QTest::addColumn<bool>("modbusTcp");
    QTest::newRow("modbus tcp") << true;
    QTest::newRow("rtu over tcp") << false;
}

void TestMainWindow::connectThroughAGateway()
{
    // The port box takes a gateway's address; the baud box is left as it is
    // and the status text says it is not used.
    QFETCH(bool, modbusTcp);
    // Both gateway endpoints are started in each row, and the row chooses which URL is typed into
    // the port box.
    WindowFixture f({"--static", "--tcp", "0", "--rtu-tcp", "0"});
    QVERIFY(f.sim.start());
    const QString url = modbusTcp ? f.sim.tcpUrl() : f.sim.rtuTcpUrl();
    QStringList statuses;
    connect(f.window.statusBar(), &QStatusBar::messageChanged, this,
            [&](const QString &text) { statuses << text; });
    f.ui()->comboBoxPort->setCurrentText(url);
    // The baud rate is changed before connecting to show that a gateway connection leaves it
    // untouched, as checked further down.
    f.ui()->comboBoxBaudRate->setCurrentText(QStringLiteral("19200"));
    f.ui()->connectButton->click();
    QVERIFY(f.client()->isConnected());
    // Waits up to 20 s until the configuration reads are done and the client is idle. Only then is
    // the frame log complete.
    QVERIFY(QTest::qWaitFor([&] { return !f.access.configReadPending() && !f.client()->isBusy(); },
                            20000));
    // Starting at index 1 skips the first message. The gateway status includes the typed URL.
    QCOMPARE(statuses.mid(1, 3),
             QStringList({"设备已连接（地址：1）",
                          QStringLiteral("已连接网关 %1（地址：1，经网关不使用波特率）").arg(url),
                          "开始读取全部数据..."}));
    QVERIFY(statuses.contains("全部数据读取完成"));
    QCOMPARE(f.ui()->comboBoxBaudRate->currentText(), QString("19200"));
    for (const char *value : {"1.234", "400.1", "-120.3", "0.987", "49.98"})
        QVERIFY2(f.ui()->textEditRegularData->toPlainText().contains(value), value);
    QVERIFY(f.ui()->textEditEnergyData->toPlainText().contains("1234567.8912"));
    // The ratio label is filled by one of the configuration reads, so it proves that those reads
    // finished through the gateway.
    QCOMPARE(f.ui()->labelCurrentRatio->text(), QString("40"));

    // On the wire: the read of everything and the configuration reads, as
    // MBAP frames numbered from 1 or as the RTU frames themselves.
    const QList<QByteArray> requests = {
        buildReadRequest(1, 0x0100, 124), buildReadRequest(1, 0x0180, 8),
        buildReadRequest(1, 0x01B0, 2),   buildReadRequest(1, 0x0600, 36),
        buildReadRequest(1, 0x0923, 3),   buildReadRequest(1, 0x0A20, 6),
        buildReadRequest(1, 0x0934, 1)};
    QList<QByteArray> onTheWire;
    for (int i = 0; i < requests.size(); ++i)
        onTheWire << (modbusTcp ? mbapFromRtu(quint16(i + 1), requests.at(i)) : requests.at(i));
    QCOMPARE(f.sim.receivedFrames(), onTheWire);
    QVERIFY(f.dialogs.seen.isEmpty());
}

void TestMainWindow::oneShotReads_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QList<QByteArray>>("frames");
    QTest::addColumn<QString>("finalStatus");
    // The regular-only read sends three requests to address 2 and ends with the regular-complete
    // status.
    QTest::newRow("regular only") << "readDataButton"
                                  << QList<QByteArray>({buildReadRequest(2, 0x0100, 124),
                                                        buildReadRequest(2, 0x0180, 8),
                                                        buildReadRequest(2, 0x01B0, 2)})
                                  << "常规数据读取完成";
    // The energy-only read sends one request and ends with the same completion text as a full
    // read.
    QTest::newRow("energy only") << "testEnergyButton"
                                 << QList<QByteArray>({buildReadRequest(2, 0x0600, 36)})
                                 << "全部数据读取完成";
}

void TestMainWindow::oneShotReads()
{
    QFETCH(QString, button);
    QFETCH(QList<QByteArray>, frames);
    QFETCH(QString, finalStatus);
    WindowFixture f({"--static", "--address", "2"});
    // The simulator answers at address 2, so the connection and every request use address 2.
    QVERIFY(f.connectMeter(2));
    // Clearing the log removes the frames that the connection's own full read sent.
    f.sim.clearFrameLog();
    auto *push = f.window.findChild<QPushButton *>(button);
    QVERIFY(push);
    push->click();
    // The button is disabled as soon as it is clicked, while its request is still pending, and is
    // enabled again once the client is idle.
    QVERIFY(!push->isEnabled());
    QVERIFY(f.waitIdle());
    QCOMPARE(f.sim.receivedFrames(), frames);
    QCOMPARE(f.status(), finalStatus);
    QVERIFY(push->isEnabled());
}

void TestMainWindow::timeoutOutsidePolling()
{
    WindowFixture f;
    QVERIFY(f.connectMeter(1));
    // Leaving 0x0180 unanswered makes the second request of the regular chain time out.
    QVERIFY(f.sim.command("silent-register 0x0180"));
    f.ui()->readAllButton->click();
    // The timeout needs a longer wait than the default, so this allows up to 10 s for the one
    // warning.
    QVERIFY(f.dialogs.waitForDialogs(1, 10000));
    QCOMPARE(f.dialogs.last().kind, QString("warning"));
    QCOMPARE(f.dialogs.last().title, QString("警告"));
    QCOMPARE(f.dialogs.last().text, QString("操作超时"));
    QCOMPARE(f.status(), QString("操作超时"));
    // A timeout ends the full read: nothing stays pending, and the button can be used again.
    QVERIFY(!f.access.readAllPending());
    QVERIFY(f.ui()->readAllButton->isEnabled());

    // The chain ended: the next single regular read stops after frequency.
    QVERIFY(f.sim.command("clear-faults"));
    f.sim.clearFrameLog();
    f.ui()->readDataButton->click();
    QVERIFY(f.waitIdle());
    // Three frames and the regular-complete status show that the earlier full read left no flag
    // behind that would carry this read on into energy.
    QCOMPARE(f.sim.receivedFrames().size(), 3);
    QCOMPARE(f.status(), QString("常规数据读取完成"));
}

void TestMainWindow::exceptionShowsErrorText()
{
    WindowFixture f;
    QVERIFY(f.connectMeter(1));
    // The simulator answers the energy read with exception code 2.
    QVERIFY(f.sim.command("exception 0x0600:2"));
    f.ui()->testEnergyButton->click();
    QVERIFY(f.dialogs.waitForDialogs(1));
    QCOMPARE(f.dialogs.last().kind, QString("critical"));
    QCOMPARE(f.dialogs.last().title, QString("错误"));
    // The code is shown in hex with two digits, and the status repeats the same text after an
    // error prefix.
    QCOMPARE(f.dialogs.last().text, QString("设备返回异常码 0x02"));
    QCOMPARE(f.status(), QString("错误：设备返回异常码 0x02"));
    QVERIFY(f.ui()->testEnergyButton->isEnabled());
}

// Each expected string follows the widget order in enabledStates, split into the groups named in
// the comment below. Disconnected leaves only connect, the port, baud and interval inputs, the
// range and cycle inputs, and the address combo enabled.
void TestMainWindow::enablingRule()
{
    // Groups: link and read buttons with stop and export; port, baud rate and
    // interval; the six configuration buttons; range and cycle inputs; energy
    // control and device information; the address combo.
    const QString disconnected = "10000000"
                                 "111"
                                 "000000"
                                 "111"
                                 "000"
                                 "1";
    // Connected and idle: disconnect, the four read and start buttons, the interval box, all six
    // configuration buttons, the range inputs, energy control, device information and the address
    // combo are enabled. Stop, export, port and baud are disabled.
    const QString connectedIdle = "01111100"
                                  "001"
                                  "111111"
                                  "111"
                                  "111"
                                  "1";
    WindowFixture f;
    QCOMPARE(enabledStates(f.ui()), disconnected);
    QVERIFY(f.connectMeter(1));
    QCOMPARE(enabledStates(f.ui()), connectedIdle);
    // Starting sets the running state synchronously. While polling, only disconnect, stop and the
    // address combo stay enabled.
    f.ui()->startContinuousButton->click();
    QVERIFY(f.access.continuousRunning());
    QCOMPARE(enabledStates(f.ui()), QString("01000010"
                                            "000"
                                            "000000"
                                            "000"
                                            "000"
                                            "1"));
    // Export becomes enabled only once at least one sample has been stored, which is the
    // difference between "01000010" and "01000011".
    QTRY_VERIFY(!f.access.historyMaps().isEmpty());
    QCOMPARE(enabledStates(f.ui()), QString("01000011"
                                            "000"
                                            "000000"
                                            "000"
                                            "000"
                                            "1"));
    // After stopping, the idle pattern returns with export still enabled, because the samples
    // remain.
    f.ui()->stopContinuousButton->click();
    QCOMPARE(enabledStates(f.ui()), QString("01111101"
                                            "001"
                                            "111111"
                                            "111"
                                            "111"
                                            "1"));
    // After disconnecting, the pattern is the disconnected one, except that export stays enabled.
    f.ui()->disconnectButton->click();
    QCOMPARE(f.status(), QString("设备已断开"));
    // Samples stay exportable without a link.
    QCOMPARE(enabledStates(f.ui()), QString("10000001"
                                            "111"
                                            "000000"
                                            "111"
                                            "000"
                                            "1"));
}

void TestMainWindow::languageSwitchRerendersOnlyFilledViews()
{
    WindowFixture f;
    // Switching the language while both views are empty must not fill them with headings.
    f.ui()->comboBoxLanguage->setCurrentIndex(1);
    QVERIFY(f.ui()->textEditRegularData->toPlainText().isEmpty());
    QVERIFY(f.ui()->textEditEnergyData->toPlainText().isEmpty());
    f.ui()->comboBoxLanguage->setCurrentIndex(0);

    QVERIFY(f.connectMeter(1));
    // The address label is set by hand to a value that the language switch has no reason to write.
    // Its value afterwards shows whether the switch rewrites texts it does not own.
    f.ui()->labelCurrentAddress->setText("7");
    QVERIFY(f.ui()->textEditRegularData->toPlainText().contains("常规参数数据"));
    f.ui()->comboBoxLanguage->setCurrentIndex(1);
    // The filled regular view is rendered again under English headings, and the values do not
    // change.
    QVERIFY(f.ui()->textEditRegularData->toPlainText().contains("Regular Parameters"));
    QVERIFY(f.ui()->textEditRegularData->toPlainText().contains("1.234"));
    // After the switch, the energy view must keep no Chinese word.
    QVERIFY(!f.ui()->textEditEnergyData->toPlainText().contains("电能"));
    // The status bar is expected to show the English connection message after the switch.
    QCOMPARE(f.status(), QString("Device connected (address: 1)"));
    // Texts the language does not own stay as they are.
    QCOMPARE(f.ui()->labelCurrentAddress->text(), QString("7"));
    QCOMPARE(f.ui()->comboBoxLanguage->itemText(0), QString("中文"));
}

void TestMainWindow::connectRefusesAddressesOutsideUnicastRange_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<bool>("accepted");
    // Addresses 1 and 247 are accepted as the edges, and 248 and 255 are refused.
    QTest::newRow("1") << 1 << true;
    QTest::newRow("247") << 247 << true;
    QTest::newRow("248") << 248 << false;
    QTest::newRow("255") << 255 << false;
}

void TestMainWindow::connectRefusesAddressesOutsideUnicastRange()
{
    QFETCH(int, address);
    QFETCH(bool, accepted);
    // The simulator listens at min(address, 247), so a refused row still has a meter that would
    // answer. The refusal must therefore come from the window, not from a missing reply.
    WindowFixture f({"--static", "--address", QString::number(qMin(address, 247))});
    QVERIFY(f.sim.start());
    f.ui()->comboBoxPort->setCurrentText(f.sim.portPath());
    // The index is address - 1 because of the combo's 1-to-255 numbering.
    f.ui()->comboReadAddress->setCurrentIndex(address - 1);
    f.ui()->connectButton->click();
    QCOMPARE(f.client()->isConnected(), accepted);
    if (accepted) {
        QCOMPARE(f.access.meterAddress(), quint16(address));
        QVERIFY(f.dialogs.seen.isEmpty());
        return;
    }
    QCOMPARE(f.dialogs.seen.size(), 1);
    QCOMPARE(f.dialogs.last().text, QString("设备地址必须在 1-247 之间"));
    QCOMPARE(f.status(), QString("设备已断开"));
    // A refused connection leaves the meter address at its previous value of 1, shows one dialog
    // and keeps the disconnected status.
    QCOMPARE(f.access.meterAddress(), quint16(1));
}

void TestMainWindow::noRequestToMisreadAddress_data()
{
    QTest::addColumn<int>("reported");
    QTest::newRow("broadcast 0") << 0;
    // 256 still fits in quint16, so the window stores 256 itself, not its low byte.
    QTest::newRow("256, low byte 0") << 256;
    QTest::newRow("reserved 250") << 250;
}

void TestMainWindow::noRequestToMisreadAddress()
{
    QFETCH(int, reported);
    // The simulator answers an address read with the given value while still serving address 1.
    WindowFixture f({"--static", "--report-address", QString::number(reported)});
    QVERIFY(f.connectMeter(1));
    f.ui()->readAddressButton->click();
    // The window adopts the reported address even though it lies outside 1 to 247.
    QTRY_COMPARE(f.access.meterAddress(), quint16(reported));
    QVERIFY(f.waitIdle());
    f.sim.clearFrameLog();
    f.dialogs.clear();

    const QList<QPushButton *> buttons = {f.ui()->readDataButton,  f.ui()->testEnergyButton,
                                          f.ui()->readAllButton,   f.ui()->readRatioButton,
                                          f.ui()->readAlarmButton, f.ui()->readEnergyControlButton,
                                          f.ui()->deviceInfoButton};
    // Every read button must be refused with the address warning before any request is built. The
    // dialogs are cleared each time, so each button is checked on its own.
    for (QPushButton *button : buttons) {
        button->click();
        QVERIFY2(f.dialogs.waitForDialogs(1), qPrintable(button->objectName()));
        QCOMPARE(f.dialogs.last().text, QString("设备地址必须在 1-247 之间"));
        f.dialogs.clear();
    }
    // A short wait gives any request that was queued anyway time to reach the simulator before the
    // log is checked.
    QTest::qWait(100);
    QVERIFY(f.sim.receivedFrames().isEmpty());
}

void TestMainWindow::readAllEndsWhenEnergyStepIsRefused()
{
    WindowFixture f({"--static", "--report-address", "250"});
    QVERIFY(f.connectMeter(1));
    f.sim.clearFrameLog();
    // An address read queued behind the first step of a read of everything
    // reports an address the bus would misread before the energy step.
    f.ui()->readAllButton->click();
    // The address read is queued behind the first request of the full read, so its answer of 250
    // arrives before the energy step.
    f.ui()->readAddressButton->click();
    QVERIFY(f.dialogs.waitForDialogs(1));
    QCOMPARE(f.dialogs.last().kind, QString("warning"));
    QCOMPARE(f.dialogs.last().text, QString("设备地址必须在 1-247 之间"));
    QVERIFY(f.waitIdle());
    // The window keeps the reported 250, and the energy step is then refused, which ends the
    // chain.
    QCOMPARE(f.access.meterAddress(), quint16(250));
    // The chain ends there: its status says why and the buttons come back.
    QCOMPARE(f.status(), QString("设备地址必须在 1-247 之间"));
    const QList<QWidget *> buttons = {f.ui()->readAllButton, f.ui()->readDataButton,
                                      f.ui()->testEnergyButton, f.ui()->startContinuousButton};
    for (QWidget *button : buttons)
        QVERIFY2(button->isEnabled(), qPrintable(button->objectName()));
    QVERIFY(!f.access.readAllPending());
    // No energy request may go out, neither to the new address 250 nor to the old address 1.
    for (const QByteArray &frame : f.sim.receivedFrames())
        QVERIFY(frame != buildReadRequest(250, 0x0600, 36) &&
                frame != buildReadRequest(1, 0x0600, 36));
}

void TestMainWindow::closingWhileConnected()
{
    // The fixture is held in a unique_ptr so the window can be destroyed at a chosen point while
    // the test keeps running.
    auto f = std::make_unique<WindowFixture>();
    QVERIFY(f->connectMeter(1));
    // The spy shows that the client is destroyed exactly once, even with a request still in
    // flight.
    QSignalSpy destroyed(f->client(), &QObject::destroyed);
    f->ui()->readAllButton->click(); // a request in flight while the window goes
    // close() must accept while connected and busy. A close through close() leaves a settings file
    // behind, unlike the first-run test.
    QVERIFY(f->window.close());
    f.reset();
    QCOMPARE(destroyed.count(), 1);
    QVERIFY(QFile::exists(settingsFile()));
}

void TestMainWindow::closingWhilePolling()
{
    // The simulator answers addresses 1 and 2. Address 3 has no meter, so a cycle from 1 to 3
    // keeps running into a timeout.
    auto f = std::make_unique<WindowFixture>(QStringList{"--static", "--address", "1,2"});
    QVERIFY(f->connectMeter(1));
    f->ui()->checkBoxCycleRead->setChecked(true);
    f->ui()->spinBoxEndAddress->setValue(3); // 3 is silent: a timeout may be pending
    f->ui()->spinBoxInterval->setValue(0.1);
    f->ui()->startContinuousButton->click();
    QVERIFY(f->access.continuousRunning());
    // At least two samples show that polling really cycles before the window is closed.
    QTRY_VERIFY(f->access.historyMaps().size() >= 2);
    // The close is never refused and needs no answer to a box.
    QVERIFY(f->window.close());
    // Closing during polling must not raise any box, so an unattended test can never block on a
    // dialog.
    QVERIFY(f->dialogs.seen.isEmpty());
    f.reset();
    QVERIFY(QFile::exists(settingsFile()));
    // Nothing of the destroyed window runs from the event loop afterwards.
    QTest::qWait(200);
}

// QTEST_MAIN creates the application and runs the test slots. The moc include is needed because
// this Q_OBJECT class is defined in the .cpp file.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
