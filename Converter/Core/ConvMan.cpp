#include "ConvMan.h"

#include <QLoggingCategory>
#include "FileNameBytes.h"
#include "FileList.h"
#include "OutputFile.h"
#include "cmProp.h"
#include "dmProject.h"
#include "uAdvHttp.h"
#include "xFileUtil.h"
#include "xGetText.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QLoggingCategory>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <sys/stat.h>

QString ConvTranslate(const char *Text)
{
    return dgettext(QStringLiteral("default"), QString::fromLatin1(Text));
}

namespace {

quint64 NextRunSerial()
{
    static std::atomic<quint64> serial{0};
    return ++serial;
}

std::vector<TConverterNotifyClass> &NotifyClasses()
{
    static std::vector<TConverterNotifyClass> list;
    return list;
}

bool FileExistsNotFolder(const QString &Name)
{
    const TFileStatus info = FileStatusOf(Name);
    return info.Exists && !info.IsDir;
}

QString DottedExtOf(const QString &Name)
{
    const QString name = ExtractNameAnySlash(Name);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot >= 0 ? name.mid(dot) : QString();
}

// File input/output errors stop a run; everything else leaves it.
bool IsFileIOError(const std::exception &E)
{
    return dynamic_cast<const EInOutError *>(&E) || dynamic_cast<const EFCreateError *>(&E);
}

QString ExceptionMessage(const std::exception &E)
{
    if (const auto *e = dynamic_cast<const Exception *>(&E))
        return e->Message();
    return QString::fromUtf8(E.what());
}

TLogConvertResult ToLogResult(TConvertResult R)
{
    return static_cast<TLogConvertResult>(int(R));
}

} // namespace

// ---------------------------------------------------------------------------
// TCustomTask

TCustomTask::TCustomTask(TCustomProperties *Properties) : FProperties(Properties)
{
    if (FProperties->CombineFiles() && !FProperties->PropertyOptions().testFlag(potControlCombine))
        FCombineFiles.emplace();
}

TCustomTask::~TCustomTask()
{
    for (const QString &file : std::as_const(FDownloads))
        RemoveFilePath(file);
    // Only files the run made in the temporary folder are removed.
    if (FCombineFiles)
        for (const auto &entry : std::as_const(*FCombineFiles))
            if (IsInsideTempFolder(entry.first))
                RemoveFilePath(entry.first);
}

const QList<std::pair<QString, TCombineSource>> &TCustomTask::CombineFiles() const
{
    static const QList<std::pair<QString, TCombineSource>> none;
    return FCombineFiles ? *FCombineFiles : none;
}

TAdvHttp &TCustomTask::HTTP()
{
    if (!FHTTP) {
        FHTTP = std::make_unique<TAdvHttp>();
        FHTTP->DefaultUi = false;
    }
    return *FHTTP;
}

void TCustomTask::GetCurrentPath(QString &Path)
{
    TFileList *list = FProperties->List();
    Path = FFileIndex >= 0 && FFileIndex < list->Count() ? list->GetPath(FFileIndex) : QString();
}

void TCustomTask::GetCurrentFile(QString &FileName)
{
    TFileList *list = FProperties->List();
    FileName = FFileIndex >= 0 && FFileIndex < list->Count() ? list->GetFile(FFileIndex) : QString();
}

