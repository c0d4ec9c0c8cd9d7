/*
 * Keeps the state of the running program: the XML scheme with its includes expanded, the desktop
 * settings store, the global options and the shared message bus and timers. DataModuleCreate has
 * to run first, since it sets the current module and the XML folder before Init loads the scheme
 * and settings. Later queries about extensions, converters, wizards and products read that scheme,
 * some through sets built on first use. Destroy takes everything down once, in an order that lets
 * dependent objects go before what they read.
 */
#include "dmProject.h"

#include "CmdKeys.h"
#include "ConvOptions.h"
#include "FileFilter.h"
#include "FileList.h"
#include "MessageBus.h"
#include "ReportColumns.h"
#include "Timers.h"
#include "XMLImpl.h"
#include "XMLIni.h"
#include "cmProp.h"
#include "xFileUtil.h"
#include "xShell.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QMetaProperty>
#include <QStandardPaths>
#include <algorithm>
#include <cmath>
#include <cstdio>

TProjectData *CurrentProjectData = nullptr;

// Gives null while no module is current, so a caller has to check the result.
IXMLIni *CurrentDesktopIni()
{
    return CurrentProjectData ? CurrentProjectData->DesktopIni() : nullptr;
}
std::shared_ptr<IMessageBusEx> MessageBus;
std::shared_ptr<ITimers> Timers;
QString ProductName;
QString SchemeName;
QString ConvertCaption = QStringLiteral("Convert to: ");
QString XMLFolder;
QString XMLFolderOverride;
TSchemeCheckHook SchemeCheckHook;
TReportColumnsBuilder ReportColumnsBuilder;
TPropertiesFactory PropertiesClass;
TShowMessageProc ShowMessageProc;
TClassRef DefaultWizardClass;
TCommandKeysClass CommandKeysClass;
std::function<void()> TerminateApplicationProc;
TInterfaceColors InterfaceColors;
bool IsLibrary = false;
TUsageStatisticsClass UsageStatisticsClass;
std::function<void(const QString &Topic)> VideoHook;

// Q_INIT_RESOURCE registers the resources explicitly, which is needed when they are linked in from
// a static library. The macro has to be used outside any namespace, hence this plain function.
static void InitBuiltinResources()
{
    Q_INIT_RESOURCE(quillmont);
}

void RegisterProjectData()
{
    InitBuiltinResources();
    InitInterfaceColors();
}

void InitInterfaceColors()
{
    const auto lightened = quint32(ScaleColorLightness(0xFFE6CC, 1.05));
    const quint32 values[7] = {lightened, 0xFFFFFF, lightened, 0x4F4F2F, 0xFFE6CC, 0xFFAA55, 0xF5F5F5};
    for (int i = 0; i < 7; ++i)
        InterfaceColors.Colors[i] = values[i];
}

void ShowMessage(const QString &Text, int MsgType)
{
    // Without an installed procedure the text goes to stderr and MsgType is dropped.
    if (ShowMessageProc)
        ShowMessageProc(Text, MsgType);
    else
        std::fprintf(stderr, "%s\n", Text.toLocal8Bit().constData());
}

// The record is made with new because the message.show subscription in Init registers a deleter
// that frees it as a TShowMessage.
TShowMessage *NewShowMessage(const QString &Text, int MsgType)
{
    auto *m = new TShowMessage;
    m->FMsg = Text;
    m->FMsgType = quint8(MsgType);
    return m;
}

// Only names ending in .lnk are looked up; any other name comes back unchanged.
QString ResolveLinkFileName(const QString &Name)
{
    return HasFileExt(Name, QStringLiteral(".lnk")) ? GetShellLinkTarget(Name) : Name;
}

void TerminateApplication()
{
    // The installed procedure takes precedence. Otherwise the exit is queued, so the current call
    // finishes and the event loop then ends with code 1; without an application object nothing
    // happens.
    if (TerminateApplicationProc)
        TerminateApplicationProc();
    else if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
}

int PixelsPerInch()
{
    // Only a GUI application has screens; tests and tools run without.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        if (const QScreen *screen = QGuiApplication::primaryScreen()) {
            // A screen that reports zero or less falls through to 96, so the scaling functions
            // never divide by zero.
            const int dpi = qRound(screen->logicalDotsPerInch());
            if (dpi > 0)
                return dpi;
        }
    return 96;
}

// At 144 dots per inch, 10 becomes 10 * 144 / 96 = 15.
int ScaleToDPI(int N)
{
    return MulDiv(N, PixelsPerInch(), 96);
}

// The inverse of ScaleToDPI: at 144 dots per inch, 15 becomes 15 * 96 / 144 = 10.
int ScaleFromDPI(int N)
{
    return MulDiv(N, 96, PixelsPerInch());
}

