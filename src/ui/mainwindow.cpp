// Construction, settings and language switching of the main window.
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "modbus/modbusrtuclient.h"
#include "texts/languagestate.h"
#include "texts/translationcatalogue.h"
#include "ui/qtcatalogue.h"
#include "ui/tools/toolmenus.h"
#include "ui/windowsettings.h"

#include <QCloseEvent>
#include <QScrollArea>
#include <QSerialPortInfo>
#include <QSettings>
#include <QShowEvent>
#include <QStyle>
#include <QTimer>

namespace {

const char *const NoPortText = "无可用串口";
// The control panel's share of the main splitter, of 1350 px at the default
// window size, when its texts fit in it.
constexpr int MainSplitterBasis = 1350;
constexpr int DefaultControlWidth = 370;

} // namespace

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent), ui(new Ui::MainWindow), modbusClient(new ModbusRtuClient(this)),
      continuousTimer(new QTimer(this)),
      session(new MeterSession(modbusClient, continuousTimer, this))
{
    ui->setupUi(this);

    ui->spinBoxInterval->setMinimum(0.1);
    ui->spinBoxInterval->setMaximum(3600);
    ui->spinBoxInterval->setSingleStep(0.1);
    ui->spinBoxInterval->setValue(1);

    continuousTimer->setSingleShot(true);

    // The session was connected to the client first, so it has taken each
    // failure, connection change and configuration value in hand before the
    // window shows it. The measurement results reach it through this
    // window's slots, and polling's timeouts come back to the window from
    // it: only timeouts outside a polling cycle are the operator's business.
    connect(continuousTimer, &QTimer::timeout, this, &MainWindow::onContinuousReadTimeout);
    connect(modbusClient, &ModbusRtuClient::dataReceived, this, &MainWindow::onDataReceived);
    connect(modbusClient, &ModbusRtuClient::errorOccurred, this, &MainWindow::onErrorOccurred);
    connect(session, &MeterSession::requestTimedOut, this, &MainWindow::onRequestTimedOut);
    connect(modbusClient, &ModbusRtuClient::connectionStatusChanged, this,
            &MainWindow::onConnectionStatusChanged);
    connect(modbusClient, &ModbusRtuClient::allDataParsed, this, &MainWindow::onAllDataParsed);
    connect(modbusClient, &ModbusRtuClient::regularDataParsed, this,
            &MainWindow::onRegularDataParsed);
    connect(modbusClient, &ModbusRtuClient::energyDataParsed, this,
            &MainWindow::onEnergyDataParsed);
    connect(modbusClient, &ModbusRtuClient::frequencyDataParsed, this,
            &MainWindow::onFrequencyDataParsed);
    connect(modbusClient, &ModbusRtuClient::powerFactorDataParsed, this,
            &MainWindow::onPowerFactorDataParsed);
    connect(modbusClient, &ModbusRtuClient::ratioRead, this, &MainWindow::onRatioRead);
    connect(modbusClient, &ModbusRtuClient::ratioWritten, this, &MainWindow::onRatioWritten);
    connect(modbusClient, &ModbusRtuClient::alarmSettingsRead, this,
            &MainWindow::onAlarmSettingsRead);
    connect(modbusClient, &ModbusRtuClient::alarmSettingsWritten, this,
            &MainWindow::onAlarmSettingsWritten);
    connect(modbusClient, &ModbusRtuClient::addressRead, this, &MainWindow::onAddressRead);
    connect(modbusClient, &ModbusRtuClient::addressWritten, this, &MainWindow::onAddressWritten);
    connect(modbusClient, &ModbusRtuClient::energyControlRead, this,
            &MainWindow::onEnergyControlRead);
    connect(modbusClient, &ModbusRtuClient::energyControlWritten, this,
            &MainWindow::onEnergyControlWritten);
    connect(modbusClient, &ModbusRtuClient::deviceInfoRead, this, &MainWindow::onDeviceInfoRead);
    connect(ui->comboAlarmParamSelect, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this](int) { updateAlarmHint(); });
    connect(session, &MeterSession::measurementsMerged, this, &MainWindow::onMeasurementsMerged);
    connect(session, &MeterSession::measurementsRead, this, &MainWindow::onMeasurementsRead);
    connect(session, &MeterSession::energyStepStarted, this, &MainWindow::onEnergyStepStarted);
    connect(session, &MeterSession::energyStepRefused, this, &MainWindow::onEnergyStepRefused);
    connect(session, &MeterSession::energyRead, this, &MainWindow::onEnergyRead);
    connect(session, &MeterSession::pollingStepStarted, this, &MainWindow::onPollingStepStarted);
    connect(session, &MeterSession::sampleTaken, this, &MainWindow::onSampleTaken);
    connect(session, &MeterSession::addressSkipped, this, &MainWindow::onAddressSkipped);
    connect(session, &MeterSession::pollingStopped, this, &MainWindow::onPollingStopped);
    connect(session, &MeterSession::automaticReadDue, this, [this] { on_readAllButton_clicked(); });

    ui->textEditRegularData->setAcceptRichText(true);
    ui->textEditRegularData->installEventFilter(this);
    ui->textEditEnergyData->setAcceptRichText(true);

    setupHistoryTable();
    populateSerialCombos();
    toolMenus.reset(new ToolMenus(
        {ui->textEditRegularData, ui->textEditEnergyData, ui->textEditContinuousData,
         ui->comboBoxPort, ui->comboBoxBaudRate, ui->comboReadAddress, modbusClient, session,
         [this] { on_disconnectButton_clicked(); }, [this](bool held) { holdLineForTool(held); }}));

    ui->comboReadAddress->clear();
    for (int address = 1; address <= 255; ++address)
        ui->comboReadAddress->addItem(QString::number(address), address);
    ui->comboReadAddress->setCurrentIndex(0);

    for (QSpinBox *spin : {ui->spinBoxStartAddress, ui->spinBoxEndAddress}) {
        spin->setMinimum(1);
        spin->setMaximum(255);
        spin->setValue(1);
    }

    ui->comboBoxLanguage->blockSignals(true);
    ui->comboBoxLanguage->clear();
    ui->comboBoxLanguage->addItem(QStringLiteral("中文"), 0);
    ui->comboBoxLanguage->addItem(QStringLiteral("English"), 1);
    ui->comboBoxLanguage->blockSignals(false);
    connect(ui->comboBoxLanguage, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &MainWindow::onLanguageChanged);

    ui->mainSplitter->setSizes({MainSplitterBasis - DefaultControlWidth, DefaultControlWidth});
    ui->leftSplitter->setSizes({420, 300});
    ui->topSplitter->setSizes({540, 380});

    restoreSettings();
    applyLanguage();
    updateUiState();
}

