#pragma once
// The options of a job: sources, destination, overwrite policy, processed
// files and packing, the job logs and the convert type, with the walk that
// saves, loads and copies any options object by its saved properties (see
// cmPropList.h for how a property is marked not saved or secret). Each
// convert scheme derives its own options class and declares a saved
// enumeration property "ConvertType" whose members are a lower-case prefix
// followed by the format's name (mctPDF).
#include "Exceptions.h"
#include "FileList.h"
#include "XMLLog.h"
#include "cmFormatProp.h"
#include "cmPropList.h"
#include "xLogFile.h"
#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QVariant>
#include <array>
#include <functional>
#include <memory>

class TCustomProperties;

// The user's default folder (set from the desktop settings) and the folder
// of the last destination given to any options object.
extern QString DefaultFolder;
extern QString LastDestinationFolder;

// An unknown convert type.
class EConvertMethod : public Exception
{
public:
    using Exception::Exception;
};

// Processed sources: where successes and failures are moved, or whether the
// originals are deleted.
class TProcessedFiles : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString SuccessFolder READ SuccessFolder WRITE SetSuccessFolder)
    Q_PROPERTY(QString ErrorFolder READ ErrorFolder WRITE SetErrorFolder)
    Q_PROPERTY(bool DeleteOriginals READ DeleteOriginals WRITE SetDeleteOriginals)
public:
    QString SuccessFolder() const { return FSuccessFolder; }
    void SetSuccessFolder(const QString &Value) { FSuccessFolder = Value; }
    QString ErrorFolder() const { return FErrorFolder; }
    void SetErrorFolder(const QString &Value) { FErrorFolder = Value; }
    bool DeleteOriginals() const { return FDeleteOriginals; }
    void SetDeleteOriginals(bool Value) { FDeleteOriginals = Value; }

private:
    QString FSuccessFolder;
    QString FErrorFolder;
    bool FDeleteOriginals = false;
};

class TIndexFileProperties : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString FileName READ FileName WRITE SetFileName)
    Q_PROPERTY(bool IsIndex READ IsIndex)
public:
    QString FileName() const { return FFileName; }
    void SetFileName(const QString &Value) { FFileName = Value; }
    bool IsIndex() const { return !FFileName.isEmpty(); }

private:
    QString FFileName;
};

// Macro values for the success line of the text log, by name (letter case
// counts). Dates are QDateTime values.
class TLogMacro
{
public:
    void Add(const QString &Key, const QVariant &Value) { FMacros.insert(Key, Value); }
    QVariant Get(const QString &Macro) const { return FMacros.value(Macro); }

private:
    QHash<QString, QVariant> FMacros;
};

// Told of every entry given to AddLog.
using TLogEvent = std::function<void(TCustomProperties *Sender, TLogInfo Info, const QString &FileName, const QString &Msg)>;

using TConvertTypeInterceptor = std::function<void(void *Data, const QString &ConvertType)>;

// Convert-type texts (letter case ignored) that are handled by a routine of
// their own instead of selecting a member of "ConvertType".
class TConvertTypeInterceptorList
{
public:
    void Add(const QString &ConvertType, TConvertTypeInterceptor Interceptor, void *Data);
    // Calls the routine of that text; false when there is none.
    bool Execute(const QString &ConvertType) const;

private:
    QHash<QString, std::pair<TConvertTypeInterceptor, void *>> FList;
};