// Looks in turn at the override, a folder beside the executable and the installed data. Each
// result ends in a slash, because callers append a file name to it directly.
QString ResolveXMLFolder()
{
    if (!XMLFolderOverride.isEmpty())
        return QDir::fromNativeSeparators(XMLFolderOverride).endsWith(QLatin1Char('/'))
                   ? QDir::fromNativeSeparators(XMLFolderOverride)
                   : QDir::fromNativeSeparators(XMLFolderOverride) + QLatin1Char('/');
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/XML");
    if (QFileInfo(beside).isDir())
        return beside + QLatin1Char('/');
    const QString installed = QStandardPaths::locate(QStandardPaths::GenericDataLocation,
                                                     QStringLiteral("Halvenport/Quillmont/XML"),
                                                     QStandardPaths::LocateDirectory);
    if (!installed.isEmpty())
        return installed + QLatin1Char('/');
    // No folder at all: the built-in resources answer every load.
    return beside + QLatin1Char('/');
}

static QStringList FilterExts(const TxmlNode *Scheme, bool PrimaryOnly);

// ---------------------------------------------------------------------------
// Built-in resources and the scheme loader

QString FindBuiltinResource(const QString &Name)
{
    if (Name.isEmpty())
        return {};
    // The direct path is the quick case, for resources whose names are stored in upper case.
    const QString direct = QStringLiteral(":/rcdata/") + Name.toUpper();
    if (QFile::exists(direct))
        return direct;
    // Resource paths are case sensitive, so a name stored in another case is found by comparing
    // the entries one by one.
    QDirIterator it(QStringLiteral(":/rcdata"));
    while (it.hasNext()) {
        const QString path = it.next();
        if (QFileInfo(path).fileName().compare(Name, Qt::CaseInsensitive) == 0)
            return path;
    }
    return {};
}

// Drops the folder and every dot: "Formats/pdf.xml" gives "pdfxml", which FindBuiltinResource then
// matches without regard to case.
static QString ResourceNameOf(const QString &FileName)
{
    QString n = QFileInfo(FileName).fileName();
    n.remove(QLatin1Char('.'));
    return n;
}

// Tests the same two places, in the same order, as LoadXMLWithIncludes, so a true result means
// that it has something to read.
bool XMLFileOrResourceExists(const QString &FileName)
{
    const QString path = QDir::fromNativeSeparators(FileName);
    return QFileInfo(path).isFile() || !FindBuiltinResource(ResourceNameOf(path)).isEmpty();
}

// The include rule: the name upper-cased with only its first dot removed.
static QString IncludeResourceName(const QString &Name)
{
    QString n = QFileInfo(Name).fileName().toUpper();
    const int dot = n.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        n.remove(dot, 1);
    return n;
}

static std::unique_ptr<TxmlNode> ParseBytes(const QByteArray &Bytes)
{
    // QBuffer takes a pointer to a non-const array and does not own it, so the copy is declared
    // before the buffer and outlives it.
    QByteArray copy = Bytes;
    QBuffer buf(&copy);
    buf.open(QIODevice::ReadOnly);
    TxmlParser parser;
    parser.LoadFromStream(&buf);
    return parser.TakeRoot();
}

namespace {

// The documents being read, outermost first: an include of one of them would
// never end.
thread_local QStringList IncludeChain;

// What identifies a document to read: its file, else its built-in resource.
QString DocumentKey(const QString &Path)
{
    const QFileInfo info(Path);
    // The canonical path resolves links and "..", so two spellings of one file give the same key
    // and a cycle is noticed.
    if (info.isFile())
        return info.canonicalFilePath();
    // The prefix keeps resource keys apart from file paths.
    return QStringLiteral("resource:") + FindBuiltinResource(ResourceNameOf(Path)).toUpper();
}

// Holds a key on the chain for the lifetime of a scope, so it is removed on an exception as well
// as on a normal return. Copying is disabled because a copy would remove a second entry.
class TIncludeChainEntry
{
public:
    explicit TIncludeChainEntry(const QString &Key) { IncludeChain.append(Key); }
    ~TIncludeChainEntry() { IncludeChain.removeLast(); }
    TIncludeChainEntry(const TIncludeChainEntry &) = delete;
    TIncludeChainEntry &operator=(const TIncludeChainEntry &) = delete;
};

} // namespace

// Reads a file, or failing that the built-in resource of the same name, and expands its includes.
// It and ExpandIncludes call each other, one round for each level of nesting. The caller owns the
// returned tree.
std::unique_ptr<TxmlNode> LoadXMLWithIncludes(const QString &FileName)
{
    const QString path = QDir::fromNativeSeparators(FileName);
    const QString resName = ResourceNameOf(path);
    std::unique_ptr<TxmlNode> root;
    if (QFileInfo(path).isFile()) {
        TxmlParser parser;
        parser.LoadFromFile(path);
        root = parser.TakeRoot();
    } else {
        const QString res = FindBuiltinResource(resName);
        if (res.isEmpty()) {
            // The user is told first, then the exception stops the load; the caller gets no
            // partial tree.
            ShowMessage(QFileInfo(QCoreApplication::applicationFilePath()).fileName() +
                            QStringLiteral(": Cannot load XML ") + resName,
                        1);
            throw EProjectData(QStringLiteral("Resource ") + resName + QStringLiteral(" not found"));
        }
        QFile f(res);
        f.open(QIODevice::ReadOnly);
        root = ParseBytes(f.readAll());
    }
    // The key has to be on the chain before the includes are expanded, or a document that includes
    // itself would not be recognised.
    const TIncludeChainEntry reading(DocumentKey(path));
    // Includes are looked up relative to this document's own folder, not that of the outermost
    // document.
    ExpandIncludes(root.get(), QFileInfo(path).path());
    return root;
}

