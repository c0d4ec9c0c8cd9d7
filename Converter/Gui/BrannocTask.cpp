#include "BrannocTask.h"

#include "ArchiveItems.h"
#include "CustomInfo.h"
#include "FileList.h"
#include "FileOperation.h"
#include "FileOperationDlg.h"
#include "OffThreadJob.h"
#include "PIDLAPI.h"
#include "dmProject.h"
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
    const bool result = TCustomProperties::InitDestination();
    if (List()->Count() == 1) {
        // The folder the proposal names, without the file's name. A list
        // without a base path holds the file's full path: only its name
        // then counts, never a second copy of its folders.
        QString name = List()->GetFile(0);
        // A file inside an archive has no folder of its own to propose.
        if (QDir::isAbsolutePath(name) || IsArchiveItemPath(List()->GetPath(0)))
            name = QFileInfo(name).fileName();
        SetDestination(IncludeTrailingSlash(QFileInfo(StartFolder() + name).path()));
    }
    // Nothing is written into an archive: files copied out of one go beside
    // it.
    QString archive, inner;
    if (SplitArchivePath(Destination(), archive, inner))
        SetDestination(IncludeTrailingSlash(QFileInfo(archive).absolutePath()));
    return result;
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
