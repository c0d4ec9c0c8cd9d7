#include "framework/RunningJobs.h"

#include "framework/GuiUtils.h"
#include "framework/xTaskDialog.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeySequence>
#include <QList>
#include <QPointer>
#include <QWidget>

namespace {

// A call the main window installs and takes back by its own pointer.
struct TOwnedCall
{
    const void *Owner = nullptr;
    std::function<void()> Call;

    void Set(const void *NewOwner, std::function<void()> NewCall)
    {
        Owner = NewOwner;
        Call = std::move(NewCall);
    }
    void Clear(const void *OldOwner)
    {
        if (Owner != OldOwner)
            return;
        Owner = nullptr;
        Call = nullptr;
    }
    // A copy runs: the call may install another meanwhile.
    void Run() const
    {
        if (const std::function<void()> call = Call)
            GuardedCall(call);
    }
};

struct TJobsState
{
    QList<TRunningJob *> Jobs;
    std::function<void()> PendingQuit;
    // The quit question while it is open (it has no loop of its own: the
    // jobs' code runs on and ends beneath it), the quit its Yes starts, and
    // what waits for its answer (a job's result to open).
    QPointer<TTaskDialogForm> Question;
    std::function<void()> AskedQuit;
    QList<std::function<void()>> AfterNo;
    TOwnedCall Request;
    TOwnedCall Changed;
};

TJobsState &State()
{
    static TJobsState state;
    return state;
}

// Runs the waiting quit from the main loop, once no job runs: the jobs'
// own code unwinds first (a progress window goes, a file operation
// returns its results).
void RunPendingQuitLater()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || !State().PendingQuit)
        return;
    QMetaObject::invokeMethod(
        app,
        [] {
            if (!State().PendingQuit)
                return;
            // A job that started meanwhile is stopped first.
            if (!State().Jobs.isEmpty()) {
                CancelRunningJobs();
                return;
            }
            const std::function<void()> quit = std::move(State().PendingQuit);
            State().PendingQuit = nullptr;
            GuardedCall(quit);
        },
        Qt::QueuedConnection);
}

void StartQuit(std::function<void()> Quit)
{
    if (!State().PendingQuit)
        State().PendingQuit = std::move(Quit);
    // What waited for the answer is dropped: the program goes.
    State().AfterNo.clear();
    if (State().Jobs.isEmpty())
        RunPendingQuitLater();
    else
        CancelRunningJobs();
}

// Closes the open quit question without an answer of the user's.
void DropQuestion()
{
    if (TTaskDialogForm *question = State().Question) {
        State().Question = nullptr;
        QObject::disconnect(question, &QDialog::finished, nullptr, nullptr);
        question->hide();
        question->deleteLater();
    }
}

// Asks whether to quit, without a loop of its own: the answer comes as
// the button is pressed, and a job that ends meanwhile changes the
// question (it ends, and the question says so).
void OpenQuitQuestion(QWidget *Parent, const QString &Inst, const QString &Content)
{
    DropQuestion();
    TTaskDialog dialog;
    dialog.Title = Tr("Quit");
    dialog.Inst = Inst;
    dialog.Content = Content;
    // Asked because the user asked to quit: Enter quits, Esc goes on.
    auto *form = new TTaskDialogForm(dialog, cbYes | cbNo, idYes, tdfAllowDialogCancellation, tiQuestion, tfiBlank, 0,
                                     0, 0, Parent);
    form->setAttribute(Qt::WA_DeleteOnClose, false);
    form->setWindowModality(Qt::ApplicationModal);
    State().Question = form;
    QObject::connect(form, &QDialog::finished, form, [form] {
        if (State().Question != form)
            return;
        State().Question = nullptr;
        form->deleteLater();
        std::function<void()> quit = std::move(State().AskedQuit);
        State().AskedQuit = nullptr;
        if (form->Result() == idYes) {
            StartQuit(std::move(quit));
            return;
        }
        // No: the program goes on, and what waited for the answer runs.
        const QList<std::function<void()>> waiting = std::move(State().AfterNo);
        State().AfterNo.clear();
        for (const std::function<void()> &proc : waiting)
            GuardedCall(proc);
    });
    form->show();
    form->activateWindow();
}

