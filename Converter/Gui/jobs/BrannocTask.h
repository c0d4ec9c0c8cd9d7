#pragma once
// The viewer's own actions on the listed mail files: Copy, Move and Delete,
// ordinary jobs of the converter (convert types 50 to 53). The options carry
// the action and the destination folder; the task acts on each file as the
// job reaches it, through the file-operation routine (copies written under
// a temporary name and renamed into place, moves verified before the source
// goes, deletes to the desktop trash), asking the user about name clashes
// and about files the trash refuses. Each real outcome is logged by the
// job, and the list of the current folder is refreshed afterwards.
#include "ConvMan.h"
#include "cmProp.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "FileOperation.h"

class TBrannocProperties : public TCustomProperties
{
    Q_OBJECT
public:
    enum TBrannocConvertType { vctCopy = 0, vctMove = 1, vctDelete = 2, vctSend = 3 };
    Q_ENUM(TBrannocConvertType)

private:
    Q_PROPERTY(TBrannocConvertType ConvertType READ ConvertType WRITE SetConvertType)
    Q_PROPERTY(bool wizardShowFolder READ WizardShowFolder)

public:
    TBrannocProperties();
    TBrannocConvertType ConvertType() const { return FConvertType; }
    void SetConvertType(TBrannocConvertType Value) { FConvertType = Value; }
    // The file operation of the action; none for Send.
    std::optional<TFileOpKind> FileOpKind() const;
    // The destination page shows for Copy and Move only.
    bool WizardShowFolder() const { return FConvertType == vctCopy || FConvertType == vctMove; }
    int ConvertTypeOrigin() const override { return 50; }
    // The default folder; a single file's name is not part of it.
    bool InitDestination() override;

    // The files of the run that failed, each with its reason (the job
    // tells the user at its end).
    void AddFailure(const QString &Reason) { FFailures.append(Reason); }
    const QStringList &Failures() const { return FFailures; }

private:
    TBrannocConvertType FConvertType = vctCopy;
    QStringList FFailures;
};

class TBrannocTask : public TCustomTask
{
    Q_OBJECT
public:
    explicit TBrannocTask(TCustomProperties *Properties);
    // Lets the file lists show the folder again ("browse.refresh").
    ~TBrannocTask() override;

    // Copies, moves or deletes Source now; the destination is the options'
    // folder. Done is crOK, a skipped file crSkip, the user's cancel crCancel;
    // a failure is logged with its reason and the job goes on (crSkip).
    // The file is handled on a worker thread while this thread serves its
    // events (the windows repaint, a question or Cancel can be answered);
    // a large copy reports its bytes through the progress handler.
    TConvertResult DoConvert(const QString &Source, const QString &Dest, TCustomInfo *CustomInfo) override;
    TConvertResult Convert(const QString &Source, const QString &Dest, TCustomInfo *CustomInfo) override;
    TBrannocProperties *Properties() const;

    // Stops the file being handled (a partial copy is removed) and every
    // later one; any thread, any time.
    void RequestCancel() { FCancelFlag = true; }
    // The bytes of the file being copied written so far, and its size (-1
    // when unknown or nothing is being copied).
    qint64 BytesDone() const { return FBytesDone.load(); }
    qint64 BytesTotal() const { return FBytesTotal.load(); }

    // How often a copy tells its bytes, at most (ms).
    static constexpr int BytesReportPeriod = 100;

private:
    std::unique_ptr<IFileOpQuestions> FQuestions;
    std::unique_ptr<TFileOperation> FOperation;
    std::atomic<bool> FCancelFlag{false};
    std::atomic<qint64> FBytesDone{0};
    std::atomic<qint64> FBytesTotal{-1};
};

// Makes the questions of a job's file operation (name clashes, files the
// trash refuses); the user interface sets it to its dialogs. Empty: the
// operation asks nothing (clashes keep both files, a refused file fails).
using TFileOpQuestionsClass = std::function<std::unique_ptr<IFileOpQuestions>(TFileOpKind Kind)>;
extern TFileOpQuestionsClass FileOpQuestionsClass;

// Module registration: the job options class of the program and the task
// for the convert types 50 to 53.
void RegisterBrannocTask();
