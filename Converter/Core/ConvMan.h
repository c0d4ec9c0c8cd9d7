#pragma once
// The engine of every job. The converter takes the task class registered for
// the options' convert type, makes one task for the whole run, hands it the
// file-list entries one by one, logs each outcome, combines the outputs when
// asked, and ends with the processed-files step and the optional ZIP
// packing. Questions of the task go to a task controller.
#include "ConvDest.h"
#include "cmTaskController.h"
#include "xLogFile.h"

#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class IFile;
class QIODevice;
class TAdvHttp;
class TCustomConverter;
class TCustomInfo;
class TCustomProperties;
class TCustomTask;

enum TProgressStyle { psDouble = 0, psSingle = 1 };

// The test error that DoAccessViolation asks for.
class EAccessViolation : public Exception
{
public:
    using Exception::Exception;
};

// A registration the registry refuses.
class EConverterError : public Exception
{
public:
    using Exception::Exception;
};

// Raised to end work quietly (a combine step the user broke off).
class EAbort : public Exception
{
public:
    using Exception::Exception;
};

// The source whose temporary output a combine-list entry holds.
class TCombineSource
{
public:
    QString FSourceFile;
};

// What a combine routine hands back to its task.
class TCombineInstructions
{
public:
    virtual ~TCombineInstructions() = default;
};

// The record of GUI event 9: a file the program cannot take.
struct TGUIWrongProduct
{
    QString FileName;
};

// The record of GUI event 13: the job's text log, whose errors are shown.
struct TGUIMailError
{
    QString LogFileName;
};

// A button of the question's own: the id it answers with and its text (a
// line break in the text separates the caption from a note).
struct TTaskDialogButton
{
    int Id = 0;
    QString Text;
};
// The stop-or-continue question (GUI event 10): the dialog's settings in,
// the pressed button and the check box out. Common buttons are message-box
// results (1 OK, 2 Cancel).
struct TTaskDialogConfig
{
    bool AllowCancel = true;
    QList<int> CommonButtons = {1, 2};
    int DefaultButton = 1;
    QString WindowTitle;
    QString MainInstruction;
    QString Content;
    QList<TTaskDialogButton> CustomButtons;
    // The custom buttons as command links rather than a row of buttons.
    bool UseCommandLinks = false;
    QString VerificationText;
    bool VerificationFlagChecked = false;
    QString ExpandedInformation;
    QString ExpandedControlText;
};
struct TGUITaskDialogData
{
    QByteArray ID;
    int32_t MessageType = 0;
    TTaskDialogConfig Config;
    int Button = 0;
    bool VerificationChecked = false;
};
constexpr int idTaskDialogOK = 1;
constexpr int idTaskDialogCancel = 2;

using TConvertProgressEvent = std::function<void(QObject *Sender, int Percent, bool &Cancel)>;
using TConverterProgressEvent = std::function<void(TCustomConverter *Sender, int Index, bool &Cancel, int FileCount)>;
using TConverterCompleteEvent = std::function<void(TCustomConverter *Sender, const QString &Destination)>;
using TCombineFunction = std::function<TConvertResult(TCustomTask &Task, const QString &Destination)>;

// A task class: its name and the routine that makes a task over options.
struct TTaskClass
{
    QString ClassName;
    std::function<std::unique_ptr<TCustomTask>(TCustomProperties *)> Create;
    explicit operator bool() const { return static_cast<bool>(Create); }
};

template <class T>
TTaskClass MakeTaskClass(const QString &Name)
{
    return TTaskClass{Name, [](TCustomProperties *Props) { return std::unique_ptr<TCustomTask>(std::make_unique<T>(Props)); }};
}

// The translated text of the program's own messages.
QString ConvTranslate(const char *Text);

class TCustomTask : public QObject
{
    Q_OBJECT
public:
    explicit TCustomTask(TCustomProperties *Properties);
    // Deletes the downloaded files and the temporary combine outputs.
    ~TCustomTask() override;

    // A task over Properties (the owner's options when none) that shares the
    // owner's controller and progress handler.
    template <class T>
    static std::unique_ptr<T> CreateChild(TCustomTask &Owner, TCustomProperties *Properties = nullptr)
    {
        auto child = std::make_unique<T>(Properties ? Properties : Owner.Properties());
        child->SetController(Owner.Controller());
        child->OnProgress = Owner.OnProgress;
        return child;
    }