TConvertResult TCustomTask::CheckDestination(QString &Destination, bool DeleteExisting)
{
    const bool combine = FProperties->CombineFiles();
    const TPropertyOptions opts = FProperties->PropertyOptions();
    // An output this run has written already (another message's attachment
    // or page file) is never replaced: this one takes a free name.
    if (!combine && TOutputRun::Taken(Destination))
        Destination = NextNumberedName(Destination);
    if (!FileExistsNotFolder(Destination)
        || !(!combine || FFileIndex <= 0 || opts.testFlag(potControlCombine)))
        return crOK;
    const QString ext = DottedExtOf(Destination);
    TConvertResult answer = crOK;
    switch (FProperties->CheckFileMode()) {
    case cfmAsk:
        if (FController) {
            FController->AskOverwrite(this, Destination, answer);
        } else {
            // Nobody can be asked: an answer is never assumed, so the
            // existing file stays and the output goes beside it.
            const QString existing = Destination;
            Destination = NextNumberedName(Destination);
            FProperties->AddLog(liWarning, existing,
                                ConvTranslate("The file exists; the output is written as ") + Destination);
        }
        break;
    case cfmSkip: answer = crSkip; break;
    case cfmCancel: answer = crCancel; break;
    case cfmRename:
        // A new name beside the existing file, which stays as it is.
        Destination = NextNumberedName(Destination);
        break;
    case cfmOverwrite: break;
    }
    Destination = RemoveFileExt(Destination, true) + ext;
    if (answer != crOK || !FileExistsNotFolder(Destination) || !DeleteExisting)
        return answer;
    if (FProperties->List()->IndexOF(Destination) < 0) {
        // While the task's own output is written, the old file is only set
        // aside; DoConvert restores it when the conversion fails.
        // Outside a conversion nothing would put a file set aside back, so
        // the old file stays: the output routine replaces it only with a
        // complete new file.
        if (FConverting) {
            const QString backup = MakeUniqueFileName(ExtractPathAnySlash(Destination) + QLatin1Char('.')
                                                      + ExtractNameAnySlash(Destination) + QStringLiteral(".old"));
            if (std::rename(EncodeFileName(Destination).constData(), EncodeFileName(backup).constData()) != 0)
                throw EInOutError(GetLastErrorText());
            FBackups.append({Destination, backup});
        }
    } else if (opts.testFlag(potAutoRenameIfExists)) {
        Destination = AutoRenameName(Destination);
    } else {
        answer = ShowMessage(Destination + QLatin1Char('\r')
                                 + ConvTranslate("Cannot convert file to itself\rPlease, select a new destination folder"),
                             1);
        if (answer == crOK)
            answer = crSkip;
    }
    return answer;
}

void TCustomTask::SettleBackups(bool Keep)
{
    for (const auto &[dest, backup] : std::as_const(FBackups)) {
        if (Keep) {
            // The new file keeps the mode of the one it replaced.
            struct stat st {};
            if (::stat(EncodeFileName(backup).constData(), &st) == 0)
                ::chmod(EncodeFileName(dest).constData(), st.st_mode & 07777);
            RemoveFilePath(backup);
        } else {
            RemoveFilePath(dest);
            std::rename(EncodeFileName(backup).constData(), EncodeFileName(dest).constData());
        }
    }
    FBackups.clear();
}

TConvertResult TCustomTask::DoConvert(const QString &Source, const QString &Dest, TCustomInfo *CustomInfo)
{
    FProperties->AddLog(liDebug, Dest, QStringLiteral("TCustomTask.DoConvert begin"));
    QElapsedTimer timer;
    timer.start();
    FDestination = Dest;
    SettleBackups(true);
    FConverting = true;
    TConvertResult result;
    try {
        result = CheckDestination(FDestination, true);
        FRefused = result != crOK;
        if (result == crOK) {
            ForceFolders(ExtractPathAnySlash(FDestination));
            result = Convert(Source, FDestination, CustomInfo);
        }
    } catch (...) {
        FConverting = false;
        SettleBackups(false);
        throw;
    }
    FConverting = false;
    SettleBackups(result == crOK);
    if (result == crOK && FCombineFiles) {
        const bool known = std::any_of(FCombineFiles->cbegin(), FCombineFiles->cend(),
                                       [&](const auto &e) { return e.first == FDestination; });
        if (!known)
            FCombineFiles->append({FDestination, TCombineSource{Source}});
    }
    FProperties->AddLog(liDebug, QString(),
                        QStringLiteral("end DoConvert ") + Dest + QLatin1Char(' ') + QString::number(timer.elapsed()));
    return result;
}

void TCustomTask::AddCombineFile(const QString &Dest, const QString &Source)
{
    if (!FCombineFiles)
        return;
    const bool known =
        std::any_of(FCombineFiles->cbegin(), FCombineFiles->cend(), [&](const auto &e) { return e.first == Dest; });
    if (!known)
        FCombineFiles->append({Dest, TCombineSource{Source}});
}

