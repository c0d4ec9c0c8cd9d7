#pragma once
// The progress of a report while the mail files of the folder are read and
// the report is written: the step, a bar and Cancel. It follows the rule of
// every progress window (JobProgressDlg): it shows only when the work lasts
// longer than its delay, never over a question of the job (a destination
// that exists), and its Cancel is remembered for the job to read.
#include "framework/JobProgressDlg.h"

class QLabel;
class QProgressBar;
class QPushButton;

class TReportProgressDialog : public TJobProgressDialog
{
    Q_OBJECT
public:
    TReportProgressDialog(const QString &Folder, const QString &Destination, QWidget *Parent = nullptr);

    // The share of the mail files read so far (0..100); at 100 the report
    // is being written.
    void SetPercent(int Percent);

protected:
    void Cancelled() override;

private:
    QLabel *lblAction;
    QLabel *lblFolder;
    QLabel *lblDest;
    QProgressBar *pbRows;
    QPushButton *btnCancel;
};