    virtual TConvertResult CheckDestination(QString &Destination, bool DeleteExisting);
    virtual void GetCurrentPath(QString &Path);
    virtual void GetCurrentFile(QString &FileName);
    virtual TConvertResult DoConvert(const QString &Source, const QString &Dest, TCustomInfo *CustomInfo);
    virtual TConvertResult Convert(const QString &Source, const QString &Dest, TCustomInfo *CustomInfo) = 0;
    virtual void StartCombine(const QString &Dest);
    virtual TConvertResult EndCombine(const QString &Dest);
    virtual void ProcessCombineInstructions(TCombineInstructions *Instructions);
    virtual void GetExceptionSource(const QString &SourceFile, QString &Result);

    // Overall percentage of Percent within the current step; sets Cancel from
    // the handler, or from the cancel flag without one.
    void DoProgress(int Percent, bool &Cancel);
    void SetFileIndex(int Index);
    // A message to the user (0 warning, 1 error, 2 information, 3
    // confirmation); crSkip unless the controller says otherwise.
    TConvertResult ShowMessage(const QString &Msg, int MsgType);
    // An error message; for a file error with its parts, they go along.
    TConvertResult ShowErrorMessage(const std::exception &E);
    // The stop-or-continue question: crCancel when the user pressed Cancel.
    TConvertResult ShowMessage(const QByteArray &ID, const QString &Msg, int MsgType);
    TConvertResult ShowWrongProduct(const QString &FileName);
    bool IsNeedCombine() const { return FCombineFiles.has_value() && !FCombineFiles->isEmpty(); }
    // FileName, or the first "name (n).ext" not yet among the destinations.
    QString GetUniDestination(const QString &FileName) const;
    static bool IsURL(const QString &Name);
    // Fetches an http or https URL into a new file of the run's temporary
    // folder, deleted with the task. The extension comes from the
    // Content-Disposition header (letters and digits only) or
    // DefaultExtension.
    void DownloadToTempFile(const QString &URL, const QString &DefaultExtension, QString &TempFile, QString &Headers);
    // An existing file, else an http or https URL, into Stream (positioned at
    // 0). Anything else loads nothing. A host that timed out once fails at
    // once afterwards.
    void LoadFileOrURL(const QString &FileName, QIODevice &Stream);

    TConvertProgressEvent OnProgress;
    std::shared_ptr<ITaskController> Controller() const { return FController; }
    void SetController(std::shared_ptr<ITaskController> Value) { FController = std::move(Value); }
    int ProgressStep() const { return FProgressStep; }
    void SetProgressStep(int Value) { FProgressStep = Value; }
    int ProgressSteps() const { return FProgressSteps; }
    void SetProgressSteps(int Value) { FProgressSteps = Value; }
    QStringList &Destinations() { return FDestinations; }
    QString Destination() const { return FDestination; }
    void SetDestination(const QString &Value) { FDestination = Value; }
    TCustomConverter *Converter() const { return FConverter; }
    TCustomProperties *Properties() const { return FProperties; }
    bool IsCanceled() const { return FCancel; }
    // Marks the task cancelled (a task that ran the work for it was).
    void MarkCanceled() { FCancel = true; }
    int FileIndex() const { return FFileIndex; }
    // Temporary outputs of a combine run with their sources, in the order
    // they were made (each once).
    const QList<std::pair<QString, TCombineSource>> &CombineFiles() const;

protected:
    // The HTTP client, made on first use.
    TAdvHttp &HTTP();
    // Records Dest as a temporary output of a combine run (once), for a task
    // that converts without the base DoConvert.
    void AddCombineFile(const QString &Dest, const QString &Source);
    // For a task that converts without the base DoConvert: between the two,
    // CheckDestination(..., true) only sets an existing file aside, and
    // EndReplacing keeps the new output (Keep) or removes what was written
    // and puts the old file back.
    void BeginReplacing()
    {
        SettleBackups(true);
        FConverting = true;
    }
    void EndReplacing(bool Keep)
    {
        FConverting = false;
        SettleBackups(Keep);
    }

private:
    friend class TCustomConverter;
    // Drops (Keep) or puts back the outputs set aside during DoConvert.
    void SettleBackups(bool Keep);

    QStringList FDownloads;
    QSet<QString> FBadHosts;
    std::unique_ptr<TAdvHttp> FHTTP;
    std::shared_ptr<ITaskController> FController;
    int FProgressStep = 1;
    QStringList FDestinations;
    QString FDestination;
    TCustomConverter *FConverter = nullptr; // the converter that made the task, not owned
    TCustomProperties *FProperties;         // not owned
    bool FCancel = false;
    int FFileIndex = 0;
    int FProgressSteps = 1;
    std::optional<QList<std::pair<QString, TCombineSource>>> FCombineFiles;
    // The current file was not converted because of its destination (the
    // user refused to replace it, or it is the source itself).
    bool FRefused = false;
    // Existing outputs set aside while their replacements are written:
    // destination and the name it was moved to.
    bool FConverting = false;
    QList<std::pair<QString, QString>> FBackups;
};

