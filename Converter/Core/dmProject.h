#pragma once
// The project data module: the base of every application's data module. The
// one created last is current for the whole run. It resolves the program's
// XML folder and the per-user folder, owns the message bus and the named
// timers (the first module only), loads the scheme XML with its includes,
// opens the desktop settings and the global options, and answers which files
// the application takes.
#include "ClassMan.h"
#include "Exceptions.h"
#include "MessageBusIntf.h"
#include "TimersIntf.h"
#include "xXML.h"
#include "xXMLIntf.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <new>
#include <vector>

class TCommandKeys;
class TConverterOptions;
class TCustomProperties;
class TReportColumns;
class TFileList;
class TMessageBus;
class TTimers;
class IXMLIni;

class EProjectData : public Exception
{
public:
    using Exception::Exception;
};

// The record of the subject "message.show".
struct TShowMessage
{
    QString FMsg;
    quint8 FMsgType = 0; // 0 warning, 1 error, 2 information, 3 confirmation
};

struct TProductInfo
{
    QString Product;
    QString Link;
    QString Caption;
};

// Seven colours the main window paints its panels with (blue in the high byte).
struct TInterfaceColors
{
    quint32 Colors[7] = {};
};

class TProjectData;

// Slots that higher layers fill at their registration (empty until then).
using TSchemeCheckHook = std::function<void(TxmlNode *SchemeRoot)>;
using TReportColumnsBuilder = std::function<std::unique_ptr<TxmlNode>(int ReportMode)>;
using TPropertiesFactory = std::function<std::unique_ptr<TCustomProperties>()>;
// Shows a message to the user (text, dialog type as in TShowMessage).
using TShowMessageProc = std::function<void(const QString &Text, int MsgType)>;
// Makes the command-key table from the scheme's "cmd", "filter" and
// "converters" elements (the last two may be none).
using TCommandKeysClass =
    std::function<std::unique_ptr<TCommandKeys>(TxmlNode *Cmd, TxmlNode *Filter, TxmlNode *Converters)>;

// What the project data needs of a wizard window. A wizard class (the
// default one or one registered by name) makes a QObject that also derives
// from this.
class IWizardForm
{
public:
    virtual ~IWizardForm() = default;
    // Document: the wizard XML document (its "wizard" element is read);
    // ExtWizProp: extra wizard properties or none. Neither is owned.
    virtual void Build(TxmlNode *Document, TxmlNode *ExtWizProp) = 0;
    // Shows the wizard modally over the options; true when it ended with OK.
    virtual bool Execute(TCustomProperties *Properties) = 0;
};

extern TProjectData *CurrentProjectData; // not owned: the module owns itself
// The per-user desktop settings of the current project; null without one.
IXMLIni *CurrentDesktopIni();
extern std::shared_ptr<IMessageBusEx> MessageBus;
extern std::shared_ptr<ITimers> Timers;
extern QString ProductName;
extern QString SchemeName;
extern QString ConvertCaption;
extern QString XMLFolder;      // with a trailing "/"
extern TSchemeCheckHook SchemeCheckHook;
extern TReportColumnsBuilder ReportColumnsBuilder;
extern TPropertiesFactory PropertiesClass;
extern TShowMessageProc ShowMessageProc;
// The wizard window class used when a wizard XML names none (empty until the
// user interface registers its wizard).
extern TClassRef DefaultWizardClass;
// Empty until the command-line layer registers its table.
extern TCommandKeysClass CommandKeysClass;
// Ends the application once its event loop runs; empty: a queued exit with
// code 1.
extern std::function<void()> TerminateApplicationProc;
extern TInterfaceColors InterfaceColors;
// Set when the framework runs inside a library: a missing scheme check is then
// no error.
extern bool IsLibrary;
// Makes the usage-statistics object for an application id, switched off
// (empty until the user interface registers it). The first project data
// module calls it after its Init and owns what it makes.
// Plays the help video of a topic ("main"); nothing in this program sets it,
// so a Video button does nothing.
extern std::function<void(const QString &Topic)> VideoHook;
using TUsageStatisticsClass = std::function<std::unique_ptr<QObject>(const QString &AppID)>;
extern TUsageStatisticsClass UsageStatisticsClass;

// The program's XML folder: "XML" beside the executable, else the installed
// data folder; with a trailing "/". The override (empty = none) serves tests
// and installs that move the folder.
QString ResolveXMLFolder();
extern QString XMLFolderOverride;

// Shows a message through ShowMessageProc, else writes it to stderr.
void ShowMessage(const QString &Text, int MsgType);

// The parsed document of FileName, or else of the built-in resource named
// after the file name with every "." removed (letter case ignored), with its
// includes expanded. The caller owns the result.
std::unique_ptr<TxmlNode> LoadXMLWithIncludes(const QString &FileName);
void ExpandIncludes(TxmlNode *Node, const QString &BaseFolder);
// The resource path of a built-in resource by name (letter case ignored), or
// empty when there is none.
QString FindBuiltinResource(const QString &Name);
// True when the file exists, or a built-in resource named after the file
// name without its dots does.
bool XMLFileOrResourceExists(const QString &FileName);

