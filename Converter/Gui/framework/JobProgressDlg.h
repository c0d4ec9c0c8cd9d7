#pragma once
// The one rule of every progress window of the program (copy, move and
// delete, reports, the reading of checked folders into a job):
//
// - It shows only when its work lasts longer than ShowDelay. Nothing else
//   starts meanwhile: the main window rests its controls while a job runs
//   (RunningJobs), all but the ways to quit, which ask first; so the
//   window is modal only over a modal window that started its job.
// - It is never shown, raised or made modal while a question of its job is
//   open. A question is any modal window that opens while the progress
//   window exists (the modal windows already open when it was made are its
//   owners, never its questions). The progress window waits while one is
//   open, steps aside (hides) when one opens over it, and comes back after
//   the answer. So the question is always the top modal window and takes
//   the user's clicks and keys.
// - Its Cancel (the button, Escape; the close box after the user's Yes)
//   is remembered for the work to read and told once to the cancel
//   handler; the window stays until the work has ended (WorkDone or its
//   end).
// - Its work is a running job (RunningJobs) for as long as the window
//   exists: quitting the program meanwhile stops the work as Cancel does,
//   and the quit key works in the window as in the main window.
#include "framework/cmDialog.h"
#include "framework/RunningJobs.h"

#include <QList>
#include <QPointer>
#include <functional>
#include <memory>

class QPushButton;

class TJobProgressDialog : public TCommonDialog
{
    Q_OBJECT
public:
    // The window shows only when the work lasts longer than this.
    static constexpr int ShowDelay = 500;
    // The width of the windows' text column: long paths are shortened in
    // the middle to it (SetElided), the whole text is the tool tip.
    static constexpr int TextWidth = 400;
    static void SetElided(class QLabel *Label, const QString &Text);

    ~TJobProgressDialog() override;

    bool CancelRequested() const { return FCancel; }
    void Cancel();
    // Cancels for a quit: the work stops and the open questions of the job
    // are closed unanswered (which stops the work at them).
    void CancelForQuit();
    // Called once, on the GUI thread, when the user cancels.
    void SetOnCancel(std::function<void()> Handler) { FOnCancel = std::move(Handler); }
    // The delay has passed: the window shows, or waits for the open
    // questions.
    bool ShowDue() const { return FShowDue; }
    // Whether a question of the job is open now.
    bool QuestionOpen();
    // The work has ended: the window goes and never comes back, also when
    // a message about the outcome opens and closes afterwards.
    void WorkDone();

protected:
    explicit TJobProgressDialog(QWidget *Parent);
    // Starts the delay; the derived window calls it once it is built.
    void StartShowDelay();
    // Just before the window shows, and just after (it may let the
    // window paint; never called while a question is open).
    virtual void BeforeShow() {}
    virtual void AfterShow() {}
    // The user has cancelled (once): the window says so.
    virtual void Cancelled() {}
    // The layout of the job windows: the lines that say what is done, the
    // bars, and the row of CancelButton (which cancels the job), with
    // BesideCancel taking the room to its left.
    void LayOutJobWindow(const QList<QWidget *> &Lines, const QList<QWidget *> &Bars, QPushButton *CancelButton,
                         QWidget *BesideCancel = nullptr);

    void closeEvent(QCloseEvent *Event) override;
    void reject() override;
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    void ShowDialog(QObject *Sender, int Handle);
    // Shows the window when it is due, the work goes on and no question is
    // open.
    void ShowIfFree();
    bool IsQuestion(QObject *Object) const;

    bool FCancel = false;
    bool FShowDue = false;
    bool FDone = false;
    bool FAsking = false;
    std::function<void()> FOnCancel;
    std::unique_ptr<TRunningJob> FRunning;
    // The modal windows open when the window was made: the job's owners.
    QList<QPointer<QWidget>> FOwners;
    // The questions open now.
    QList<QPointer<QWidget>> FQuestions;
};
