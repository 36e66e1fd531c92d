// The wiring check window: which cycle of which meter it judges, and how it
// shows, copies and saves the verdict.
#include "wiringcheckwindow.h"

#include "export/phasordiagram.h"
#include "meter/metersession.h"
#include "modbus/modbusrtuclient.h"
#include "phasorwidget.h"
#include "texts/languagestate.h"
#include "ui/windowsettings.h"
#include "wiringcheckcells.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

const char *const LoadRangeKey = "tools/wiring/loadPf";
// Wide enough for the longest figure ("PA+PB+PC 1035.4 W") on a line of
// the values column beside the diagram.
constexpr int MinimumWidth = 1100;
// The diagram in the saved report: large enough to print.
const QSize ReportImageSize(640, 720);

QColor severityColour(CheckSeverity severity)
{
    switch (severity) {
    case CheckSeverity::Ok:
        return QColor(0xc8, 0xe6, 0xc9);
    case CheckSeverity::Warning:
        return QColor(0xff, 0xe0, 0x82);
    case CheckSeverity::Fault:
        return QColor(0xef, 0x9a, 0x9a);
    }
    return {};
}

// The picture saved beside the report: its name with ".png" for its suffix.
QString imagePathBeside(const QString &reportPath)
{
    const QFileInfo report(reportPath);
    return report.dir().filePath(report.completeBaseName() + QStringLiteral(".png"));
}

} // namespace

WiringCheckWindow::WiringCheckWindow(MeterSession *meterSession)
    : ToolWindow(QStringLiteral("wiring")), session(meterSession),
      shownAddress(meterSession->meterAddress()), summary(new QLabel(this)),
      loadLabel(new QLabel(this)), loadRange(new QLineEdit(this)), loadProblem(new QLabel(this)),
      table(new QTableWidget(0, 4, this)), diagram(new PhasorDiagram(this)),
      copyButton(new QPushButton(this)), saveButton(new QPushButton(this))
{
    resize(1240, 720);
    // Narrower, the findings' columns could not hold a figure on a line.
    setMinimumWidth(MinimumWidth);
    summary->setWordWrap(true);
    loadProblem->setWordWrap(true);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setWordWrap(true);
    table->setTextElideMode(Qt::ElideNone);
    table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Each finding is read whole: the long columns share the width and wrap,
    // and every row is as tall as its texts.
    QHeaderView *header = table->horizontalHeader();
    header->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(2, QHeaderView::Stretch);
    header->setSectionResizeMode(3, QHeaderView::Stretch);
    table->verticalHeader()->hide();
    table->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);

    auto *loadRow = new QHBoxLayout;
    loadRow->addWidget(loadLabel);
    loadRow->addWidget(loadRange);
    loadRow->addWidget(loadProblem, 1);
    auto *verdict = new QHBoxLayout;
    verdict->addWidget(table, 1);
    verdict->addWidget(diagram);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(copyButton);
    buttons->addWidget(saveButton);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(summary);
    layout->addLayout(loadRow);
    layout->addLayout(verdict, 1);
    layout->addLayout(buttons);

    const QString stored = QSettings(SettingsOrganization, SettingsApplication)
                               .value(QLatin1String(LoadRangeKey))
                               .toString();
    QString error;
    if (stored.isEmpty() || !setLoadPowerFactors(thresholds, stored, error))
        thresholds = CheckThresholds();
    loadRange->setText(loadPowerFactorsText(thresholds));

    connect(loadRange, &QLineEdit::editingFinished, this, &WiringCheckWindow::applyLoadRange);
    connect(copyButton, &QPushButton::clicked, this, &WiringCheckWindow::copyReport);
    connect(saveButton, &QPushButton::clicked, this, &WiringCheckWindow::saveReport);
    connect(session, &MeterSession::measurementsMerged, this,
            &WiringCheckWindow::onMeasurementsMerged);
    connect(session->client(), &ModbusRtuClient::transactionFinished, this,
            &WiringCheckWindow::onTransactionFinished);
    connect(session->client(), &ModbusRtuClient::connectionStatusChanged, this,
            &WiringCheckWindow::onConnectionStatusChanged);
    // A whole chain of the meter read before the window opened is its latest
    // cycle, and is judged at once.
    if (session->measurementsComplete() && session->chainAddress() == shownAddress &&
        !session->measurements().isEmpty())
        takeCycle();
    retranslate();
}