// A path that, after "." and ".." are resolved, still lies inside Folder.
static bool StaysInside(const QString &Folder, const QString &Path)
{
    const QString base = QDir::cleanPath(QDir(Folder).absolutePath());
    const QString full = QDir::cleanPath(QDir(Folder).absoluteFilePath(Path));
    // The added slash keeps out siblings with a similar name: with the base "/a/b", the path
    // "../b2/x.xml" becomes "/a/b2/x.xml", which starts with "/a/b" but not with "/a/b/".
    return full.startsWith(base + QLatin1Char('/'));
}

static bool IncludeExists(const QString &Folder, const QString &Name)
{
    // The folder test comes before the resource lookup too, although that lookup uses just the
    // file name.
    if (!StaysInside(Folder, Name))
        return false;
    return QFileInfo(Folder + QLatin1Char('/') + Name).isFile() ||
           !FindBuiltinResource(IncludeResourceName(Name)).isEmpty();
}

// An include without an "if" attribute is taken. Otherwise the attribute names a Qt property of
// the current module, which has to read as a non-zero number; an empty or unknown name, or no
// current module, leaves the include out.
static bool IncludeTaken(const TxmlNode *Include)
{
    if (!Include->ValueExists(QStringLiteral("if")))
        return true;
    const QString prop = Include->GetValues(QStringLiteral("if"));
    if (!CurrentProjectData || prop.isEmpty())
        return false;
    const QMetaObject *mo = CurrentProjectData->metaObject();
    const int idx = mo->indexOfProperty(prop.toLatin1().constData());
    if (idx < 0)
        return false;
    const QVariant v = mo->property(idx).read(CurrentProjectData);
    return v.isValid() && v.toLongLong() != 0;
}

// Replaces each include element below Node, at any depth, with the children of the document it
// names. An include whose condition fails is just removed.
void ExpandIncludes(TxmlNode *Node, const QString &BaseFolder)
{
    int i = 0;
    // The count is read again on each pass because includes add and remove children during the
    // loop.
    while (i < Node->Count()) {
        TxmlNode *child = Node->GetNodes(i);
        if (!child->IsName(QStringLiteral("include"))) {
            ExpandIncludes(child, BaseFolder);
            ++i;
            continue;
        }
        int inserted = 0;
        if (IncludeTaken(child)) {
            const QString fileAttr = child->GetValues(QStringLiteral("file"));
            QString name;
            // A name starting with a bracket is a pattern that the current module expands; without
            // a module it is treated as a plain name.
            if (fileAttr.startsWith(QLatin1Char('[')) && CurrentProjectData)
                name = CurrentProjectData->ExpandIncludeName(fileAttr) + QStringLiteral(".xml");
            else {
                // The given extension is replaced by .xml, so "Formats/pdf" and "Formats/pdf.xml"
                // name the same file. For a name without a folder QFileInfo gives the path ".",
                // which is dropped.
                QFileInfo fi(QDir::fromNativeSeparators(fileAttr));
                const QString dir = fi.path() == QLatin1String(".") ? QString() : fi.path() + QLatin1Char('/');
                name = dir + fi.completeBaseName() + QStringLiteral(".xml");
            }
            name = QDir::fromNativeSeparators(name);
            // Includes resolve inside the including document's folder only.
            QString rel;
            // The name as given wins over the same name under Formats.
            if (IncludeExists(BaseFolder, name))
                rel = name;
            else if (IncludeExists(BaseFolder, QStringLiteral("Formats/") + name))
                rel = QStringLiteral("Formats/") + name;
            if (rel.isEmpty() || fileAttr.isEmpty())
                throw EProjectData(QStringLiteral("Cannot find include file ") + fileAttr);
            const QString included = BaseFolder + QLatin1Char('/') + rel;
            // Checked before the load, since loading would recurse without end. Including one
            // document twice side by side is allowed, as its key has left the chain by then.
            if (IncludeChain.contains(DocumentKey(included)))
                throw EProjectData(QStringLiteral("Cannot include file ") + fileAttr
                                   + QStringLiteral(": it includes itself"));
            std::unique_ptr<TxmlNode> sub = LoadXMLWithIncludes(included);
            // Only the children move; the included root is freed with sub. Detaching the first
            // child shortens the list, which ends the loop.
            while (sub->Count() > 0) {
                std::unique_ptr<TxmlNode> moved = sub->GetNodes(0)->Detach();
                Node->Add(std::move(moved));
                // Add appends at the end, so the node is moved behind those already inserted to
                // keep the document order. For an include at index 2 with two children, they land
                // at 3 and 4.
                Node->Move(Node->Count() - 1, i + 1 + inserted);
                ++inserted;
            }
        }
        Node->Delete(i);
        // Deleting the include shifts the inserted nodes down to its place, so in that example
        // they are at 2 and 3 and the loop goes on at 4. They need no second visit, since
        // LoadXMLWithIncludes has expanded them.
        i += inserted;
    }
}