void TCustomTask::StartCombine(const QString &Dest)
{
    FDestination = Dest;
    TXMLLog *log = FProperties->XMLLog();
    log->StartCombine();
    log->AddDestination(Dest);
}

TConvertResult TCustomTask::EndCombine(const QString &Dest)
{
    TXMLLog *log = FProperties->XMLLog();
    TConvertResult result = crOK;
    try {
        const QString type = QString::fromLatin1(FProperties->ReadConvertTypeCmd());
        if (const TCombineFunction routine = ConverterManager().GetCombine(type)) {
            result = routine(*this, Dest);
        } else if (FCombineFiles) {
            // The parts are in temporary files that nothing would join: the
            // combined output is not made and the sources stay.
            FProperties->AddLog(liError, Dest,
                                ConvTranslate("Cannot combine the files: there is no combine routine for ") + type);
            result = crSkip;
        }
    } catch (...) {
        log->EndCombine();
        throw;
    }
    log->EndCombine();
    return result;
}

void TCustomTask::ProcessCombineInstructions(TCombineInstructions *) {}

void TCustomTask::GetExceptionSource(const QString &SourceFile, QString &Result)
{
    Result = SourceFile;
}

void TCustomTask::DoProgress(int Percent, bool &Cancel)
{
    if (OnProgress) {
        const int steps = std::max(1, FProgressSteps);
        const int overall = std::clamp((FProgressStep * 100 + Percent - 100) / steps, 0, 100);
        OnProgress(this, overall, Cancel);
    } else {
        Cancel = FCancel;
    }
    FCancel = FCancel || Cancel;
}

void TCustomTask::SetFileIndex(int Index)
{
    FFileIndex = Index;
    // Page numbering of headers and footers counts files.
    auto *title = FProperties->property("Title").value<QObject *>();
    auto *numeration = title ? title->property("Numeration").value<QObject *>() : nullptr;
    if (numeration)
        numeration->setProperty("FileIndex", Index);
}

TConvertResult TCustomTask::ShowMessage(const QString &Msg, int MsgType)
{
    if (!FController)
        return crSkip;
    TGUIMessageData data{Msg, MsgType};
    TConvertResult result = crSkip;
    FController->CustomEvent(this, 1, result, &data);
    return result;
}

TConvertResult TCustomTask::ShowErrorMessage(const std::exception &E)
{
    if (!FController)
        return crSkip;
    TGUIMessageData data{ExceptionMessage(E), 1};
    if (const auto *file = dynamic_cast<const EFileError *>(&E)) {
        data.FileError = true;
        data.Failed = file->Failed();
        data.FileName = file->FileName();
        data.Reason = file->Reason();
    }
    TConvertResult result = crSkip;
    FController->CustomEvent(this, 1, result, &data);
    return result;
}

TConvertResult TCustomTask::ShowMessage(const QByteArray &ID, const QString &Msg, int MsgType)
{
    if (!FController)
        return crSkip;
    TGUITaskDialogData data;
    data.ID = ID;
    data.MessageType = MsgType;
    data.Config.Content = Msg;
    data.Config.VerificationText = ConvTranslate("Do not stop on this error");
    TConvertResult result = crSkip;
    FController->CustomEvent(this, 10, result, &data);
    return data.Button == idTaskDialogCancel ? crCancel : crSkip;
}

TConvertResult TCustomTask::ShowWrongProduct(const QString &FileName)
{
    FProperties->AddLog(liError, FileName, ConvTranslate("File format not supported"));
    if (!FController)
        return crSkip;
    TGUIWrongProduct data{FileName};
    TConvertResult result = crSkip;
    FController->CustomEvent(this, 9, result, &data);
    return result;
}

QString TCustomTask::GetUniDestination(const QString &FileName) const
{
    return FreeFileName(FileName,
                        [this](const QString &Name) { return FDestinations.contains(Name, Qt::CaseInsensitive); });
}