MainWindow::~MainWindow()
{
    // The client announces its closed port while it is being destroyed, after
    // the form is gone; nothing of that may reach this window any more.
    disconnect(modbusClient, nullptr, this, nullptr);
    disconnect(session, nullptr, this, nullptr);
    toolMenus.reset();
    ui->textEditRegularData->removeEventFilter(this);
    delete ui;
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // The splitter has scaled the sizes it was given to the space it got,
    // which may leave the control panel a pixel or two short.
    if (!event->spontaneous())
        fitControlPanel();
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    // The regular pane, or a widget around it, is shown again.
    if (watched == ui->textEditRegularData && event->type() == QEvent::Show)
        showUnseenMeasurements();
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    // Back from minimised.
    if (event->type() == QEvent::WindowStateChange)
        showUnseenMeasurements();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    saveSettings();
    QMainWindow::closeEvent(event);
}

void MainWindow::populateSerialCombos()
{
    ui->comboBoxPort->clear();
    ui->comboBoxBaudRate->clear();
    const auto ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &port : ports)
        ui->comboBoxPort->addItem(port.portName());
    if (ports.isEmpty())
        ui->comboBoxPort->addItem(translateText(NoPortText));
    // Typed names reach ports the system does not list: an adapter plugged in
    // after start, a virtual port, a gateway bridged to a pseudo-terminal.
    ui->comboBoxPort->setEditable(true);
    ui->comboBoxPort->setInsertPolicy(QComboBox::NoInsert);
    ui->comboBoxBaudRate->addItems({"9600", "19200", "38400", "57600", "115200"});
    ui->comboBoxBaudRate->setCurrentText(QStringLiteral("9600"));
}

void MainWindow::restoreSettings()
{
    QSettings settings(SettingsOrganization, SettingsApplication);
    const bool english = settings.value(QStringLiteral("ui/english"), false).toBool();
    LanguageState::instance().setEnglish(english);
    ui->comboBoxLanguage->blockSignals(true);
    ui->comboBoxLanguage->setCurrentIndex(english ? 1 : 0);
    ui->comboBoxLanguage->blockSignals(false);
    const QByteArray geometry = settings.value(QStringLiteral("ui/geometry")).toByteArray();
    if (!geometry.isEmpty())
        restoreGeometry(geometry);
}

void MainWindow::saveSettings()
{
    QSettings settings(SettingsOrganization, SettingsApplication);
    settings.setValue(QStringLiteral("ui/english"), LanguageState::instance().isEnglish());
    settings.setValue(QStringLiteral("ui/geometry"), saveGeometry());
}

