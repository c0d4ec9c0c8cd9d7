#include "jobs/BrannocTask.h"

#include "ArchiveItems.h"
#include "CustomInfo.h"
#include "FileList.h"
#include "FileOperation.h"
#include "jobs/FileOperationDlg.h"
#include "OffThreadJob.h"
#include "PIDLAPI.h"
#include "dmProject.h"
#include "FileNameBytes.h"
#include "xFileUtil.h"

#include <QDir>
#include <algorithm>
#include <QElapsedTimer>
#include <QFileInfo>

TFileOpQuestionsClass FileOpQuestionsClass;

TBrannocProperties::TBrannocProperties()
{
    // A copy, move or delete has no output of its own to open afterwards.
    SetOpenDestination(false);
    // The file operation itself resolves a clash with an existing name
    // (asking the user); the converter must not refuse a copy into the
    // file's own folder on its behalf.
    SetPropertyOptions(PropertyOptions() | potCanConvertToItself);
}

std::optional<TFileOpKind> TBrannocProperties::FileOpKind() const
{
    switch (FConvertType) {
    case vctCopy: return TFileOpKind::Copy;
    case vctMove: return TFileOpKind::Move;
    case vctDelete: return TFileOpKind::Delete;
    default: return std::nullopt;
    }
}

bool TBrannocProperties::InitDestination()
{
    // Delete has no destination: the one loaded (the last copy or move
    // destination, or none) stays as it is, since it is saved with this
    // job's options and read back by the next Copy or Move. A folder made
    // up here would be proposed then as if files had gone there.
    if (!WizardShowFolder())
        return true;
    // The folder proposed: the one the user set as default, else the last
    // copy or move destination (the options' saved destination), else the
    // sources' own folder. Never a folder of another job's output (a
    // report's), and never a path inside an archive, where nothing is
    // written: files copied out of one go beside it.
    const auto usable = [](const QString &Folder) {
        QString archive, inner;
        return !Folder.isEmpty() && IsFolderPath(Folder) && !SplitArchivePath(Folder, archive, inner);
    };
    QString folder;
    const QString saved = Destination().isEmpty() ? QString() : ExtractPathAnySlash(IncludeTrailingSlash(Destination()));
    QString archive, inner;
    if (usable(DefaultFolder))
        folder = DefaultFolder;
    else if (usable(saved))
        folder = saved;
    else if (const QString base = List()->BasePath(); SplitArchivePath(base, archive, inner))
        folder = QFileInfo(archive).absolutePath();
    else if (usable(base) && !IsFolderReadOnly(base))
        folder = base;
    else if (List()->Count() > 0 && SplitArchivePath(List()->GetPath(0), archive, inner))
        folder = QFileInfo(archive).absolutePath();
    else if (List()->Count() > 0 && usable(QFileInfo(List()->GetPath(0)).absolutePath()))
        folder = QFileInfo(List()->GetPath(0)).absolutePath();
    else
        folder = GetDefaultFolder();
    SetDestination(IncludeTrailingSlash(folder));
    return true;
}

TBrannocTask::TBrannocTask(TCustomProperties *Properties) : TCustomTask(Properties) {}

TBrannocTask::~TBrannocTask()
{
    try {
        const auto type = Properties() ? Properties()->ConvertType() : TBrannocProperties::vctSend;
        if (type != TBrannocProperties::vctSend && MessageBus)
            MessageBus->Publish(QStringLiteral("browse.refresh"));
    } catch (...) {
        // A list that cannot refresh leaves the files as they are.
    }
}

TBrannocProperties *TBrannocTask::Properties() const
{
    return qobject_cast<TBrannocProperties *>(TCustomTask::Properties());
}

TConvertResult TBrannocTask::Convert(const QString &, const QString &, TCustomInfo *)
{
    return crOK;
}

TConvertResult TBrannocTask::DoConvert(const QString &ASource, const QString &, TCustomInfo *CustomInfo)
{
    // A file inside an archive reaches the task as a temporary copy; the
    // user's action is on the file in the archive, by its own name.
    QString Source = ASource;
    if (const void *item = GetCustomInfo(CustomInfo, QString::fromUtf16(kVirtualInfoName))) {
        const QString path = GetPIDLPath(VirtualInfoPIDL(item));
        if (!path.isEmpty())
            Source = path;
    }
    TBrannocProperties *props = Properties();
    if (!props)
        return crSkip;
    const std::optional<TFileOpKind> kind = props->FileOpKind();
    if (!kind)
        return crSkip; // no action of its own
    if (!FOperation) {
        if (!props->NoGUI() && FileOpQuestionsClass)
            FQuestions = FileOpQuestionsClass(*kind);
        FOperation = std::make_unique<TFileOperation>(*kind, props->Destination(), FQuestions.get());
        FOperation->SetCancelFlag(&FCancelFlag);
    }

    // The file is read, written, renamed or trashed on a worker: a large
    // copy or a slow disk never holds the windows. Its questions come to
    // this thread, which serves them while it waits.
    TOffThreadJob job([this](int Percent, bool &Cancel) {
        DoProgress(Percent, Cancel);
        if (Cancel)
            FCancelFlag = true;
    });
    FBytesDone = 0;
    FBytesTotal = -1;
    QElapsedTimer sinceReport;
    sinceReport.start();
    FOperation->SetOnBytes([&](qint64 Done, qint64 Total) {
        FBytesDone = Done;
        FBytesTotal = Total;
        if (sinceReport.elapsed() < BytesReportPeriod)
            return;
        sinceReport.restart();
        if (job.Report(Total > 0 ? int(std::clamp<qint64>(Done * 100 / Total, 0, 100)) : 0))
            FCancelFlag = true;
    });
    TFileOpItemResult result;
    job.Run([&] { result = FOperation->ProcessFile(Source); });
    FOperation->SetOnBytes(nullptr);
    FBytesDone = 0;
    FBytesTotal = -1;
    switch (result.Status) {
    case TFileOpStatus::Done:
        SetDestination(result.Target);
        return crOK;
    case TFileOpStatus::Skipped: return crSkip;
    case TFileOpStatus::Cancelled: return crCancel;
    case TFileOpStatus::Failed: break;
    }
    props->AddLog(liError, Source, result.Error);
    props->AddFailure(result.Error);
    return crSkip;
}

void RegisterBrannocTask()
{
    FileOpQuestionsClass = [](TFileOpKind Kind) {
        return std::unique_ptr<IFileOpQuestions>(
            std::make_unique<TFileOpDialogQuestions>(Kind, qobject_cast<QWidget *>(GetMainForm())));
    };
    PropertiesClass = [] { return std::unique_ptr<TCustomProperties>(std::make_unique<TBrannocProperties>()); };
    ConverterManager().RegisterTaskForce({50, 51, 52, 53}, MakeTaskClass<TBrannocTask>(QStringLiteral("TBrannocTask")));
}
