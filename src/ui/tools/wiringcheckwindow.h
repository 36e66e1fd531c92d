// The wiring check of the meter the operator works with, judged on every
// complete read chain of its address while the window is open.
#pragma once

#include "meter/checkthresholds.h"
#include "terminal/checkreport.h"
#include "toolwindow.h"

class MeterSession;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

class WiringCheckWindow : public ToolWindow
{
    Q_OBJECT

public:
    explicit WiringCheckWindow(MeterSession *session);

    void retranslate() override;

    enum class State { NotJudged, Judged, NoAnswer };
    State state() const { return current; }
    const CheckReport &report() const { return lastReport; }

private:
    void onMeasurementsMerged();
    void onChainFailed(int address);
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