void MainWindow::onLanguageChanged(int index)
{
    LanguageState::instance().setEnglish(index == 1);
    saveSettings();
    applyLanguage();
    updateUiState();
}

void MainWindow::applyLanguage()
{
    // Qt's own texts first, so that whatever Qt shows from now on (menus,
    // dialog buttons) is in the language of the window's texts.
    QtCatalogue::forProcess().follow(LanguageState::instance().isEnglish());
    setWindowTitle(translateText("TM8215C 上位机"));
    ui->groupComm->setTitle(translateText("通信与召测"));
    ui->groupAlarm->setTitle(translateText("报警设置"));
    ui->groupRatioEnergy->setTitle(translateText("倍率与电能"));
    ui->connectButton->setText(translateText("连接设备"));
    ui->disconnectButton->setText(translateText("断开设备"));
    ui->readAddressButton->setText(translateText("读取地址"));
    ui->setAddressButton->setText(translateText("设置地址"));
    ui->readAllButton->setText(translateText("常规数据"));
    ui->testEnergyButton->setText(translateText("电能数据"));
    ui->startContinuousButton->setText(translateText("开始召测"));
    ui->stopContinuousButton->setText(translateText("结束召测"));
    ui->exportButton->setText(translateText("导出数据"));
    ui->readDataButton->setText(translateText("待机"));
    ui->labelAddress->setText(translateText("地址"));
    ui->labelInterval->setText(translateText("周期间隔时间（s）"));
    ui->labelStartAddress->setText(translateText("起始地址"));
    ui->labelEndAddress->setText(translateText("结束地址"));
    ui->labelCurrentAddressTitle->setText(translateText("当前地址"));
    ui->labelLanguage->setText(translateText("语言"));
    ui->checkBoxCycleRead->setText(translateText("循环读取"));
    ui->labelAlarmParam->setText(translateText("报警参数"));
    ui->labelAlarmUpper->setText(translateText("报警上限值"));
    ui->labelAlarmLower->setText(translateText("报警下限值"));
    ui->labelAlarmDelay->setText(translateText("延时"));
    ui->labelZeroAlarm->setText(translateText("零值报警设置"));
    ui->labelFlash->setText(translateText("报警数码管闪烁控制"));
    ui->readAlarmButton->setText(translateText("读取报警参数"));
    ui->setAlarmButton->setText(translateText("设置报警参数"));
    ui->labelCurrentRatioTitle->setText(translateText("电流倍率"));
    ui->labelVoltageRatioTitle->setText(translateText("电压倍率"));
    ui->labelEnergyControlTitle->setText(translateText("有功电能"));
    ui->readRatioButton->setText(translateText("读取倍率"));
    ui->setRatioButton->setText(translateText("设置倍率"));
    ui->readEnergyControlButton->setText(translateText("读取电能设置"));
    ui->setEnergyControlButton->setText(translateText("应用电能设置"));
    ui->deviceInfoButton->setText(translateText("读设备信息"));

    ui->textEditContinuousData->setHorizontalHeaderLabels(continuousColumnHeaders());
    refillOptionCombos();
    // What the pane shows, in the other language; a chain in flight may have
    // merged no more than its regular block.
    if (!regularViewValues.isEmpty())
        updateRegularDataView(regularViewValues, true);
    if (!session->energy().isEmpty())
        updateEnergyDataView(session->energy());

    if (modbusClient->isConnected())
        statusBar()->showMessage(translateText("设备已连接（地址：%1）").arg(meterAddress()));
    else if (lineHeldByTool)
        showLineHeld();
    else
        statusBar()->showMessage(translateText("就绪"));
    fitControlPanel();
    if (toolMenus)
        toolMenus->retranslate();
}

void MainWindow::fitControlPanel()
{
    // Narrower than its texts need, the panel scrolls sideways and cuts its
    // buttons (English needs more than Chinese); it gets that width within
    // the scroll area's own limits, and its default width when that is enough.
    QScrollArea *scroll = ui->controlScroll;
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroll);
    const int needed =
        ui->controlPanel->minimumSizeHint().width() + 2 * scroll->frameWidth() + scrollBar;
    const int width =
        qBound(scroll->minimumWidth(), qMax(DefaultControlWidth, needed), scroll->maximumWidth());
    const QList<int> sizes = ui->mainSplitter->sizes();
    // Before the window is shown the splitter scales these to the space it gets.
    const int total = ui->mainSplitter->isVisible() && sizes.size() == 2 ? sizes[0] + sizes[1]
                                                                         : MainSplitterBasis;
    ui->mainSplitter->setSizes({total - width, width});
}
