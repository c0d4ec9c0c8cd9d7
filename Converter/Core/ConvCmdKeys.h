#pragma once
// The command-key table of a conversion job. It owns (or borrows) the job
// options as the owner of its keys, knows the converter's own keys (sources,
// destination, logs, processed files, sorting, overwrite, combining), gives
// the free command-line items their roles (sources, destination), reads
// option files, expands the date and time macros of the destination, builds
// the job's file list (ConvCmdSources.cpp) and commits the options. It also
// writes a job back as a command line and as an HTML description
// (ConvCmdGen.cpp).
#include "CmdKeys.h"
#include "CmdParser.h"
#include "ConvDest.h"
#include "xDateFormat.h"
#include <QDateTime>
#include <functional>
#include <memory>

class TCustomProperties;
class TFileList;
class IConverterGenerator;

class EFileNotFound : public Exception
{
public:
    using Exception::Exception;
};

class ELogFileError : public Exception
{
public:
    using Exception::Exception;
};

class ECanNotConvert : public Exception
{
public:
    using Exception::Exception;
};

// Shows the program's About box; empty until the user interface fills it.
extern std::function<void()> ShowAboutProc;

// How a folder's files are ordered: the values of the "sort" key.
enum TSortCriteria { scUnsorted = 0, scName = 1, scDate = 2, scNumbers = 3 };

class TConverterCommandKeys : public TCommandKeys
{
public:
    // Options: the job options the keys set (owned); may be none and set
    // later with SetProperties.
    explicit TConverterCommandKeys(std::unique_ptr<TCustomProperties> Options);
    ~TConverterCommandKeys() override;

    // The job options (owned, or borrowed through BorrowProperties).
    TCustomProperties *Properties() const;
    void SetProperties(std::unique_ptr<TCustomProperties> Options);
    // Lets the table work on options owned elsewhere (the wizard's); its own
    // options are freed. Null leaves it without options.
    void BorrowProperties(TCustomProperties *Options);
    // Hands the own options to the caller (who gives them back with
    // SetProperties); the table is left without options.
    std::unique_ptr<TCustomProperties> TakeProperties();
    // The options a fresh job has: what generation compares values with to
    // leave out the ones that were not changed. Owned; may be none.
    void SetDefaults(std::unique_ptr<TCustomProperties> Defaults);
    TFileList *List() const;
    bool ShowWizard() const { return FShowWizard; }

    // Replaces the collection of each source argument when set.
    std::function<void(TConverterCommandKeys *Sender, const QString &FilePath)> OnCreateFileList;
    // The clock of the destination macros (tests fix it); now when empty.
    std::function<QDateTime()> Clock;

    bool NoDestination = false;
    bool IgnoreInvalidSource = false;
    bool AcceptRelativePaths = false;
    // A file the project cannot convert, found at Commit.
    QString InvalidFile;
    TArchiveLimits ArchiveLimits;
    // How deep "-r" descends below a source folder.
    int MaxRecursionDepth = 64;

    // Expands <DATE[:format]> and <TIME[:format]> in the destination.
    bool ProcessCommandLine(const QString &Cmd) override;
    bool ProcessArguments(const QStringList &Args) override;
    QString ProcessDestinationMacro(const QString &Text) const;
    void SetKeyValue(const QString &Name, const QString &Value) override;
    void Start() override;
    void Commit() override;
    void AddParserKeys(QStringList &Keys) override;
    QObject *GetPathObject(const QString &Path) const override;
    bool IsHelpCanOff(const TCommandRecord *Cmd) const override;
    void Clear() override;

    // --- source collection (ConvCmdSources.cpp)
    // Turns one source argument into file-list entries.
    void CreateFileList(const QString &Source);
    // Reads a list file: one source argument per line.
    void ReadListFile(const QString &FileName);
    virtual bool IsArchive(const QString &FileName) const;
    virtual void UnpackArchive(const QString &FileName);
    // The default source extensions, ";"-separated; none here.
    virtual QString GetDefaultExtensions() const { return QString(); }

    // --- command line and description (ConvCmdGen.cpp)
    virtual bool IsDescriptionKey(const QObject *Obj, const TCommandRecord *Record) const;
    virtual QString GetKeyCaption(const TCommandRecord *Record) const;
    virtual QString GetValueText(const QVariant &Value, const TCommandRecord *Record) const;
    virtual bool IsGenerationKey(const QString &PropName) const;
    // The destination and the keys that differ from a fresh job, quoted for
    // a POSIX shell; secrets never appear.
    QString GenerateCommandLine() const;
    void Build(IConverterGenerator &Generator) const;
    // An HTML list of the options with their captions and values.
    QString GenerateDescription(TCustomProperties *Props) const;

protected:
    // Applies a line through the property binding.
    void ApplyLine(const QString &Name, const QString &Value);
    // The parsed line of that name, or none (-1).
    int FindLine(const QString &Name) const;
    TSortCriteria SortCriteria() const;
    QString ExpandPath(const QString &Path) const;

private:
    void ApplyLogKeys();
    void ReadOptionFile(const QString &FileName);
    void SetSource(const QString &Value);
    void SetDestinationParam(const QString &Value);
    void SetFileMode(const QString &Name, const QString &Value);
    void AddFolderFiles(const QString &Folder, const QString &Mask, int Depth, class TFolderMap &Map,
                        bool Recurse, TSortCriteria Criteria, bool &Found);

    std::unique_ptr<TCustomProperties> FOwnProperties;
    std::unique_ptr<TCustomProperties> FDefaults;
    bool FConvertTypeInit = false;
    bool FShowWizard = false;
    bool FListByFile = false;
    bool FLogDone = false;
    QString FDestination;
    QString FPrefferedBasePath;
    bool FSourceIsFolder = false;
    QString FCustomExt;
    QStringList FWaitValues;
    QStringList FListPath;
};