// The task registry: task classes by convert-type index, combine routines by
// convert-type name.
class TConverterManager
{
public:
    void SetTask(int Index, const TTaskClass &TaskClass);
    // SetTask(Origin + i) for every member i (0..255, ascending) of IndexSet.
    void RegisterTask(const QList<int> &IndexSet, int Origin, const TTaskClass &TaskClass);
    void RegisterTask(const QList<int> &IndexSet, const TTaskClass &TaskClass) { RegisterTask(IndexSet, 0, TaskClass); }
    // The same without the debug trace.
    void RegisterTaskForce(const QList<int> &IndexSet, const TTaskClass &TaskClass);
    TTaskClass GetTask(int Index) const { return FTasks.value(Index); }
    // A second routine for one name raises EConverterError.
    void RegisterCombine(const QString &Name, TCombineFunction Routine);
    TCombineFunction GetCombine(const QString &Name) const { return FCombine.value(Name); }
    void Clear() { FTasks.clear(); }

private:
    QMap<int, TTaskClass> FTasks;
    QMap<QString, TCombineFunction> FCombine;
};

// The process-wide registry (made at module registration).
TConverterManager &ConverterManager();

// Told about every finished file and every log entry of a run whose options
// name an index file.
class TConverterNotify
{
public:
    virtual ~TConverterNotify() = default;
    virtual void ConvertComplete(TCustomConverter *Converter, TCustomTask *Task) = 0;
    virtual void LogMessage(TCustomProperties *Options, TLogInfo Info, const QString &FileName, const QString &Msg) = 0;
};
using TConverterNotifyClass = std::function<std::unique_ptr<TConverterNotify>()>;

// How the user interface shows a job's progress.
class TProgressProperties
{
public:
    QString Caption = QStringLiteral("Converting");
    TProgressStyle Style = psDouble;
    QString Name;
    // From the scheme's "converters" element, then its "convert" child of
    // that value.
    void Load(const QString &ConvertType);
};

class TCustomConverter
{
public:
    explicit TCustomConverter(TCustomProperties *Properties);
    virtual ~TCustomConverter();
    TCustomConverter(const TCustomConverter &) = delete;
    TCustomConverter &operator=(const TCustomConverter &) = delete;

    virtual void GetDestination(int Index, QString &Dest);
    virtual TConvertResult ConvertFile(TCustomTask &Task, int Index);
    virtual TTaskClass GetTask();
    virtual void InitTask(TCustomTask &) {}
    virtual void LimitReached() {}
    virtual void BeforeRun() {}
    virtual void DoProgress(int Index, bool &Cancel);
    // Runs the job; true when it ended with success (not cancelled, not
    // stopped by an error, the last file or the combine step done, and the
    // XML log, when one was asked for, written).
    virtual bool Execute();
    virtual void DoComplete(TCustomTask &Task, const QString &Destination);

    static void RegisterNotify(TConverterNotifyClass Class);
    static void ClearNotifyClasses();

    TProgressProperties &Progress() { return *FProgress; }
    // A number of this converter that no other converter of the process
    // has (from 1 up), so that one job run can be told from the next even
    // when a new converter takes the memory of an old one.
    quint64 RunSerial() const { return FRunSerial; }
    std::shared_ptr<ITaskController> Controller() const { return FController; }
    void SetController(std::shared_ptr<ITaskController> Value) { FController = std::move(Value); }
    int ConvertedCount() const { return FConvertedCount; }
    TConverterProgressEvent OnProgress;
    TConverterCompleteEvent OnComplete;
    TCustomProperties *Properties() const { return FProperties; }

protected:
    // Logs an error of the run; true for file input/output errors, which
    // stop the run. Any other error saves the options for diagnosis and
    // answers false (the caller raises it again).
    bool HandleTaskException(TCustomTask &Task, const QString &FileName, const std::exception &E);
    // Writes the run's XML log when one was asked for; a log that cannot be
    // written is logged and shown as an error, and answers false.
    bool SaveXMLLog(TCustomTask &Task);

private:
    std::unique_ptr<TProgressProperties> FProgress;
    quint64 FRunSerial;
    std::shared_ptr<ITaskController> FController;
    int FConvertedCount = 0;
    std::optional<QStringList> FDestinations;
    TCustomProperties *FProperties; // not owned
    std::vector<std::unique_ptr<TConverterNotify>> FCurrentNotifiers;
    bool FNotifying = false;
    // The readable files of the entries converted so far (temporary copies
    // of shell items among them); they live until the task is gone.
    std::vector<std::shared_ptr<IFile>> FRealSources;
};

// Module registration: the notifier list and the task registry.
void RegisterConvMan();