void AskStopJobs(QWidget *Parent)
{
    const QStringList captions = RunningJobCaptions();
    OpenQuitQuestion(Parent,
                     captions.size() == 1 ? Tr("Stop \"%1\" and quit?").arg(captions.first())
                                          : Tr("Stop the running jobs and quit?"),
                     Tr("The work is not finished. If you quit now, it stops as Cancel stops it: nothing it has not "
                        "finished is left under a destination name."));
}

} // namespace

bool AskStopJob(const QString &Caption, QWidget *Parent)
{
    TTaskDialog dialog;
    dialog.Title = Tr("Stop");
    dialog.Inst = Tr("Stop \"%1\"?").arg(Caption);
    dialog.Content = Tr("The work is not finished. If you stop it now, it stops as Cancel stops it: nothing it has "
                        "not finished is left under a destination name.");
    // Asked because the user closed the job's window: Enter stops, Esc
    // goes on.
    return dialog.Execute(cbYes | cbNo, idYes, tdfAllowDialogCancellation, tiQuestion, tfiBlank, 0, 0, 0, Parent) == idYes;
}

TRunningJob::TRunningJob(const QString &Caption, std::function<void()> Cancel)
    : FCaption(Caption), FCancel(std::move(Cancel))
{
    State().Jobs.append(this);
    if (State().Jobs.size() == 1)
        State().Changed.Run();
    // A job that starts while a quit waits is stopped at once.
    if (State().PendingQuit && FCancel)
        FCancel();
}

TRunningJob::~TRunningJob()
{
    State().Jobs.removeOne(this);
    if (State().Jobs.isEmpty()) {
        State().Changed.Run();
        RunPendingQuitLater();
        // The question asked to stop work that has now ended: it says so.
        if (State().Question && !State().PendingQuit)
            OpenQuitQuestion(State().Question->parentWidget(), Tr("\"%1\" has finished.").arg(FCaption),
                             Tr("Quit now?"));
    }
}

bool JobsRunning()
{
    return !State().Jobs.isEmpty();
}

QStringList RunningJobCaptions()
{
    QStringList captions;
    for (const TRunningJob *job : std::as_const(State().Jobs))
        if (!job->Caption().isEmpty() && !captions.contains(job->Caption()))
            captions << job->Caption();
    return captions;
}

void CancelRunningJobs()
{
    // A cancel may end a job, which leaves the list meanwhile.
    const QList<TRunningJob *> jobs = State().Jobs;
    for (TRunningJob *job : jobs)
        if (State().Jobs.contains(job))
            job->Cancel();
}

bool QuitAfterJobs(bool Ask, std::function<void()> Quit, QWidget *Parent)
{
    if (State().Jobs.isEmpty() && !State().PendingQuit && !State().Question)
        return true;
    if (Ask && !State().PendingQuit) {
        // One question at a time: a second request while it is open waits
        // for its answer.
        if (State().Question)
            return false;
        State().AskedQuit = std::move(Quit);
        AskStopJobs(Parent);
        return false;
    }
    // A quit without a question goes on while one is open: the jobs'
    // questions, this one among them, are closed unanswered as the jobs
    // stop.
    DropQuestion();
    State().AskedQuit = nullptr;
    StartQuit(std::move(Quit));
    return false;
}

bool QuitAsked()
{
    return State().Question || State().PendingQuit;
}

bool DeferWhileQuitAsked(std::function<void()> Proc)
{
    if (State().PendingQuit)
        return true;
    if (!State().Question)
        return false;
    State().AfterNo.append(std::move(Proc));
    return true;
}

bool QuitPending()
{
    return static_cast<bool>(State().PendingQuit);
}

void SetProgramQuitRequest(const void *Owner, std::function<void()> Request)
{
    State().Request.Set(Owner, std::move(Request));
}

void ClearProgramQuitRequest(const void *Owner)
{
    State().Request.Clear(Owner);
}

void RequestProgramQuit()
{
    State().Request.Run();
}

void SetOnJobsRunningChanged(const void *Owner, std::function<void()> Changed)
{
    State().Changed.Set(Owner, std::move(Changed));
}

void ClearOnJobsRunningChanged(const void *Owner)
{
    State().Changed.Clear(Owner);
}

void AddQuitKey(QWidget *Window)
{
    auto *quit = new QAction(Window);
    quit->setObjectName(QStringLiteral("acQuit"));
    quit->setShortcut(QKeySequence::Quit);
    quit->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(quit, &QAction::triggered, Window, [] { RequestProgramQuit(); });
    Window->addAction(quit);
}
