/*
 * Finds the meters on the main window's port by running a MeterScan over a private
 * ModbusRtuClient, so the main window's own client is never used for the scan. The scan calls back
 * into openScanLine once per baud rate, and its progress, meterFound and finished signals fill the
 * progress bar, the result table and the status line. Starting is refused while the main window is
 * connected, and a connection made during a scan cancels it. The status is kept as a closure
 * (statusText, and lineFailure for a line that would not open) so that retranslate can render it
 * again in the new language. setHolding brackets each scan with lineHeld(true) and
 * lineHeld(false).
 */
#include "findmeterswindow.h"

#include "meter/meterscan.h"
#include "modbus/linkaddress.h"
#include "modbus/modbusrtuclient.h"
#include "texts/languagestate.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Why the scan could not open its line, in the language of the moment it is
// shown. A gateway's refusal keeps the socket's own reason, which is Qt's
// text in the language of the moment the connection failed.
std::function<QString()> lineFailureText(const QString &port, const QString &clientError)
{
    if (!isNetworkLinkText(port))
        return [port] { return translateText("无法打开串口 %1").arg(port); };
    LinkAddress address;
    if (!parseLinkAddress(port, address)) {
        return [port] {
            LinkAddress unused;
            QString reason;
            parseLinkAddress(port, unused, &reason);
            return translateText("网关地址无效：%1（%2）").arg(port, reason);
        };
    }
    // The client has just said this text with the reason filled in.
    const QString said = translateText("无法连接网关：%1");
    // The template is split around its %1. For example, if the template is "X：%1", then before is
    // "X：" and after is empty.
    const int at = said.indexOf(QLatin1String("%1"));
    const QString before = said.left(at);
    const QString after = said.mid(at + 2);
    // If the error does not fit the template, it is kept as it was said, fixed in the language of
    // the failure. The length check keeps the slice below from going negative.
    if (at < 0 || clientError.size() < before.size() + after.size() ||
        !clientError.startsWith(before) || !clientError.endsWith(after))
        return [clientError] { return clientError; };
    // The middle is the socket's reason. For example, "X：refused" with before "X：" and after empty
    // gives "refused". That reason is then put back into the template in whatever language is
    // current when the text is shown.
    const QString reason =
        clientError.mid(before.size(), clientError.size() - before.size() - after.size());
    return [reason] { return translateText("无法连接网关：%1").arg(reason); };
}

} // namespace

