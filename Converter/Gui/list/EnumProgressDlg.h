#pragma once
// The small window that shows, while a job's file list is being filled from
// checked folders, which folder is read and how many files were found, with
// a Cancel button. It follows the rule of every progress window
// (JobProgressDlg): it appears only when the work lasts longer than 500 ms,
// takes the input of the program's other windows while it shows, never
// shows over a question, and its close box cancels, as Cancel does.
#include "framework/JobProgressDlg.h"

#include <QPointer>

class IFileEnum;
class QLabel;
class QPushButton;
class TFileList;
class TxInfiniteProgress;

class TCustomEnumerateProgressDialog : public TJobProgressDialog
{
    Q_OBJECT
public:
    static constexpr int PumpPeriod = 200;

    explicit TCustomEnumerateProgressDialog(QWidget *Parent = nullptr)
        : TCustomEnumerateProgressDialog(Parent, QStringLiteral("Enumerate files"))
    {
    }
    ~TCustomEnumerateProgressDialog() override;

    // The list whose file count is shown (not owned; it outlives the dialog).
    void Open(TFileList *List);
    // The progress call: shows the folder and the count while the window is
    // visible, answers the user's cancel and lets the window breathe.
    void ShowProgress(const QString &Folder, bool &bCancel);
    bool Canceled() const { return CancelRequested(); }
    // The count as shown: thousands separators, at least two digits, and
    // "files found".
    static QString FoundText(int Count);

protected:
    TCustomEnumerateProgressDialog(QWidget *Parent, const QString &Caption);
    void showEvent(QShowEvent *Event) override;
    void BeforeShow() override;
    void AfterShow() override;

private:

    QLabel *lbProcessing;
    QLabel *lbFolder;
    QLabel *lbFound;
    QPushButton *btnCancel;
    QWidget *pnProgress;
    TxInfiniteProgress *Progress = nullptr;
    qint64 FLastTick = 0;
    bool FPumping = false; // its own pump runs (pumps never nest)
    TFileList *FList = nullptr;
    QPointer<QWidget> FMainForm; // the window blocked while this one shows
};

class TEnumerateFilesProgressDialog : public TCustomEnumerateProgressDialog
{
    Q_OBJECT
public:
    explicit TEnumerateFilesProgressDialog(QWidget *Parent = nullptr);
    using TCustomEnumerateProgressDialog::Open;
    // Also asks Enum to report each folder here (the enumerator must not
    // outlive the dialog).
    void Open(TFileList *List, IFileEnum *Enum);
};