// ---------------------------------------------------------------------------
// Settings over the desktop store, for the options' saved properties.

namespace {
// Lets options load and save themselves through nested keys of the desktop store. FPath is a stack
// of full key paths whose last entry is the open key. The store is held by reference and has to
// outlive this object.
class TIniPropertyStore : public IPropertyStore
{
public:
    explicit TIniPropertyStore(IXMLIni &Ini) : FIni(Ini) {}
    QString ReadValue(const QString &Name) override { return FIni.ReadString(Name, QString()); }
    void WriteValue(const QString &Name, const QString &Value) override { FIni.WriteString(Name, Value); }
    bool EnterKey(const QString &Name, bool CanCreate) override
    {
        // A failed OpenKey may have moved the position, so the bookmark puts it back and the
        // caller's reads go on in the key it was in.
        const TXMLIniBookmark before = FIni.GetBookmark();
        // Each entry is a full path: entering "Page" from "Options" opens "Options\Page".
        const QString path = FPath.isEmpty() ? Name : FPath.last() + QLatin1Char('\\') + Name;
        if (!FIni.OpenKey(path, CanCreate)) {
            FIni.SetBookmark(before);
            return false;
        }
        FPath.append(path);
        return true;
    }
    void LeaveKey() override
    {
        if (FPath.isEmpty())
            return;
        FPath.removeLast();
        // The parent is opened again by its full path, so values read after a nested key come from
        // the parent.
        if (!FPath.isEmpty())
            FIni.OpenKey(FPath.last(), false);
    }
    // Records the key that the caller has already opened; without it EnterKey would open nested
    // keys at the top level.
    void Start(const QString &Key) { FPath = {Key}; }

private:
    IXMLIni &FIni;
    QStringList FPath;
};
}

// ---------------------------------------------------------------------------

TProjectData::TProjectData() = default;

TProjectData::~TProjectData()
{
    Destroy();
}

// A destroying delete runs before any destructor, so Destroy still sees the complete object,
// derived parts included. The address of the whole object has to be taken before the destructor
// ends its lifetime, and the memory is released by hand afterwards.
void TProjectData::operator delete(TProjectData *Module, std::destroying_delete_t)
{
    Module->Destroy();
    void *whole = dynamic_cast<void *>(Module);
    Module->~TProjectData();
    ::operator delete(whole);
}

void TProjectData::Destroy()
{
    // Destroy is reached from both operator delete and the destructor. The flag is set before the
    // work starts, so a teardown that throws is not tried again.
    if (FDestroyed)
        return;
    FDestroyed = true;
    try {
        DataModuleDestroy();
    } catch (...) {
        // Called from the destructor, which never throws: what is left is
        // freeing and a last write of settings that were written (and a
        // failure told) as the user changed them.
    }
}

std::shared_ptr<IMessageBusEx> TProjectData::AsMessageBus() const
{
    // Empty when the bus already existed as this module was created, since just the module that
    // makes the bus keeps it here.
    return FBus;
}

std::shared_ptr<ITimers> TProjectData::AsTimers() const
{
    return FTimers;
}

void TProjectData::DataModuleCreate()
{
    // A slave module sets up nothing shared, and DataModuleDestroy skips it in the same way.
    if (FSlave)
        return;
    // Set before Init, because the conditions of includes in the scheme read properties of the
    // current module.
    CurrentProjectData = this;
    XMLFolder = ResolveXMLFolder();
    // The first module makes the bus and timers and publishes them. Holding FBus and FTimers marks
    // it as the one that clears the globals later.
    if (!MessageBus) {
        FBus = std::make_shared<TMessageBus>();
        FTimers = std::make_shared<TTimers>();
        MessageBus = FBus;
        Timers = FTimers;
    }
    Init();
    if (FBus && UsageStatisticsClass && !FUsageStatistics)
        FUsageStatistics = UsageStatisticsClass(ProductName);
}