FindMetersWindow::FindMetersWindow(ModbusRtuClient *client, QComboBox *port, QComboBox *baud,
                                   QComboBox *address, std::function<void()> disconnectMain)
    : ToolWindow(QStringLiteral("scan")), windowClient(client), portBox(port), baudBox(baud),
      addressBox(address), disconnectWindow(std::move(disconnectMain)),
      scanClient(new ModbusRtuClient(this)), rangeLabel(new QLabel(this)),
      firstAddress(new QSpinBox(this)), lastAddress(new QSpinBox(this)),
      baudLabel(new QLabel(this)), start(new QPushButton(this)), cancel(new QPushButton(this)),
      disconnectButton(new QPushButton(this)), progressBar(new QProgressBar(this)),
      status(new QLabel(this)), results(new QTableWidget(0, 6, this))
{
    resize(680, 460);
    // The scan opens the line itself through openScanLine, once per baud rate it tries.
    scan = new MeterScan(
        scanClient, [this](int baudRate, QString &error) { return openScanLine(baudRate, error); },
        this);
    // openScanLine clears this text before each open and reads it after an open fails.
    connect(scanClient, &ModbusRtuClient::errorOccurred, this,
            [this](const QString &text) { scanClientError = text; });
    // Modbus unit addresses run from 1 to 247.
    for (QSpinBox *box : {firstAddress, lastAddress})
        box->setRange(1, 247);
    firstAddress->setValue(1);
    lastAddress->setValue(247);
    results->setEditTriggers(QAbstractItemView::NoEditTriggers);
    results->setSelectionBehavior(QAbstractItemView::SelectRows);
    results->verticalHeader()->hide();
    results->horizontalHeader()->setStretchLastSection(true);
    status->setWordWrap(true);

    auto *range = new QHBoxLayout;
    range->addWidget(rangeLabel);
    range->addWidget(firstAddress);
    range->addWidget(new QLabel(QStringLiteral("-"), this));
    range->addWidget(lastAddress);
    range->addStretch(1);
    auto *baudRow = new QHBoxLayout;
    baudRow->addWidget(baudLabel);
    // There is one box per entry of the main window's baud list, taken as it stands now. The box's
    // text is read back as the rate with toInt, and the rate currently chosen starts ticked.
    for (int i = 0; i < baudBox->count(); ++i) {
        auto *check = new QCheckBox(baudBox->itemText(i), this);
        check->setChecked(i == baudBox->currentIndex());
        bauds << check;
        baudRow->addWidget(check);
    }
    baudRow->addStretch(1);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(progressBar, 1);
    buttons->addWidget(start);
    buttons->addWidget(cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(range);
    layout->addLayout(baudRow);
    layout->addLayout(buttons);
    auto *statusRow = new QHBoxLayout;
    statusRow->addWidget(status, 1);
    statusRow->addWidget(disconnectButton);
    layout->addLayout(statusRow);
    layout->addWidget(results, 1);

    connect(start, &QPushButton::clicked, this, &FindMetersWindow::startScan);
    connect(cancel, &QPushButton::clicked, scan, &MeterScan::cancel);
    connect(disconnectButton, &QPushButton::clicked, this, [this] { disconnectWindow(); });
    connect(scan, &MeterScan::progress, this, &FindMetersWindow::onProgress);
    connect(scan, &MeterScan::meterFound, this, &FindMetersWindow::onMeterFound);
    connect(scan, &MeterScan::finished, this, &FindMetersWindow::onFinished);
    connect(results, &QTableWidget::cellDoubleClicked, this,
            [this](int row, int) { useMeter(row); });
    // A change in the main window's connection runs updateState, which cancels a running scan.
    connect(windowClient, &ModbusRtuClient::connectionStatusChanged, this,
            &FindMetersWindow::updateState);
    // This must be set before retranslate, whose updateState calls it. Calling an empty
    // std::function would throw.
    statusText = [] { return QString(); };
    retranslate();
}

FindMetersWindow::~FindMetersWindow()
{
    // The scan's client closes its port as it goes; nothing of that is shown.
    disconnect(scan, nullptr, this, nullptr);
    // This emits lineHeld(false) only if a scan still held the line.
    setHolding(false);
}

bool FindMetersWindow::isScanning() const
{
    return scan->isRunning();
}

void FindMetersWindow::retranslate()
{
    setWindowTitle(translateText("查找仪表"));
    rangeLabel->setText(translateText("地址范围"));
    baudLabel->setText(translateText("波特率"));
    start->setText(translateText("开始查找"));
    cancel->setText(translateText("取消"));
    disconnectButton->setText(translateText("断开设备"));
    results->setHorizontalHeaderLabels({translateText("地址"), translateText("波特率"),
                                        translateText("型号"), translateText("软件版本"),
                                        translateText("硬件版本"), translateText("规约版本")});
    updateState();
}

void FindMetersWindow::updateState()
{
    const bool connected = windowClient->isConnected();
    // The window connected (a gateway takes a second connection) while a
    // scan runs: two masters on one line would talk over each other.
    if (connected && scan->isRunning())
        scan->cancel();
    // isRunning is read again after the cancel rather than reusing the earlier answer.
    const bool scanning = scan->isRunning();
    start->setEnabled(!scanning && !connected);
    cancel->setEnabled(scanning);
    firstAddress->setEnabled(!scanning);
    lastAddress->setEnabled(!scanning);
    for (QCheckBox *check : bauds)
        check->setEnabled(!scanning);
    disconnectButton->setVisible(connected && !scanning);
    // While the main window is connected and no scan runs, this prompt replaces the kept status
    // without overwriting it.
    status->setText(connected && !scanning ? translateText("已连接：请先断开设备再查找仪表")
                                           : statusText());
}

bool FindMetersWindow::openScanLine(int baudRate, QString &error)
{
    // Whatever the previous rate left open is closed before the line is opened at the next rate.
    // For a gateway the rate is 0.
    scanClient->closePort();
    scanClientError.clear();
    if (scanClient->openPort(scanPort, baudRate))
        return true;
    // The failure is kept as a closure so that onFinished can show it in any later language. The
    // error handed back to the scan is its text in the current language.
    lineFailure = lineFailureText(scanPort, scanClientError);
    error = lineFailure();
    return false;
}

void FindMetersWindow::setHolding(bool on)
{
    // The signal fires only on a change, so onFinished followed by the destructor emits
    // lineHeld(false) once.
    if (holding == on)
        return;
    holding = on;
    emit lineHeld(on);
}

void FindMetersWindow::startScan()
{
    if (windowClient->isConnected() || scan->isRunning())
        return;
    QVector<int> addresses;
    // The range is inclusive. A first address above the last gives no addresses and ends in the
    // message below.
    for (int a = firstAddress->value(); a <= lastAddress->value(); ++a)
        addresses << a;
    QVector<int> rates;
    for (QCheckBox *check : bauds)
        if (check->isChecked())
            rates << check->text().toInt();
    // Through a gateway only the addresses are tried, at the speed set in the
    // gateway.
    scanPort = portBox->currentText();
    if (isNetworkLinkText(scanPort))
        rates = {0};
    if (addresses.isEmpty() || rates.isEmpty()) {
        statusText = [] { return translateText("请选择地址范围和至少一个波特率"); };
        updateState();
        return;
    }
    results->setRowCount(0);
    // There is one step per address per rate. For example, 1 to 247 at two rates gives 494 steps,
    // and through a gateway it gives 247.
    progressBar->setRange(0, addresses.size() * rates.size());
    progressBar->setValue(0);
    // Without this, an error ending this scan could be shown with an earlier scan's line failure.
    lineFailure = nullptr;
    // Held first: a line that does not open ends the scan within start().
    setHolding(true);
    scan->start(addresses, rates);
    updateState();
}

void FindMetersWindow::onProgress(int baud, int index, int count, int found)
{
    // One step is counted per call, matching the range set in startScan.
    progressBar->setValue(progressBar->value() + 1);
    statusText = [=] {
        // With a baud rate, its %1 takes the rate, and index, count and found fill %2 to %4. The
        // gateway text has one placeholder fewer.
        const QString text = baud > 0
                                 ? translateText("扫描 %1 波特：地址 %2/%3，已找到 %4").arg(baud)
                                 : translateText("扫描网关：地址 %1/%2，已找到 %3");
        return text.arg(index).arg(count).arg(found);
    };
    status->setText(statusText());
}

void FindMetersWindow::onMeterFound(const FoundMeter &meter)
{
    const int row = results->rowCount();
    results->insertRow(row);
    const auto orUnknown = [&meter](const QString &text) {
        // A meter found but not identified shows "?" in every identity column.
        return meter.identified ? text : QStringLiteral("?");
    };
    const QStringList cells = {QString::number(meter.address),
                               meter.baud > 0 ? QString::number(meter.baud) : QStringLiteral("-"),
                               orUnknown(meter.identity.model),
                               orUnknown(meter.identity.software),
                               orUnknown(meter.identity.hardware),
                               orUnknown(meter.identity.protocol)};
    for (int column = 0; column < cells.size(); ++column)
        results->setItem(row, column, new QTableWidgetItem(cells.at(column)));
}

void FindMetersWindow::onFinished(bool cancelled, const QString &error)
{
    // The port is the main window's again.
    scanClient->closePort();
    // The port is closed before the hold is released, so the main window can open it at once.
    setHolding(false);
    // A cancelled or failed scan stops short, so the bar is filled here.
    progressBar->setValue(progressBar->maximum());
    const int found = results->rowCount();
    // A line that would not open is shown through its closure and can be retranslated. Any other
    // error text stays as the scan gave it.
    if (!error.isEmpty() && lineFailure) {
        statusText = lineFailure;
    } else if (!error.isEmpty()) {
        statusText = [error] { return error; };
    } else {
        // found is fixed now; only the words follow the language.
        statusText = [=] {
            const QString text = translateText("找到 %1 台仪表").arg(found);
            return cancelled ? translateText("已取消") + QLatin1Char(' ') + text : text;
        };
    }
    updateState();
}

void FindMetersWindow::useMeter(int row)
{
    // Rows are used only while the main window is disconnected, and only rows that have an address
    // cell.
    if (windowClient->isConnected() || !results->item(row, 0))
        return;
    const int address = results->item(row, 0)->text().toInt();
    const QString baud = results->item(row, 1)->text();
    const int baudIndex = baudBox->findText(baud);
    if (baudIndex >= 0)
        baudBox->setCurrentIndex(baudIndex);
    // The address entries carry the address as their item data.
    const int addressIndex = addressBox->findData(address);
    if (addressIndex >= 0)
        addressBox->setCurrentIndex(addressIndex);
}
