#pragma once
// Quitting while a job runs (copy, move, delete, a report, a print). Each
// job under way is known here for as long as it runs, with how to stop it
// as its Cancel does. A quit asked meanwhile (File > Exit, the close box,
// Ctrl+Q in the job's own window, a signal of the system) asks the user
// whether to stop the jobs when there is a user to ask, stops them, and
// goes on from the main loop once the last of them has ended, so that the
// job's own clean-up (the part of a file written so far removed) is done
// before the program ends.
#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

// A job under way, for the life of the object.
class TRunningJob
{
public:
    // Caption: the job as the user knows it ("Copying files"); Cancel:
    // stops it as its Cancel button does (it may be called more than once).
    TRunningJob(const QString &Caption, std::function<void()> Cancel);
    ~TRunningJob();
    TRunningJob(const TRunningJob &) = delete;
    TRunningJob &operator=(const TRunningJob &) = delete;

    const QString &Caption() const { return FCaption; }
    // Stops the job as its Cancel does.
    void Cancel() const
    {
        if (FCancel)
            FCancel();
    }

private:
    QString FCaption;
    std::function<void()> FCancel;
};

bool JobsRunning();
QStringList RunningJobCaptions();
// Stops every job under way, as their Cancel does.
void CancelRunningJobs();

// Asks to quit while jobs may run. Without a job: true, the caller quits
// now. With jobs: when Ask, the user is asked whether to stop them, and
// false is answered at once (the question has no loop of its own, so the
// jobs run on and end beneath it; one that ends makes the question say
// so). No: nothing happens. Yes: they are stopped and Quit runs from the
// main loop once the last has ended. A quit already waiting is not asked
// about again; one without Ask closes an open question and goes on.
bool QuitAfterJobs(bool Ask, std::function<void()> Quit, QWidget *Parent);
// Asks whether to stop the job Caption, as its close box asks: true for
// Yes (Enter), false for No (Esc).
bool AskStopJob(const QString &Caption, QWidget *Parent);
// Whether a quit waits for the jobs to end.
bool QuitPending();
// Whether the user is being asked to quit, or a quit goes on.
bool QuitAsked();
// What a job does at its end for the user to see (its result opened):
// while the quit question is open it waits for the answer and runs after
// No; once a quit goes on it is dropped. True when so (the caller does
// nothing more), false when no quit is asked (the caller runs it now).
bool DeferWhileQuitAsked(std::function<void()> Proc);

// The program's quit as File > Exit asks it; the main window installs it
// (Owner: the window, which uninstalls it by the same pointer). A job's
// window runs it for the quit key, as the main window does not take keys
// while that window is modal.
void SetProgramQuitRequest(const void *Owner, std::function<void()> Request);
void ClearProgramQuitRequest(const void *Owner);
void RequestProgramQuit();
// Told when the first job starts and when the last one ends (Owner as
// above): the main window rests its controls meanwhile, all but the quit.
void SetOnJobsRunningChanged(const void *Owner, std::function<void()> Changed);
void ClearOnJobsRunningChanged(const void *Owner);
// Gives Window the quit key (Ctrl+Q), which runs RequestProgramQuit.
void AddQuitKey(QWidget *Window);