void TProjectData::Init()
{
    if (SchemeName.isEmpty())
        SchemeName = ProductName;
    if (SchemeName.isEmpty())
        throw EProjectData(QStringLiteral("Assertion failure"));
    // Loaded before the user's folder is touched, so a missing scheme stops the start without
    // creating anything there.
    FSchemeXML = LoadXMLWithIncludes(XMLFolder + SchemeName + QStringLiteral(".xml"));
    QDir().mkpath(UserDataFolder());
    const QString desktop = UserDataFolder() + QStringLiteral("/desktop.xml");
    // Has to be tested before the store is opened or written, while the absence of the file still
    // means a first run.
    FirstRun = !QFileInfo::exists(desktop);
    try {
        FDesktopIni = std::make_shared<TXMLIni>(desktop);
    } catch (const std::exception &) {
        FDesktopIni.reset();
    }
    // An unreadable file: the program goes on with empty settings, which
    // have no file, so that the one it could not read is not replaced and a
    // setting the user saves is told as not saved.
    if (!FDesktopIni)
        FDesktopIni = std::make_shared<TXMLIni>(QString());
    // One top element, so that the file is a well-formed document; a file
    // written with its keys as top elements is still read.
    if (auto *xmlIni = dynamic_cast<TXMLIni *>(FDesktopIni.get()))
        xmlIni->SetDocumentElement(QStringLiteral("Settings"));
    if (FDesktopIni->OpenKey(QStringLiteral("Desktop"), false))
        DefaultFolder = FDesktopIni->ReadString(QStringLiteral("DefaultFolder"), DefaultFolder);
    // The options start with their defaults, and saved values are loaded over them if the key
    // exists.
    FGlobalOptions = CreateOptions();
    if (FDesktopIni->OpenKey(QStringLiteral("Options"), false)) {
        TIniPropertyStore store(*FDesktopIni);
        store.Start(QStringLiteral("Options"));
        FGlobalOptions->Load(store);
    }
    // The deleter frees the record made by NewShowMessage.
    MessageBus->Subscribe(QStringLiteral("message.show"),
                          TMessageBusClientDataEvent(this, &TProjectData::OnShowMessage),
                          [](void *Data) { delete static_cast<TShowMessage *>(Data); });
    // A program needs the hook and cannot start without it; a library may run unchecked.
    if (SchemeCheckHook)
        SchemeCheckHook(FSchemeXML.get());
    else if (!IsLibrary)
        throw EProjectData(QStringLiteral("Cannot check tasks"));
    // One empty slot for each report mode, filled by PrepareReport on demand. A negative count is
    // taken as zero.
    const size_t reports = size_t(std::max(0, ReportCount()));
    FReportXMLSrc.clear();
    FReportXML.clear();
    FReportColumns.clear();
    FReportXMLSrc.resize(reports);
    FReportXML.resize(reports);
    FReportColumns.resize(reports);
}

void TProjectData::OnShowMessage(IMessageBusEx *, const QString &, void *Data)
{
    if (auto *m = static_cast<TShowMessage *>(Data))
        ShowMessage(m->FMsg, m->FMsgType);
}

void TProjectData::DataModuleDestroy()
{
    if (FSlave)
        return;
    FUsageStatistics.reset();
    // The bus holds a callback into this object, so the subscription ends while both still exist.
    if (MessageBus)
        MessageBus->Unsubscribe(this);
    FProductFilter.reset();
    FSupportedExt.reset();
    FSchemeXML.reset();
    FGlobalOptions.reset();
    // A module that is no longer current neither writes its store here nor clears the pointer of
    // the one that replaced it.
    if (CurrentProjectData == this) {
        // The current module's store is the one the program wrote to.
        if (FDesktopIni && !FDesktopIni->GetFileName().isEmpty())
            FDesktopIni->Flush();
        CurrentProjectData = nullptr;
        CommandKeys.reset();
    }
    FDesktopIni.reset();
    // The catalogues read the definitions through their faces.
    FReportColumns.clear();
    // The faces go next and the source documents last, the reverse of the order in which
    // PrepareReport builds them.
    FReportXML.clear();
    FReportXMLSrc.clear();
    // Only the module that made the bus clears the global pointer; other holders of the shared
    // pointer keep the object alive.
    if (FBus) {
        MessageBus.reset();
        FBus.reset();
    }
    if (FTimers) {
        Timers.reset();
        FTimers.reset();
    }
    CommandKeys.reset();
}

std::unique_ptr<TConverterOptions> TProjectData::CreateOptions() const
{
    return std::make_unique<TConverterOptions>();
}