// The target of a shell link (a name ending in ".lnk", letter case ignored;
// empty when the link cannot be read); any other name unchanged.
QString ResolveLinkFileName(const QString &Name);
TShowMessage *NewShowMessage(const QString &Text, int MsgType);
void TerminateApplication();
// Loads the wizard XML XMLFolder + Name + ".xml" (else the built-in resource
// Name + "XML"), makes its window of the class the "wizard" element names
// (else DefaultWizardClass) and runs it on Properties. Raises EProjectData
// when no usable wizard class is found.
bool RunWizardByName(const QString &Name, TCustomProperties *Properties, TxmlNode *ExtWizProp = nullptr);
// The screen's logical pixels per inch; 96 without a screen.
int PixelsPerInch();
// N x PixelsPerInch / 96 and N x 96 / PixelsPerInch, rounded to the nearest
// integer (halves away from zero).
int ScaleToDPI(int N);
int ScaleFromDPI(int N);
// Fills InterfaceColors with its defaults.
void InitInterfaceColors();
// Module registration: interface colours and the built-in resources.
void RegisterProjectData();

class TProjectData : public QObject
{
    Q_OBJECT
public:
    // Creates a module and runs its creation handler. Modules are owned by
    // whoever creates them (the start-up body).
    template <class T>
    static std::unique_ptr<T> Create()
    {
        auto m = std::make_unique<T>();
        static_cast<TProjectData *>(m.get())->DataModuleCreate();
        return m;
    }
    template <class T>
    static std::unique_ptr<T> CreateSlave()
    {
        auto m = std::make_unique<T>();
        static_cast<TProjectData *>(m.get())->FSlave = true;
        static_cast<TProjectData *>(m.get())->DataModuleCreate();
        return m;
    }

    TProjectData();
    ~TProjectData() override;
    // Deleting a module runs its destruction handler (DataModuleDestroy, the
    // subclasses' overrides included) while the whole module still exists,
    // before any destructor runs; subclasses need not call Destroy().
    static void operator delete(TProjectData *Module, std::destroying_delete_t);

    virtual void Init();
    virtual std::unique_ptr<TConverterOptions> CreateOptions() const;
    virtual QString ExpandIncludeName(const QString &Name) const { return Name; }
    virtual void CheckCommandKeys();
    virtual bool CanConvertFile(const QString &FileName, QString &Product);
    virtual bool CanConvertFiles(TFileList &List, QString &InvalidFile);
    virtual bool IsFileAcceptable(const QString &FileName);
    virtual QString DefaultSkinName() const { return QStringLiteral("Windows10 Office Light"); }
    virtual int ReportCount() const { return 1; }
    // Builds the column catalogue of the current report mode once, from the
    // definition that ReportColumnsBuilder returns.
    virtual void PrepareReport();

    TxmlNode *SchemeXML() const { return FSchemeXML.get(); }
    IXMLIni *DesktopIni() const { return FDesktopIni.get(); }
    TConverterOptions *GlobalOptions() const { return FGlobalOptions.get(); }
    bool Slave() const { return FSlave; }
    bool FirstRun = false;
    // Exists only when the scheme has a "cmd" element and CheckCommandKeys ran.
    std::unique_ptr<TCommandKeys> CommandKeys;

    int ReportMode() const { return FReportMode; }
    void SetReportMode(int Value) { FReportMode = Value; }
    // The catalogue of the current report mode; none before PrepareReport.
    TReportColumns *ReportColumns() const;
    TReportColumns *GetReportColumns() const { return ReportColumns(); }
    // Writes the shell-integration values under the user's settings
    // "Halvenport/Converter", group of the product name.
    void UpdateRegistry();

    // Only the module that owns the bus answers it.
    std::shared_ptr<IMessageBusEx> AsMessageBus() const;
    std::shared_ptr<ITimers> AsTimers() const;

    QString FindWizard(const QString &ConvertType) const;
    static QString FindWizard(const TxmlNode *Node);
    bool CanPause() const;
    void RefilterList(TFileList &List);
    void PropertyGetConvertType(QObject *Sender, QString &Value);
    TProductInfo GetProductInfo(const QString &Product) const;
    static QString ProductCaption(const QString &Product);
    // Both write the settings file at once; a failed write raises
    // (SaveSettingsStore), so that the user is told.
    void SetDefaultFolder(const QString &Folder);
    void SaveGlobalOptions();
    const QHash<QString, QString> &ProductFilter();
    const QSet<QString> &SupportedExt();

protected:
    // The creation and destruction handlers; subclasses extend them.
    virtual void DataModuleCreate();
    virtual void DataModuleDestroy();
    void OnShowMessage(IMessageBusEx *Sender, const QString &Subject, void *Data);

private:
    std::unique_ptr<TxmlNode> FSchemeXML;
    std::shared_ptr<IXMLIni> FDesktopIni;
    std::unique_ptr<QHash<QString, QString>> FProductFilter;
    std::unique_ptr<QSet<QString>> FSupportedExt;
    bool FSlave = false;
    bool FDestroyed = false;
    std::shared_ptr<TTimers> FTimers;
    std::shared_ptr<TMessageBus> FBus;
    std::unique_ptr<QObject> FUsageStatistics; // only in the module that owns the bus
    std::unique_ptr<TConverterOptions> FGlobalOptions;
    // One entry per report definition: the definition's tree, its face and
    // the catalogue read through that face (freed in reverse order).
    std::vector<std::unique_ptr<TxmlNode>> FReportXMLSrc;
    std::vector<IXMLNodePtr> FReportXML;
    std::vector<std::unique_ptr<TReportColumns>> FReportColumns;
    int FReportMode = 0;

protected:
    // Runs the destruction handler once. Deleting the module calls it; the
    // base destructor calls it for a module that was not deleted (one made
    // on the stack), when only the base part is left.
    void Destroy();
};