class TCustomProperties : public QObject, public IOptionsPersist
{
    Q_OBJECT
public:
    enum TCheckFileMode { cfmAsk = 0, cfmOverwrite = 1, cfmRename = 2, cfmSkip = 3, cfmCancel = 4 };
    Q_ENUM(TCheckFileMode)
    // What a job class supports; as a set member each is the bit of its
    // ordinal (potFiles is ordinal 0).
    enum TPropertyOptionType {
        potFiles = 1 << 0,
        potFileDestination = 1 << 1,
        potControlCombine = 1 << 2,
        potCanConvertToItself = 1 << 3,
        potAutoRenameIfExists = 1 << 4,
        potPreview = 1 << 5,
        potClearInfoEveryFile = 1 << 6,
        potAlwaysCombine = 1 << 7
    };
    Q_DECLARE_FLAGS(TPropertyOptions, TPropertyOptionType)
    Q_FLAG(TPropertyOptions)
    // The text log's settings by their saved names.
    enum TLogMode { lmOverwrite = ::lmOverwrite, lmAppend = ::lmAppend };
    Q_ENUM(TLogMode)
    enum TLogVerbosity { lvError = ::lvError, lvDetail = ::lvDetail };
    Q_ENUM(TLogVerbosity)

private:
    Q_PROPERTY(int FileCount READ FileCount)
    Q_PROPERTY(QString Destination READ Destination WRITE SetDestination)
    Q_PROPERTY(bool NoGUI READ NoGUI WRITE SetNoGUI)
    Q_PROPERTY(int LimitCount READ LimitCount WRITE SetLimitCount)
    Q_PROPERTY(bool InternalDLL READ InternalDLL WRITE SetInternalDLL)
    Q_PROPERTY(bool KeepFolderStructure READ KeepFolderStructure WRITE SetKeepFolderStructure)
    Q_PROPERTY(int KeepFolderLevel READ KeepFolderLevel WRITE SetKeepFolderLevel)
    Q_PROPERTY(TCheckFileMode CheckFileMode READ CheckFileMode WRITE SetCheckFileMode)
    // Views onto CheckFileMode for the command line's overwrite switches;
    // saved through CheckFileMode only.
    Q_PROPERTY(bool ForceOverwrite READ ForceOverwrite WRITE SetForceOverwrite STORED false)
    Q_PROPERTY(bool ForceRename READ ForceRename WRITE SetForceRename STORED false)
    Q_PROPERTY(TProcessedFiles *ProcessedFiles READ ProcessedFiles)
    Q_PROPERTY(bool OpenDestination READ OpenDestination WRITE SetOpenDestination)
    Q_PROPERTY(bool CombineFiles READ CombineFiles WRITE WriteCombineFiles)
    Q_PROPERTY(bool CopyDateStamps READ CopyDateStamps WRITE SetCopyDateStamps)
    Q_PROPERTY(bool ForceInternal READ ForceInternal WRITE SetForceInternal)
    Q_PROPERTY(int MaxPages READ MaxPages WRITE SetMaxPages)
    Q_PROPERTY(TIndexFileProperties *IndexFile READ IndexFile)
    // The convert type travels on its own ("ConvertType" in the failure dump,
    // SetConvertTypeStr in Assign), never with the saved options.
    Q_PROPERTY(QByteArray ConvertTypeCmd READ ReadConvertTypeCmd WRITE SetConvertTypeCmd STORED false)
    Q_PROPERTY(bool DoAccessViolation READ DoAccessViolation WRITE SetDoAccessViolation)
    // A view onto the block of the current format, which is saved under its
    // own name; saving it twice could load one format's values into another.
    Q_PROPERTY(QObject *Format READ Format STORED false)
    Q_PROPERTY(bool PackAfterConvert READ PackAfterConvert WRITE SetPackAfterConvert)
    Q_PROPERTY(QString PackFileName READ PackFileName WRITE SetPackFileName)
    Q_PROPERTY(QString CurrentExt READ CurrentExt)
    Q_PROPERTY(TLogMode LogMode READ LogMode WRITE SetLogMode)
    Q_PROPERTY(QString LogFileName READ LogFileName WRITE SetLogFileName)
    Q_PROPERTY(TLogVerbosity LogVerbosity READ LogVerbosity WRITE SetLogVerbosity)
    Q_PROPERTY(QString LogTemplate READ LogTemplate WRITE SetLogTemplate)
    Q_PROPERTY(QString XMLLogFileName READ XMLLogFileName WRITE WriteXMLLogFileName)
    Q_PROPERTY(bool wizardShowThreads READ WizardShowsThreads)

public:
    TCustomProperties();
    ~TCustomProperties() override;
    // Options that come from a command line.
    template <class T = TCustomProperties>
    static std::unique_ptr<T> CreateCmd()
    {
        auto p = std::make_unique<T>();
        p->MarkCreatedCmd();
        return p;
    }
    // Options of a preview or a print.
    template <class T = TCustomProperties>
    static std::unique_ptr<T> CreatePrint()
    {
        auto p = std::make_unique<T>();
        p->SetPreview(true);
        return p;
    }