// Builds the command keys once, from the scheme's cmd, filter and converters nodes. A scheme
// without a cmd node has none, which is no error.
void TProjectData::CheckCommandKeys()
{
    if (CommandKeys || !FSchemeXML)
        return;
    TxmlNode *cmd = FSchemeXML->FindNode(QStringLiteral("cmd"));
    if (!cmd)
        return;
    try {
        if (!CommandKeysClass)
            throw EProjectData(QStringLiteral("Command keys class not assigned"));
        std::unique_ptr<TCommandKeys> keys = CommandKeysClass(cmd, FSchemeXML->FindNode(QStringLiteral("filter")),
                                                              FSchemeXML->FindNode(QStringLiteral("converters")));
        if (!keys)
            throw EProjectData(QStringLiteral("Command keys class not assigned"));
        // Lets the keys' owner turn an alternative format name into the scheme's own value through
        // PropertyGetConvertType.
        if (auto *props = qobject_cast<TCustomProperties *>(keys->Owner()))
            props->OnGetConvertType = [this](QObject *Sender, QString &Value) { PropertyGetConvertType(Sender, Value); };
        // Published as the last step, so a failure above leaves CommandKeys empty.
        CommandKeys = std::move(keys);
    } catch (const std::exception &e) {
        // A failure is shown and ends the program; it is not passed on to the caller.
        ShowMessage(QString::fromUtf8(e.what()), 2);
        TerminateApplication();
    }
}

// Null for a mode out of range and also for one that PrepareReport has not built yet.
TReportColumns *TProjectData::ReportColumns() const
{
    if (FReportMode < 0 || size_t(FReportMode) >= FReportColumns.size())
        return nullptr;
    return FReportColumns[size_t(FReportMode)].get();
}

void TProjectData::PrepareReport()
{
    if (FReportMode < 0 || size_t(FReportMode) >= FReportColumns.size())
        throw EProjectData(QStringLiteral("Report mode out of range: ") + QString::number(FReportMode));
    const size_t mode = size_t(FReportMode);
    // Each mode is built once and then kept until the module is destroyed or set up again.
    if (FReportColumns[mode])
        return;
    if (!ReportColumnsBuilder)
        throw EProjectData(QStringLiteral("Report columns builder not assigned"));
    // Each step reads the one before: the source document, the face that wraps it, the columns
    // over that face. All three are stored because the later ones refer to the earlier ones.
    FReportXMLSrc[mode] = ReportColumnsBuilder(FReportMode);
    FReportXML[mode] = WrapXMLNode(FReportXMLSrc[mode].get());
    FReportColumns[mode] = std::make_unique<TReportColumns>(FReportXML[mode]);
}

void TProjectData::UpdateRegistry()
{
    if (ProductName.isEmpty())
        throw EProjectData(QStringLiteral("Cannot update registry. Product name is empty"));
    QString product = ProductName;
    if (product.startsWith(QLatin1String("Zunta")))
        product.remove(0, 5);
    // The whole filter is written, primary or not, as extension lists that each end in a
    // semicolon.
    QString filterFrom;
    for (const QString &exts : FilterExts(FSchemeXML.get(), false))
        filterFrom += exts + QLatin1Char(';');
    // Entries take the form "name:value;", and converters whose options contain nopopup are left
    // out.
    QString convertTo;
    if (const TxmlNode *convs = FSchemeXML ? FSchemeXML->FindNode(QStringLiteral("converters")) : nullptr)
        for (TxmlNode *c : convs->Children())
            if (c->IsName(QStringLiteral("convert")) &&
                !c->GetValues(QStringLiteral("options")).contains(QLatin1String("nopopup")))
                convertTo += c->GetValues(QStringLiteral("name")) + QLatin1Char(':') +
                             c->GetValues(QStringLiteral("value")) + QLatin1Char(';');
    // The native format is the registry on Windows and a configuration file on most other systems.
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Halvenport"),
                       QStringLiteral("Converter"));
    settings.beginGroup(product);
    settings.setValue(QStringLiteral("Version"), 2);
    settings.setValue(QStringLiteral("FilterFrom"), filterFrom);
    settings.setValue(QStringLiteral("ConvertTo"), convertTo);
    settings.setValue(QStringLiteral("AppPath"), QCoreApplication::applicationFilePath());
    settings.endGroup();
    settings.sync();
}

// Loads the wizard's document, creates its form and runs it on Properties; the result is that of
// the form's Execute.
bool RunWizardByName(const QString &Name, TCustomProperties *Properties, TxmlNode *ExtWizProp)
{
    const std::unique_ptr<TxmlNode> document = LoadXMLWithIncludes(XMLFolder + Name + QStringLiteral(".xml"));
    TClassRef wizardClass = DefaultWizardClass;
    QString className;
    if (const TxmlNode *wizard = document->FindNode(QStringLiteral("wizard")))
        className = wizard->GetValues(QStringLiteral("class"));
    if (!className.isEmpty()) {
        // A class named in the document has to be registered: an unknown name throws and does not
        // fall back to the default class.
        wizardClass = GetRegisteredClass(className);
        if (!wizardClass)
            throw EProjectData(QStringLiteral("Wizard class not found: ") + className);
    } else if (!wizardClass)
        throw EProjectData(QStringLiteral("Wizard class not assigned"));
    // The form is declared after the document and so is destroyed before it, which lets it read
    // the document's nodes during its whole life.
    const std::unique_ptr<QObject> form = wizardClass.Create();
    auto *wizardForm = dynamic_cast<IWizardForm *>(form.get());
    if (!wizardForm)
        throw EProjectData(QStringLiteral("Not a wizard class: ") +
                           (className.isEmpty() ? QStringLiteral("default") : className));
    wizardForm->Build(document.get(), ExtWizProp);
    return wizardForm->Execute(Properties);
}