WiringCheckWindow::~WiringCheckWindow()
{
    // The load range loses the focus as the widgets go, and says its editing
    // finished to a window that is no longer there.
    disconnect(loadRange, nullptr, this, nullptr);
}

void WiringCheckWindow::retranslate()
{
    loadLabel->setText(translateText("负载范围（功率因数）"));
    copyButton->setText(translateText("复制报告"));
    saveButton->setText(translateText("保存报告…"));
    table->setHorizontalHeaderLabels({translateText("结果"), translateText("检查项"),
                                      translateText("说明"), translateText("数值")});
    showLoadProblem();
    showReport();
    diagram->update();
}

void WiringCheckWindow::onMeasurementsMerged()
{
    followMeterAddress();
    // Only a whole chain of the operator's meter is judged: a chain of another
    // address while polling a range, or one that has not reached its
    // frequency yet, says nothing about this meter's wiring.
    if (!session->measurementsComplete() || session->chainAddress() != shownAddress)
        return;
    takeCycle();
    showReport();
}

void WiringCheckWindow::onTransactionFinished(const TransactionOutcome &outcome)
{
    // An address read or write has changed the meter address by now.
    followMeterAddress();
    // Every way a chain of the operator's meter can end short of its
    // frequency ends a transaction of that address: the verdict shown is
    // then an earlier cycle's and must not pass for this one's. A refusal is
    // an answer and is told apart. A read outside the chain (the energy
    // block, the configuration) says nothing about the cycle judged, however
    // it ended.
    if (outcome.deviceAddress != shownAddress ||
        !MeterSession::isMeasurementChainStep(outcome.startAddress))
        return;
    switch (outcome.result) {
    case TransactionOutcome::Answered:
        return;
    case TransactionOutcome::Exception:
        current = State::Refused;
        break;
    case TransactionOutcome::NotSent:
    case TransactionOutcome::TimedOut:
    case TransactionOutcome::Garbled:
        current = State::NoAnswer;
        break;
    }
    showReport();
}

void WiringCheckWindow::onConnectionStatusChanged(bool connected)
{
    // A new connection may reach another meter under the same address, on
    // another line or behind another gateway.
    if (connected)
        forgetVerdict();
}

void WiringCheckWindow::followMeterAddress()
{
    if (session->meterAddress() != shownAddress)
        forgetVerdict();
}

void WiringCheckWindow::forgetVerdict()
{
    // The verdict is about one meter: for any other it is no verdict at all
    // until that meter's own chain is judged.
    shownAddress = session->meterAddress();
    current = State::NotJudged;
    lastReport = CheckReport();
    judgedCycle.clear();
    showReport();
}

void WiringCheckWindow::takeCycle()
{
    judgedCycle = session->measurements();
    lastReport.address = shownAddress;
    lastReport.time = QDateTime::currentDateTime();
    lastReport.cycles = 1;
    lastReport.ratios = session->ratios();
    current = State::Judged;
    judge();
}

void WiringCheckWindow::judge()
{
    // The cycle keeps its own time, ratios and state: judged again under a
    // new load range, an earlier cycle stays the earlier one.
    lastReport.findings = checkWiring(judgedCycle, lastReport.ratios, thresholds);
}