    // --- saved properties
    int FileCount() const { return FList->Count(); }
    QString Destination() const { return FDestination; }
    void SetDestination(const QString &Value);
    bool NoGUI() const { return FNoGUI; }
    void SetNoGUI(bool Value) { FNoGUI = Value; }
    int LimitCount() const { return FLimitCount; }
    void SetLimitCount(int Value) { FLimitCount = Value; }
    bool InternalDLL() const { return FInternalDLL; }
    void SetInternalDLL(bool Value) { FInternalDLL = Value; }
    bool KeepFolderStructure() const { return FKeepFolderStructure; }
    void SetKeepFolderStructure(bool Value) { FKeepFolderStructure = Value; }
    int KeepFolderLevel() const { return FKeepFolderLevel; }
    void SetKeepFolderLevel(int Value) { FKeepFolderLevel = Value; }
    TCheckFileMode CheckFileMode() const { return FCheckFileMode; }
    void SetCheckFileMode(TCheckFileMode Value) { FCheckFileMode = Value; }
    bool ForceOverwrite() const { return FCheckFileMode == cfmOverwrite; }
    // Off returns an overwriting job to asking; another mode stays.
    void SetForceOverwrite(bool Value) { SetFileModeSwitch(cfmOverwrite, Value); }
    bool ForceRename() const { return FCheckFileMode == cfmRename; }
    void SetForceRename(bool Value) { SetFileModeSwitch(cfmRename, Value); }
    TProcessedFiles *ProcessedFiles() const { return FProcessedFiles.get(); }
    bool OpenDestination() const { return FOpenDestination; }
    void SetOpenDestination(bool Value) { FOpenDestination = Value; }
    bool CombineFiles() const { return FCombineFiles; }
    virtual void WriteCombineFiles(bool Value) { FCombineFiles = Value; }
    bool CopyDateStamps() const { return FCopyDateStamps; }
    void SetCopyDateStamps(bool Value) { FCopyDateStamps = Value; }
    bool ForceInternal() const { return FForceInternal; }
    void SetForceInternal(bool Value) { FForceInternal = Value; }
    int MaxPages() const { return FMaxPages; }
    void SetMaxPages(int Value) { FMaxPages = Value; }
    TIndexFileProperties *IndexFile() const { return FIndexFile.get(); }
    // The current "ConvertType" member without its lower-case prefix
    // (mctPDF gives "PDF"); empty when the class has no "ConvertType".
    virtual QByteArray ReadConvertTypeCmd() const;
    void SetConvertTypeCmd(const QByteArray &Value) { SetConvertTypeStr(QString::fromLatin1(Value)); }
    bool DoAccessViolation() const { return FDoAccessViolation; }
    void SetDoAccessViolation(bool Value) { FDoAccessViolation = Value; }
    QObject *Format() const;
    bool PackAfterConvert() const { return FPackAfterConvert; }
    void SetPackAfterConvert(bool Value) { FPackAfterConvert = Value; }
    QString PackFileName() const { return FPackFileName; }
    void SetPackFileName(const QString &Value);
    QString CurrentExt() const { return DefaultExt; }
    TLogMode LogMode() const;
    void SetLogMode(TLogMode Value);
    QString LogFileName() const;
    // Empty frees the text log; another name prepares it. A file that cannot
    // be prepared leaves no log and raises its message and the name.
    void SetLogFileName(const QString &Value);
    TLogVerbosity LogVerbosity() const;
    void SetLogVerbosity(TLogVerbosity Value);
    QString LogTemplate() const { return FLogTemplate; }
    void SetLogTemplate(const QString &Value) { FLogTemplate = Value; }
    // The file of the XML log, empty while it has none.
    QString XMLLogFileName() const;
    // Opens the XML log on that file; the file is overwritten when the log
    // is freed at the end of the run.
    virtual void WriteXMLLogFileName(const QString &Value);
    virtual bool WizardShowsThreads() const { return false; }