// Finds the wizard by the value of a convert node. No scheme, an unknown value and a converter
// without a wizard all give an empty string.
QString TProjectData::FindWizard(const QString &ConvertType) const
{
    if (!FSchemeXML)
        return {};
    const TxmlNode *convs = FSchemeXML->FindNode(QStringLiteral("converters"));
    if (!convs)
        return {};
    const TxmlNode *c = convs->FindNodeByAttr(QStringLiteral("convert"), QStringLiteral("value"), ConvertType);
    return c ? c->GetValues(QStringLiteral("wizard")) : QString();
}

// Walks from the node up to the root, so the nearest wizard attribute wins over those of outer
// nodes.
QString TProjectData::FindWizard(const TxmlNode *Node)
{
    for (const TxmlNode *n = Node; n; n = n->Parent()) {
        const QString w = n->GetValues(QStringLiteral("wizard"));
        if (!w.isEmpty())
            return w;
    }
    return {};
}

bool TProjectData::CanPause() const
{
    const TxmlNode *convs = FSchemeXML ? FSchemeXML->FindNode(QStringLiteral("converters")) : nullptr;
    return convs && convs->GetValueBool(QStringLiteral("can_pause"));
}

static QStringList FilterExts(const TxmlNode *Scheme, bool PrimaryOnly)
{
    QStringList out;
    const TxmlNode *filter = Scheme ? Scheme->FindNode(QStringLiteral("filter")) : nullptr;
    if (!filter)
        return out;
    for (TxmlNode *item : filter->Children()) {
        if (!item->IsName(QStringLiteral("item")))
            continue;
        if (PrimaryOnly && !item->GetValueBool(QStringLiteral("primary")))
            continue;
        // The attribute is returned as written and may itself be a list such as "doc;docx";
        // SchemeExts splits it.
        out.append(item->GetValues(QStringLiteral("ext")));
    }
    return out;
}

// Every extension of the scheme's filter, lower case and without its dot.
static QStringList SchemeExts(const TxmlNode *Scheme)
{
    QStringList out;
    for (const QString &list : FilterExts(Scheme, false))
        for (QString e : list.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            // An entry " .PDF" becomes "pdf", the form in which the catalogue keys are written
            // too.
            e = e.trimmed().toLower();
            if (e.startsWith(QLatin1Char('.')))
                e.remove(0, 1);
            out.append(e);
        }
    return out;
}

const QSet<QString> &TProjectData::SupportedExt()
{
    // Built on first use from the scheme and kept until DataModuleDestroy, which also ends the
    // life of the returned reference.
    if (!FSupportedExt) {
        FSupportedExt = std::make_unique<QSet<QString>>();
        for (const QString &e : SchemeExts(FSchemeXML.get()))
            FSupportedExt->insert(QLatin1Char('.') + e);
    }
    return *FSupportedExt;
}

bool TProjectData::IsFileAcceptable(const QString &FileName)
{
    // A shortcut is judged by its target, and a name without an extension is refused.
    const QString ext = GetFileExtLower(ResolveLinkFileName(FileName));
    return !ext.isEmpty() && SupportedExt().contains(QLatin1Char('.') + ext);
}

namespace {
// Extension groups that belong to the maker's other converters.
struct TCatalogueRow
{
    // Extensions have to be lower case and without dots, since ProductFilter stores them as they
    // are and CanConvertFile looks up a lower-case suffix.
    const char *Exts;
    const char *Product;
};
const TCatalogueRow Catalogue[] = {
    {"mp3;wav;wma;ogg;flac;avi;mp4;mkv;mov;wmv", "TarrowindAudioVideo"},
    {"pst;ost", "TarrowindMailStore"},
    {"pdf", "TarrowindPDF"},
    {"dbx;mbx", "TarrowindMailBox"},
    {"htm;html;mht;mhtml", "TarrowindHTML"},
    {"doc;docx;rtf;odt;wpd", "TarrowindDocument"},
    {"xls;xlsx;ods", "TarrowindSheet"},
    {"csv", "TarrowindCSV"},
    {"jpg;jpeg;png;gif;bmp;tif;tiff", "TarrowindImage"},
    {"dwg;dxf", "TarrowindCAD"},
};
}

// The scheme's extensions go in first and an existing key is not replaced, so an extension this
// product handles is not given to a catalogue row.
const QHash<QString, QString> &TProjectData::ProductFilter()
{
    if (!FProductFilter) {
        FProductFilter = std::make_unique<QHash<QString, QString>>();
        for (const QString &e : SchemeExts(FSchemeXML.get()))
            if (!FProductFilter->contains(e))
                FProductFilter->insert(e, ProductName);
        for (const TCatalogueRow &row : Catalogue)
            for (const QString &e : QString::fromLatin1(row.Exts).split(QLatin1Char(';')))
                if (!FProductFilter->contains(e))
                    FProductFilter->insert(e, QString::fromLatin1(row.Product));
    }
    return *FProductFilter;
}