void WiringCheckWindow::applyLoadRange()
{
    CheckThresholds changed = thresholds;
    QString error;
    if (!setLoadPowerFactors(changed, loadRange->text().trimmed(), error)) {
        rejectedRange = loadRange->text().trimmed();
        showLoadProblem();
        return;
    }
    rejectedRange.clear();
    showLoadProblem();
    // Leaving the field (a box of the main window takes the focus) is no
    // change of the range.
    if (changed.loadAngleMinDeg == thresholds.loadAngleMinDeg &&
        changed.loadAngleMaxDeg == thresholds.loadAngleMaxDeg)
        return;
    thresholds = changed;
    QSettings(SettingsOrganization, SettingsApplication)
        .setValue(QLatin1String(LoadRangeKey), loadPowerFactorsText(thresholds));
    if (!judgedCycle.isEmpty()) {
        judge();
        showReport();
    }
}

void WiringCheckWindow::showLoadProblem()
{
    // Asked again, the range tells its problem in the current language.
    QString error;
    CheckThresholds probe;
    if (!rejectedRange.isEmpty())
        setLoadPowerFactors(probe, rejectedRange, error);
    loadProblem->setText(error);
}

void WiringCheckWindow::showReport()
{
    setWindowTitle(translateText("接线检查 - 地址 %1").arg(shownAddress));
    const bool judged = !lastReport.findings.isEmpty();
    copyButton->setEnabled(judged);
    saveButton->setEnabled(judged);
    showSummary();

    // Every polling cycle of the meter is judged: cells change in place.
    table->setRowCount(lastReport.findings.size());
    for (int row = 0; row < lastReport.findings.size(); ++row) {
        const CheckFinding &finding = lastReport.findings.at(row);
        setCell(row, 0, severityText(finding.severity));
        table->item(row, 0)->setBackground(severityColour(finding.severity));
        setCell(row, 1, checkName(finding.id));
        setCell(row, 2, checkText(finding));
        setCell(row, 3, figuresText(finding));
    }
    diagram->setPicture(phasorPicture(judgedCycle, lastReport.findings, thresholds));
}

void WiringCheckWindow::showSummary()
{
    QString text;
    if (current == State::NotJudged)
        text = translateText("尚未判断");
    else if (current == State::NoAnswer)
        text = translateText("仪表未应答");
    else if (current == State::Refused)
        text = translateText("仪表拒绝了读取");
    if (!lastReport.findings.isEmpty()) {
        const QString cycle =
            translateText("地址 %1 的接线判断：判断时间 %2，电流倍率 %3，电压倍率 %4")
                .arg(lastReport.address)
                .arg(lastReport.time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
                .arg(lastReport.ratios.current)
                .arg(lastReport.ratios.voltage);
        text = text.isEmpty() ? cycle : text + QLatin1Char('\n') + cycle;
    }
    summary->setText(text);
}

void WiringCheckWindow::setCell(int row, int column, const QString &text)
{
    QTableWidgetItem *item = table->item(row, column);
    if (!item) {
        item = new QTableWidgetItem;
        table->setItem(row, column, item);
    }
    if (item->text() != text)
        item->setText(text);
}

void WiringCheckWindow::copyReport()
{
    QApplication::clipboard()->setText(checkReportTable(lastReport));
}

void WiringCheckWindow::saveReport()
{
    const QString path =
        QFileDialog::getSaveFileName(this, translateText("保存报告…"),
                                     QStringLiteral("wiring-check-%1.json").arg(lastReport.address),
                                     translateText("JSON 文件 (*.json)"));
    if (path.isEmpty())
        return;
    if (!saveFile(path, checkReportJson(lastReport).toUtf8())) {
        summary->setText(translateText("无法写入文件 %1").arg(path));
        return;
    }
    // The phasor diagram beside it, as the window shows it now.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    const QString imagePath = imagePathBeside(path);
    if (!phasorImage(diagram->picture(), ReportImageSize).save(&buffer, "PNG") ||
        !saveFile(imagePath, png))
        summary->setText(translateText("无法写入文件 %1").arg(imagePath));
}