    // --- public, not saved
    TFileList *List() const { return FList.get(); }
    bool CreatedCmd() const { return FCreateCmd; }
    // Marks the options as made from a command line; options that own
    // other job options mark those too (CreatedCmdMarked).
    void MarkCreatedCmd()
    {
        FCreateCmd = true;
        CreatedCmdMarked();
    }
    TPropertyOptions PropertyOptions() const { return FPropertyOptions; }
    void SetPropertyOptions(TPropertyOptions Value) { FPropertyOptions = Value; }
    bool Preview() const { return FPropertyOptions.testFlag(potPreview); }
    void SetPreview(bool Value) { FPropertyOptions.setFlag(potPreview, Value); }
    TxLogFile *Log() const { return FLog.get(); }
    // The record of the run's outcomes that the converter and the tasks
    // fill. Made with the options and owned by them until another log is
    // set: setting one frees (and so writes) the own log, and the new log
    // stays its owner's. The own log is written only when it recorded
    // something.
    TXMLLog *XMLLog() const { return FXMLLog; }
    void SetXMLLog(TXMLLog *Value);
    TLogMacro &LogMacro() { return FLogMacro; }
    bool Debug() const { return FDebug; }
    void SetDebug(bool Value) { FDebug = Value; }
    bool Loading() const { return FLoading; }
    // May rewrite a convert-type text before it is matched.
    std::function<void(QObject *Sender, QString &Value)> OnGetConvertType;
    TLogEvent OnLog;

    // The current output extension without dot.
    QString DefaultExt;
    std::array<int, 5> LogInfo{};
    // An automation object driving the job, owned (freed with the options).
    std::unique_ptr<QObject> Automation;

    // --- operations
    void EnsureLog();
    virtual void SetConvertTypeStr(const QString &Value);
    bool IsConvertTo(const QString &AFormat) const;
    virtual bool InitDestination();
    virtual QString GetDefaultFolder() const;
    QString StartFolder() const;
    virtual QString UsedFeatures() const { return QString(); }
    virtual bool IsOwnCmdKeyVisible(const QString &Name) const;
    // Whether a command line shows the key PropName ("Sub.Name" for a
    // nested object's): never for a secret; a nested object that has an
    // invokable IsCmdKeyVisible(QString) answers for its own keys.
    bool IsCmdKeyVisible(const QString &PropName) const;
    virtual bool CanCombine() const;
    virtual bool CanStart() const { return Automation != nullptr || FList->Count() > 0; }
    virtual bool CanDeleteOriginals() const { return true; }
    virtual int ConvertTypeOrigin() const { return 0; }
    virtual void CmdSetDestination(const QString &Value, QString &CmdConvertType);
    virtual QString GetDefaultConvertType() const;
    virtual void CommitCmd() {}
    virtual bool IsPagedFormat() const;
    virtual bool ShowWizardPage(const QString &Page);
    virtual bool ShowDescription(const QString &) const { return true; }
    virtual bool SaveAfterConvert() const { return false; }
    virtual bool DelayDeleteFiles() const { return FCombineFiles; }
    void CopyProp(const TCustomProperties &Source);
    // The saved object of that name, here or in a nested options object.
    QObject *FindProperty(const QString &Prop);
    void RegisterConvertTypeInterceptor(const QString &ConvertType, TConvertTypeInterceptor Proc, void *Data);
    // Counts the entry, writes it to the text log and tells OnLog; safe to
    // call from worker threads.
    void AddLog(TLogInfo Info, const QString &FileName, const QString &Msg);

