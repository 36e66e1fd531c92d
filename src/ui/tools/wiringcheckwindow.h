// The wiring check of the meter the operator works with, judged on every
// complete read chain of its address while the window is open, as a table of
// findings and a phasor diagram.
#pragma once

#include "meter/checkthresholds.h"
#include "terminal/checkreport.h"
#include "toolwindow.h"

class MeterSession;
class PhasorDiagram;
struct TransactionOutcome;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

class WiringCheckWindow : public ToolWindow
{
    Q_OBJECT

public:
    explicit WiringCheckWindow(MeterSession *session);
    ~WiringCheckWindow() override;

    void retranslate() override;

    // NoAnswer and Refused: the latest chain of the meter ended unjudged, and
    // the report shown is of an earlier cycle.
    enum class State { NotJudged, Judged, NoAnswer, Refused };
    State state() const { return current; }
    const CheckReport &report() const { return lastReport; }
    // The meter the window's verdict is about.
    int meterAddress() const { return shownAddress; }

private:
    void onMeasurementsMerged();
    void onTransactionFinished(const TransactionOutcome &outcome);
    void onConnectionStatusChanged(bool connected);
    void followMeterAddress();
    void forgetVerdict();
    void takeCycle();
    void judge();
    void applyLoadRange();
    void showLoadProblem();
    void showReport();
    void showSummary();
    void setCell(int row, int column, const QString &text);
    void copyReport();
    void saveReport();

    MeterSession *session;
    CheckThresholds thresholds;
    State current = State::NotJudged;
    CheckReport lastReport;
    MeasurementMap judgedCycle;
    int shownAddress = 0;
    // The load range last typed in that was not taken, to tell why in the
    // current language.
    QString rejectedRange;

    QLabel *summary;
    QLabel *loadLabel;
    QLineEdit *loadRange;
    QLabel *loadProblem;
    QTableWidget *table;
    PhasorDiagram *diagram;
    QPushButton *copyButton;
    QPushButton *saveButton;
};
