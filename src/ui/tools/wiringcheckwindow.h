// The wiring check of the meter the operator works with, judged on every
// complete read chain of its address while the window is open.
#pragma once

#include "meter/checkthresholds.h"
#include "terminal/checkreport.h"
#include "toolwindow.h"

class MeterSession;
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

private:
    void onMeasurementsMerged();
    void onTransactionFinished(const TransactionOutcome &outcome);
    void judge();
    void applyLoadRange();
    void showReport();
    void setCell(int row, int column, const QString &text);
    void copyReport();
    void saveReport();

    MeterSession *session;
    CheckThresholds thresholds;
    State current = State::NotJudged;
    CheckReport lastReport;
    MeasurementMap judgedCycle;
    bool columnsStale = true;

    QLabel *summary;
    QLabel *loadLabel;
    QLineEdit *loadRange;
    QLabel *loadProblem;
    QTableWidget *table;
    QPushButton *copyButton;
    QPushButton *saveButton;
};