    // --- saving, loading, copying
    // Saves below the open key; secrets are left out.
    virtual void SaveToIni(IPropertyStore &Ini) const;
    virtual void LoadFromIni(IPropertyStore &Ini);
    void SaveToIni(IXMLIni &Ini) const;
    void LoadFromIni(IXMLIni &Ini);
    // Options that keep more than their saved properties in an XML node
    // (scheme-specific parts) write and read them here; nothing by default.
    virtual void SaveToNode(TxmlNode *) const {}
    virtual void LoadFromNode(TxmlNode *) {}
    // Copies another options object by the names both classes save, then
    // the file list and the convert type.
    virtual void Assign(const TCustomProperties &Source);
    // The saved-property list of this object's class.
    TPropListRef PropList() const;
    QString IgnoreProps() const { return FIgnoreProps; }

    void SaveProps(IPropertyStore &Store, bool WithSecrets) const override;
    void LoadProps(IPropertyStore &Store) override;

protected:
    virtual void CreatedCmdMarked() {}
    void SetIgnoreProps(const QString &Value) { FIgnoreProps = Value; }
    // The property "ConvertType" of this class, invalid when there is none.
    QMetaProperty ConvertTypeProperty() const;

private:
    void SetFileModeSwitch(TCheckFileMode Mode, bool On)
    {
        if (On)
            FCheckFileMode = Mode;
        else if (FCheckFileMode == Mode)
            FCheckFileMode = cfmAsk;
    }
    void WriteSuccessLine();
    void FreeOwnXMLLog();

    bool FCreateCmd = false;
    TPropertyOptions FPropertyOptions{potFiles | potFileDestination | potControlCombine | potClearInfoEveryFile};
    std::unique_ptr<TFileList> FList;
    QString FDestination;
    bool FKeepFolderStructure = true;
    int FKeepFolderLevel = 0;
    TCheckFileMode FCheckFileMode = cfmAsk;
    bool FNoGUI = false;
    int FLimitCount = 0;
    QString FLogTemplate;
    TLogMacro FLogMacro;
    QString FLogLastSuccessFile;
    bool FPackAfterConvert = false;
    QString FPackFileName;
    std::unique_ptr<TConvertTypeInterceptorList> FCTInterceptors;
    std::unique_ptr<TProcessedFiles> FProcessedFiles;
    std::unique_ptr<TIndexFileProperties> FIndexFile;
    std::unique_ptr<TxLogFile> FLog;
    std::unique_ptr<TXMLLog> FOwnXMLLog;
    TXMLLog *FXMLLog = nullptr; // FOwnXMLLog's log, or one owned elsewhere
    mutable TPropListRef FPropList;
    bool FOpenDestination = true;
    // Recursive: a log handler may write to the log again.
    QRecursiveMutex FLock;
    bool FDoAccessViolation = false;
    bool FCopyDateStamps = false;
    int FMaxPages = 0;
    QString FIgnoreProps = QStringLiteral("converttype;");
    bool FCombineFiles = false;
    bool FLoading = false;
    bool FInternalDLL = false;
    bool FForceInternal = false;
    QHash<QString, QObject *> FProperties; // FindProperty cache, not owning
    bool FDebug = false;
};
Q_DECLARE_OPERATORS_FOR_FLAGS(TCustomProperties::TPropertyOptions)

// The per-user folder of the program's own files.
QString UserDataFolder();
// Writes the options of a failed job to "Properties.xml" in the per-user
// folder, for diagnosis: the convert type as "ConvertType" and the saved
// properties below the key "properties", secrets left out. Other keys of an
// earlier file stay. The file is readable by its owner only and replaced
// whole. False when Options is no job options object or writing failed.
bool SaveToTempFile(const QObject *Options);

using TCheckFileMode = TCustomProperties::TCheckFileMode;
using enum TCustomProperties::TCheckFileMode;
using TPropertyOptionType = TCustomProperties::TPropertyOptionType;
using TPropertyOptions = TCustomProperties::TPropertyOptions;
using enum TCustomProperties::TPropertyOptionType;