bool TCustomTask::IsURL(const QString &Name)
{
    return Name.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
           || Name.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

void TCustomTask::DownloadToTempFile(const QString &URL, const QString &DefaultExtension, QString &TempFile,
                                     QString &Headers)
{
    if (!IsURL(URL))
        throw EInetError(TAdvHttp::FormatMessage(INET_ERROR_UNRECOGNIZED_SCHEME), INET_ERROR_UNRECOGNIZED_SCHEME);
    TAdvHttp &http = HTTP();
    http.SetSSL(URL.left(8).compare(QLatin1String("https://"), Qt::CaseInsensitive) == 0);
    http.ConnectTimeout = 10000;
    http.SetURL(URL);
    http.StartSync(10);
    // The extension named by the Content-Disposition line, letters and
    // digits only, so that a server cannot choose where the file goes.
    QString ext;
    for (const QString &line : http.ResponseHeaders())
        if (line.left(20).compare(QLatin1String("Content-Disposition:"), Qt::CaseInsensitive) == 0) {
            const qsizetype dot = line.lastIndexOf(QLatin1Char('.'));
            if (dot >= 0)
                for (QChar c : line.mid(dot + 1))
                    if (c.isLetterOrNumber() && c.unicode() < 128)
                        ext += c;
            break;
        }
    if (ext.isEmpty())
        for (QChar c : DefaultExtension)
            if (c.isLetterOrNumber() && c.unicode() < 128)
                ext += c;
    TempFile = MakeTempFileNameInTempDir(ext);
    if (TempFile.isEmpty())
        throw EFCreateError(QStringLiteral("Cannot create a temporary file"));
    FDownloads << TempFile;
    // A download cut short by a full disk is never converted as if whole.
    WriteOutputFile(TempFile, http.ResponseStream());
    Headers = http.ResponseHeaders().join(QStringLiteral("\r\n"));
}

void TCustomTask::LoadFileOrURL(const QString &FileName, QIODevice &Stream)
{
    if (IsFilePath(FileName)) {
        QString error;
        const auto file = OpenFileForReading(FileName, &error);
        if (!file)
            throw EInOutError(QStringLiteral("Cannot read the file"), DisplayFileName(FileName), error);
        Stream.write(file->readAll());
        Stream.seek(0);
        return;
    }
    // Only web addresses are fetched; a missing local file loads nothing.
    if (!IsURL(FileName))
        return;
    const QString host = QUrl(FileName).host().toLower();
    if (FBadHosts.contains(host))
        throw EInetError(TAdvHttp::FormatMessage(INET_ERROR_TIMEOUT), INET_ERROR_TIMEOUT);
    TAdvHttp &http = HTTP();
    http.SetSSL(FileName.left(8).compare(QLatin1String("https://"), Qt::CaseInsensitive) == 0);
    http.ConnectTimeout = 2000;
    http.SetURL(FileName);
    try {
        http.StartSync(10);
    } catch (const EInetError &e) {
        if (e.ErrorCode() == INET_ERROR_TIMEOUT)
            FBadHosts.insert(host);
        throw;
    }
    if (!http.RaiseExceptions && http.LastError() == INET_ERROR_TIMEOUT)
        FBadHosts.insert(host);
    Stream.write(http.ResponseStream());
    Stream.seek(0);
}

// ---------------------------------------------------------------------------
// TConverterManager

TConverterManager &ConverterManager()
{
    static TConverterManager manager;
    return manager;
}

// The registrations are a developer's trace: off unless asked for with
// QT_LOGGING_RULES="tarrowind.tasks.debug=true".
Q_LOGGING_CATEGORY(lcTasks, "tarrowind.tasks", QtInfoMsg)

void TConverterManager::SetTask(int Index, const TTaskClass &TaskClass)
{
    FTasks.insert(Index, TaskClass);
    qCDebug(lcTasks).noquote() << TaskClass.ClassName;
}

void TConverterManager::RegisterTask(const QList<int> &IndexSet, int Origin, const TTaskClass &TaskClass)
{
    for (int i = 0; i <= 255; ++i)
        if (IndexSet.contains(i))
            SetTask(Origin + i, TaskClass);
}

void TConverterManager::RegisterTaskForce(const QList<int> &IndexSet, const TTaskClass &TaskClass)
{
    for (int i = 0; i <= 255; ++i)
        if (IndexSet.contains(i))
            FTasks.insert(i, TaskClass);
}

void TConverterManager::RegisterCombine(const QString &Name, TCombineFunction Routine)
{
    if (FCombine.contains(Name))
        throw EConverterError(QStringLiteral("Combine routine already registered: ") + Name);
    FCombine.insert(Name, std::move(Routine));
}

void RegisterConvMan()
{
    NotifyClasses();
    ConverterManager();
}

// ---------------------------------------------------------------------------
// TProgressProperties

void TProgressProperties::Load(const QString &ConvertType)
{
    const TxmlNode *scheme = CurrentProjectData ? CurrentProjectData->SchemeXML() : nullptr;
    const TxmlNode *converters = scheme ? scheme->FindNode(QStringLiteral("converters")) : nullptr;
    if (!converters)
        return;
    auto apply = [this](const TxmlNode *node) {
        if (const TAttrRec *a = node->Attr() ? node->Attr()->GetAttr(QStringLiteral("progressname")) : nullptr)
            Name = a->Value;
        if (const TAttrRec *a = node->Attr() ? node->Attr()->GetAttr(QStringLiteral("progress")) : nullptr)
            Caption = dgettext(QStringLiteral("default"), a->Value);
        if (const TAttrRec *a = node->Attr() ? node->Attr()->GetAttr(QStringLiteral("progresstype")) : nullptr)
            Style = a->Value.compare(QLatin1String("single"), Qt::CaseInsensitive) == 0 ? psSingle : psDouble;
    };
    apply(converters);
    if (const TxmlNode *convert = converters->FindNodeByAttr(QStringLiteral("convert"), QStringLiteral("value"), ConvertType))
        apply(convert);
}

// ---------------------------------------------------------------------------
// TCustomConverter

void TCustomConverter::RegisterNotify(TConverterNotifyClass Class)
{
    NotifyClasses().push_back(std::move(Class));
}

void TCustomConverter::ClearNotifyClasses()
{
    NotifyClasses().clear();
}

TCustomConverter::TCustomConverter(TCustomProperties *Properties)
    : FProgress(std::make_unique<TProgressProperties>()), FRunSerial(NextRunSerial()), FProperties(Properties)
{
    if (!FProperties->IndexFile()->FileName().isEmpty()) {
        for (const TConverterNotifyClass &make : NotifyClasses())
            FCurrentNotifiers.push_back(make());
        FProperties->OnLog = [this](TCustomProperties *Sender, TLogInfo Info, const QString &FileName, const QString &Msg) {
            for (const auto &notifier : FCurrentNotifiers)
                notifier->LogMessage(Sender, Info, FileName, Msg);
        };
        FNotifying = true;
    }
    if (FProperties->PackAfterConvert())
        FDestinations.emplace();
}

TCustomConverter::~TCustomConverter()
{
    if (FNotifying)
        FProperties->OnLog = nullptr;
}

void TCustomConverter::GetDestination(int Index, QString &Dest)
{
    Dest = ::GetDestination(*FProperties, Index);
}

TTaskClass TCustomConverter::GetTask()
{
    int index = FProperties->ConvertTypeOrigin();
    if (FProperties->metaObject()->indexOfProperty("ConvertType") >= 0)
        index += FProperties->property("ConvertType").toInt();
    return ConverterManager().GetTask(index);
}

void TCustomConverter::DoProgress(int Index, bool &Cancel)
{
    if (OnProgress)
        OnProgress(this, Index, Cancel, FProperties->List()->Count());
}

void TCustomConverter::DoComplete(TCustomTask &, const QString &Destination)
{
    if (OnComplete)
        OnComplete(this, Destination);
}

TConvertResult TCustomConverter::ConvertFile(TCustomTask &Task, int Index)
{
    TFileList *list = FProperties->List();
    QString dest;
    GetDestination(Index, dest);
    // A shell item is read through a temporary copy that lives as long as
    // this object: it is kept until the task, whose destructor may still do
    // the work, is gone.
    const std::shared_ptr<IFile> real = list->GetRealPath(Index);
    FRealSources.push_back(real);
    const QString source = real->FileName();
    const TPropertyOptions opts = FProperties->PropertyOptions();
    Task.FRefused = false;
    if (!opts.testFlag(potCanConvertToItself) && dest.compare(source, Qt::CaseInsensitive) == 0) {
        if (opts.testFlag(potAutoRenameIfExists)) {
            dest = AutoRenameName(dest);
        } else {
            // Nothing was converted, whatever button closed the message.
            Task.FRefused = true;
            const TConvertResult answer =
                Task.ShowMessage(source + QStringLiteral("\r\n") + ConvTranslate("Cannot convert file to itself"), 1);
            return answer == crOK ? crSkip : answer;
        }
    }
    const qsizetype destinations = Task.Destinations().size();
    Task.SetProgressStep(1);
    Task.SetFileIndex(Index);
    TLogMacro &macros = FProperties->LogMacro();
    macros.Add(QStringLiteral("convert date"), QDateTime::currentDateTime());
    macros.Add(QStringLiteral("file index"), Index + 1);
    macros.Add(QStringLiteral("source"), source);
    macros.Add(QStringLiteral("destination"), dest);
    TXMLLog *log = FProperties->XMLLog();
    log->AddSource(source, GetFileExtLower(source), lcrOK);
    const TConvertResult result =
        Task.DoConvert(AddLongPathPrefix(source), AddLongPathPrefix(dest), list->GetCustomInfo(Index));
    if (Task.Destinations().size() != destinations)
        return result;
    if (result == crOK && !Task.Destinations().contains(Task.Destination()))
        Task.Destinations().append(Task.Destination());
    log->SetConvertResult(ToLogResult(result));
    if (!FProperties->CombineFiles())
        log->AddDestination(Task.Destination());
    return result;
}

bool TCustomConverter::HandleTaskException(TCustomTask &Task, const QString &FileName, const std::exception &E)
{
    QString source;
    Task.GetExceptionSource(FileName, source);
    const QString message = ExceptionMessage(E);
    if (IsFileIOError(E)) {
        FProperties->AddLog(liError,
                            QStringLiteral("\r\n\tSource=") + source + QStringLiteral("\r\n\r\n\tDestination=")
                                + Task.Destination(),
                            message);
        Task.ShowErrorMessage(E);
        return true;
    }
    SaveToTempFile(FProperties);
    FProperties->AddLog(liError,
                        QStringLiteral("\r\n\tSource=") + source + QStringLiteral("\r\n\tDestination=") + Task.Destination(),
                        message);
    return false;
}

bool TCustomConverter::Execute()
{
    FConvertedCount = 0;
    const TOutputRun outputs;
    const TTaskClass taskClass = GetTask();
    if (!taskClass)
        return false;
    TFileList *list = FProperties->List();
    const TPropertyOptions opts = FProperties->PropertyOptions();
    const bool combine = FProperties->CombineFiles();
    TConvertedFiles converted(FProperties);
    FRealSources.clear();
    std::unique_ptr<TCustomTask> task = taskClass.Create(FProperties);
    task->FConverter = this;
    InitTask(*task);
    task->SetController(FController);
    BeforeRun();
    if (combine)
        task->StartCombine(FProperties->Destination());
    // An archive that cannot be unpacked fails alone; the other sources are
    // still converted.
    UnpackArchives(*list, TArchiveLimits(), [&](const QString &Archive, const QString &Message) {
        FProperties->AddLog(liError, Archive, Message);
        converted.DoError(Archive);
    });
    {
        QString first;
        GetDestination(0, first);
        const int at = list->IndexOF(first);
        if (at > 0)
            list->Move(at, 0);
    }

    TConvertResult last = crOK;
    bool cancelled = false; // by the user, before or while a file was converted
    bool stopped = false;   // by a file input/output error
    for (int i = 0; i < list->Count(); ++i) {
        if (FProperties->LimitCount() > 0 && i >= FProperties->LimitCount()) {
            LimitReached();
            break;
        }
        const QString path = list->GetPath(i);
        bool cancel = task->IsCanceled();
        DoProgress(i, cancel);
        if (cancel) {
            cancelled = true;
            break;
        }
        try {
            if (FProperties->DoAccessViolation())
                throw EAccessViolation(QStringLiteral("Debug AV"));
            const qsizetype sources = FRealSources.size();
            const TConvertResult result = ConvertFile(*task, i);
            last = result;
            // Only a source whose conversion failed goes to the error folder;
            // one the user cancelled, or left alone because of its
            // destination, stays where it is.
            if (result != crOK && result != crCancel && !task->FRefused && !task->IsCanceled())
                converted.DoError(path);
            for (const auto &notifier : FCurrentNotifiers)
                notifier->ConvertComplete(this, task.get());
            if (result == crCancel || task->IsCanceled()) {
                FProperties->AddLog(liWarning, path, ConvTranslate("operation cancelled"));
                cancelled = true;
                break;
            }
            if (result != crOK) {
                FProperties->AddLog(liWarning, path, ConvTranslate("skipped"));
            } else {
                ++FConvertedCount;
                if (!combine)
                    FProperties->AddLog(liSuccess, path, ConvTranslate("operation completed successfully"));
                if (FProperties->CopyDateStamps()) {
                    if (qsizetype(FRealSources.size()) == sources)
                        FRealSources.push_back(list->GetRealPath(i));
                    const QString source = FRealSources.back()->FileName();
                    if (task->Destinations().isEmpty())
                        ApplyDateStamps(*FProperties, source, task->Destination());
                    for (const QString &dest : std::as_const(task->Destinations()))
                        ApplyDateStamps(*FProperties, source, dest);
                }
                if (opts.testFlag(potFiles) && opts.testFlag(potFileDestination))
                    converted.DoSuccess(path);
                DoComplete(*task, task->Destination());
            }
            if (opts.testFlag(potClearInfoEveryFile))
                list->ClearInfo(i);
            if (FDestinations)
                for (const QString &dest : std::as_const(task->Destinations()))
                    if (!FDestinations->contains(dest))
                        FDestinations->append(dest);
            task->Destinations().clear();
        } catch (const std::exception &e) {
            if (!HandleTaskException(*task, path, e))
                throw;
            stopped = true;
            break;
        }
    }

    // A cancelled or stopped run neither combines, nor processes its
    // sources, nor packs, and does not count as success.
    bool combined = true;
    if (combine && !cancelled && !stopped) {
        const QString dest = FProperties->Destination();
        try {
            last = task->EndCombine(dest);
            switch (last) {
            case crOK:
                DoComplete(*task, dest);
                FProperties->AddLog(liSuccess, dest, ConvTranslate("combine complete"));
                break;
            case crCancel: FProperties->AddLog(liWarning, dest, ConvTranslate("combine canceled")); break;
            case crSkip: FProperties->AddLog(liWarning, dest, ConvTranslate("combine skipped")); break;
            case crRetry: break;
            }
        } catch (const EAbort &) {
            last = crCancel;
        } catch (const std::exception &e) {
            if (!HandleTaskException(*task, dest, e))
                throw;
            stopped = true;
        }
        combined = !stopped && last == crOK;
        // The run's output is the combined file, not the per-file parts.
        if (FDestinations) {
            FDestinations->clear();
            if (combined)
                FDestinations->append(dest);
        }
    }
    const bool completed = !cancelled && !stopped && combined;
    // The deferred moves and deletes only follow a run that ended well.
    if (completed && last == crOK)
        converted.Commit();
    if (completed && FDestinations)
        PackDestinations(*FDestinations, *FProperties, QStringLiteral("best"));
    const bool logged = SaveXMLLog(*task);
    FCurrentNotifiers.clear();
    task.reset();
    FRealSources.clear();
    return completed && last == crOK && logged;
}

bool TCustomConverter::SaveXMLLog(TCustomTask &Task)
{
    TXMLLog *log = FProperties->XMLLog();
    if (!log || log->FileName().isEmpty())
        return true;
    try {
        log->Save();
        return true;
    } catch (const std::exception &e) {
        const QString message = ExceptionMessage(e);
        FProperties->AddLog(liError, log->FileName(), message);
        Task.ShowMessage(message, 1);
        return false;
    }
}
