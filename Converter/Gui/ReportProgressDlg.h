#pragma once
// The progress of a report while the mail files of the folder are read and
// the report is written: the step, a bar and Cancel. Cancel (also the close
// box and Escape) is remembered for the job to read; the window stays until
// the work has ended. It shows only when the work lasts longer than
// ShowDelay, and then takes the input of the program's other windows.
#include "cmDialog.h"

class QLabel;
class QProgressBar;
class QPushButton;

class TReportProgressDialog : public TCommonDialog
{
    Q_OBJECT
public:
    static constexpr int ShowDelay = 500;

    TReportProgressDialog(const QString &Folder, const QString &Destination, QWidget *Parent = nullptr);
    ~TReportProgressDialog() override;

    // The share of the mail files read so far (0..100); at 100 the report
    // is being written.
    void SetPercent(int Percent);
    bool CancelRequested() const { return FCancel; }
    void Cancel();

protected:
    void closeEvent(QCloseEvent *Event) override;
    void reject() override;

private:
    void ShowDialog(QObject *Sender, int Handle);

    QLabel *lblAction;
    QLabel *lblFolder;
    QLabel *lblDest;
    QProgressBar *pbRows;
    QPushButton *btnCancel;
    bool FCancel = false;
};
