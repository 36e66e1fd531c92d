#include "wiringcheckwindow.h"

#include "meter/metersession.h"
#include "modbus/modbusrtuclient.h"
#include "texts/languagestate.h"
#include "ui/windowsettings.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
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

} // namespace

WiringCheckWindow::WiringCheckWindow(MeterSession *meterSession)
    : ToolWindow(QStringLiteral("wiring")), session(meterSession), summary(new QLabel(this)),
      loadLabel(new QLabel(this)), loadRange(new QLineEdit(this)), loadProblem(new QLabel(this)),
      table(new QTableWidget(0, 4, this)), copyButton(new QPushButton(this)),
      saveButton(new QPushButton(this))
{
    resize(1100, 440);
    summary->setWordWrap(true);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    table->setWordWrap(true);

    auto *loadRow = new QHBoxLayout;
    loadRow->addWidget(loadLabel);
    loadRow->addWidget(loadRange);
    loadRow->addWidget(loadProblem, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(copyButton);
    buttons->addWidget(saveButton);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(summary);
    layout->addLayout(loadRow);
    layout->addWidget(table, 1);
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
    columnsStale = true;
    setWindowTitle(translateText("接线检查 - 地址 %1").arg(session->meterAddress()));
    loadLabel->setText(translateText("负载范围（功率因数）"));
    copyButton->setText(translateText("复制报告"));
    saveButton->setText(translateText("保存报告…"));
    table->setHorizontalHeaderLabels({translateText("结果"), translateText("检查项"),
                                      translateText("说明"), translateText("数值")});
    showReport();
}

void WiringCheckWindow::onMeasurementsMerged()
{
    // Only a whole chain of the operator's meter is judged: a chain of another
    // address while polling a range, or one that has not reached its
    // frequency yet, says nothing about this meter's wiring.
    if (!session->measurementsComplete() || session->chainAddress() != session->meterAddress())
        return;
    judgedCycle = session->measurements();
    lastReport.address = session->meterAddress();
    lastReport.time = QDateTime::currentDateTime();
    lastReport.cycles = 1;
    lastReport.ratios = session->ratios();
    current = State::Judged;
    judge();
}

void WiringCheckWindow::onTransactionFinished(const TransactionOutcome &outcome)
{
    // Every way a chain of the operator's meter can end short of its
    // frequency ends a transaction of that address: the verdict shown is
    // then an earlier cycle's and must not pass for this one's. A refusal is
    // an answer and is told apart; a refused write or configuration read
    // says nothing about the chain, a request that timed out says the meter
    // is not answering at all.
    if (outcome.deviceAddress != session->meterAddress())
        return;
    const bool chainStep = MeterSession::isMeasurementChainStep(outcome.startAddress);
    switch (outcome.result) {
    case TransactionOutcome::Answered:
        return;
    case TransactionOutcome::Exception:
        if (!chainStep)
            return;
        current = State::Refused;
        break;
    case TransactionOutcome::NotSent:
        if (!chainStep)
            return;
        current = State::NoAnswer;
        break;
    case TransactionOutcome::TimedOut:
    case TransactionOutcome::Garbled:
        current = State::NoAnswer;
        break;
    }
    showReport();
}

void WiringCheckWindow::judge()
{
    // The cycle keeps its own time, ratios and state: judged again under a
    // new load range, an earlier cycle stays the earlier one.
    lastReport.findings = checkWiring(judgedCycle, lastReport.ratios, thresholds);
    showReport();
}

void WiringCheckWindow::applyLoadRange()
{
    CheckThresholds changed = thresholds;
    QString error;
    if (!setLoadPowerFactors(changed, loadRange->text().trimmed(), error)) {
        loadProblem->setText(error);
        return;
    }
    loadProblem->clear();
    // Leaving the field (a box of the main window takes the focus) is no
    // change of the range.
    if (changed.loadAngleMinDeg == thresholds.loadAngleMinDeg &&
        changed.loadAngleMaxDeg == thresholds.loadAngleMaxDeg)
        return;
    thresholds = changed;
    QSettings(SettingsOrganization, SettingsApplication)
        .setValue(QLatin1String(LoadRangeKey), loadPowerFactorsText(thresholds));
    if (!judgedCycle.isEmpty())
        judge();
}

void WiringCheckWindow::showReport()
{
    setWindowTitle(translateText("接线检查 - 地址 %1").arg(session->meterAddress()));
    const bool judged = !lastReport.findings.isEmpty();
    copyButton->setEnabled(judged);
    saveButton->setEnabled(judged);
    QString text;
    if (current == State::NotJudged)
        text = translateText("尚未判断");
    else if (current == State::NoAnswer)
        text = translateText("仪表未应答");
    else if (current == State::Refused)
        text = translateText("仪表拒绝了读取");
    if (judged) {
        const QString cycle =
            translateText("判断时间 %1，电流倍率 %2，电压倍率 %3")
                .arg(lastReport.time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
                .arg(lastReport.ratios.current)
                .arg(lastReport.ratios.voltage);
        text = text.isEmpty() ? cycle : text + QLatin1Char('\n') + cycle;
    }
    summary->setText(text);

    // Every polling cycle of the meter is judged: cells change in place, and
    // the columns fit their texts when the language or the findings' number
    // changed, not on every cycle.
    const bool refit = table->rowCount() != lastReport.findings.size() || columnsStale;
    table->setRowCount(lastReport.findings.size());
    for (int row = 0; row < lastReport.findings.size(); ++row) {
        const CheckFinding &finding = lastReport.findings.at(row);
        setCell(row, 0, severityText(finding.severity));
        table->item(row, 0)->setBackground(severityColour(finding.severity));
        setCell(row, 1, finding.id);
        setCell(row, 2, checkText(finding));
        setCell(row, 3, checkFiguresText(finding));
    }
    if (refit) {
        table->resizeColumnsToContents();
        columnsStale = false;
    }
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
    if (!saveFile(path, checkReportJson(lastReport).toUtf8()))
        summary->setText(translateText("无法写入文件 %1").arg(path));
}