// Product is empty when the scheme accepts the file, and otherwise names the product known for its
// extension, if there is one.
bool TProjectData::CanConvertFile(const QString &FileName, QString &Product)
{
    Product.clear();
    if (IsFileAcceptable(FileName))
        return true;
    Product = ProductFilter().value(QFileInfo(FileName).suffix().toLower());
    // An extension nobody claims passes, so a file is refused just when it belongs to another
    // product.
    return Product.isEmpty() || (!ProductName.isEmpty() && Product.contains(ProductName));
}

// Stops at the first refused file and returns its path in InvalidFile.
bool TProjectData::CanConvertFiles(TFileList &List, QString &InvalidFile)
{
    InvalidFile.clear();
    if (!PropertiesClass)
        return true;
    {
        // A temporary properties object is made just to ask whether this kind of job works on
        // files; if not, the list is accepted unchecked.
        std::unique_ptr<TCustomProperties> props = PropertiesClass();
        if (!props || !props->PropertyOptions().testFlag(TCustomProperties::potFiles))
            return true;
    }
    for (int i = 0; i < List.Count(); ++i) {
        QString product;
        if (!CanConvertFile(List.GetPath(i), product)) {
            InvalidFile = List.GetPath(i);
            return false;
        }
    }
    return true;
}

void TProjectData::RefilterList(TFileList &List)
{
    const QString exts = FilterExts(FSchemeXML.get(), true).join(QLatin1Char(';'));
    // Without primary extensions there is nothing to filter by, so the list stays whole.
    if (exts.isEmpty())
        return;
    TFileFilter filter(exts);
    // Goes backwards, so that a deletion does not shift the items still to be checked.
    for (int i = List.Count() - 1; i >= 0; --i)
        if (!filter.IsValidFile(List.GetPath(i)))
            List.Delete(i);
}

// Replaces a format name with the scheme's own spelling: where a converter has the value "jpg" and
// an alt "jpeg", "JPEG" becomes "jpg". The first match wins, and an unknown name stays as it is.
void TProjectData::PropertyGetConvertType(QObject *, QString &Value)
{
    const TxmlNode *convs = FSchemeXML ? FSchemeXML->FindNode(QStringLiteral("converters")) : nullptr;
    if (!convs)
        return;
    for (TxmlNode *c : convs->Children()) {
        if (!c->IsName(QStringLiteral("convert")))
            continue;
        const QString v = c->GetValues(QStringLiteral("value"));
        bool match = v.compare(Value, Qt::CaseInsensitive) == 0;
        for (TxmlNode *alt : c->Children())
            if (!match && alt->IsName(QStringLiteral("alt")) &&
                alt->GetValues(QStringLiteral("value")).compare(Value, Qt::CaseInsensitive) == 0)
                match = true;
        if (match) {
            Value = v;
            return;
        }
    }
}

QString TProjectData::ProductCaption(const QString &Product)
{
    if (Product == QLatin1String("TarrowindHTML"))
        return QStringLiteral("Tarrowind HTML Converter");
    if (Product == QLatin1String("TarrowindPDF"))
        return QStringLiteral("Tarrowind PDF Converter");
    QString out;
    for (int i = 0; i < Product.size(); ++i) {
        const QChar c = Product.at(i);
        // A space goes before a capital that follows something other than a capital: "MailStore"
        // gives "Mail Store", while the letters of "PDF" stay together.
        if (i > 0 && c.isUpper() && !Product.at(i - 1).isUpper())
            out.append(QLatin1Char(' '));
        out.append(c);
    }
    return out;
}

TProductInfo TProjectData::GetProductInfo(const QString &Product) const
{
    return {Product, QStringLiteral("https://www.tarrowind.example/") + Product, ProductCaption(Product)};
}

void TProjectData::SetDefaultFolder(const QString &Folder)
{
    // The folder takes effect for this run even if it cannot be stored.
    DefaultFolder = Folder;
    if (FDesktopIni && FDesktopIni->OpenKey(QStringLiteral("Desktop"), true)) {
        FDesktopIni->WriteString(QStringLiteral("DefaultFolder"), Folder);
        SaveSettingsStore(*FDesktopIni);
    }
}

void TProjectData::SaveGlobalOptions()
{
    if (FDesktopIni && FGlobalOptions && FDesktopIni->OpenKey(QStringLiteral("Options"), true)) {
        TIniPropertyStore store(*FDesktopIni);
        // The same starting key as in Init, so that nested options are saved where Load looks for
        // them.
        store.Start(QStringLiteral("Options"));
        FGlobalOptions->Save(store);
        SaveSettingsStore(*FDesktopIni);
    }
}
