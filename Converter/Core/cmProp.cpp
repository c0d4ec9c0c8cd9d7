/*
 * Holds a job's options and keeps dependent values in step as they are set: the destination with
 * its extension, the packing switch, the logs. A convert type arrives as text, goes first to the
 * registered interceptors and then to the enumeration that the derived class declares, found
 * through its meta-object. Saving, loading and copying share one property list, built on first
 * use, and differ only in the store and in whether secrets go along. The last destination folder
 * is process-wide, so one job's choice becomes the next job's start.
 */
#include "cmProp.h"
#include "FileNameBytes.h"
#include "TemplateEngine.h"
#include "XMLIni.h"
#include "xFileUtil.h"
#include <QBuffer>
#include <QDir>
#include <QSaveFile>
#include <QStandardPaths>
#include <QFileInfo>
#include <QMetaEnum>

QString DefaultFolder;
QString LastDestinationFolder;

namespace {
bool IsExistingFolder(const QString &path)
{
    return !path.isEmpty() && IsFolderPath(path);
}

// The path with its extension replaced by ext (given with its dot).
QString ChangeFileExt(const QString &path, const QString &ext)
{
    return RemoveFileExt(path, true) + ext;
}

bool StartsWithNoCase(const QString &s, const char *prefix)
{
    return s.startsWith(QLatin1String(prefix), Qt::CaseInsensitive);
}
}

// ---------------------------------------------------------------------------

void TConvertTypeInterceptorList::Add(const QString &ConvertType, TConvertTypeInterceptor Interceptor, void *Data)
{
    // Adding the same text again, in whatever letter case, replaces the earlier routine.
    FList.insert(ConvertType.toLower(), {std::move(Interceptor), Data});
}

bool TConvertTypeInterceptorList::Execute(const QString &ConvertType) const
{
    auto it = FList.constFind(ConvertType.toLower());
    if (it == FList.constEnd())
        return false;
    // A text registered with an empty routine still counts as handled. The routine gets the text
    // in the caller's letter case.
    if (it->first)
        it->first(it->second, ConvertType);
    return true;
}

// ---------------------------------------------------------------------------

TCustomProperties::TCustomProperties()
    : FList(std::make_unique<TFileList>()),
      FProcessedFiles(std::make_unique<TProcessedFiles>()),
      FIndexFile(std::make_unique<TIndexFileProperties>()),
      FOwnXMLLog(std::make_unique<TXMLLog>(this))
{
    FXMLLog = FOwnXMLLog.get();
}

TCustomProperties::~TCustomProperties()
{
    // Done in the body, while the other members still exist, because the log was given this object
    // and is written when freed.
    FreeOwnXMLLog();
}

void TCustomProperties::FreeOwnXMLLog()
{
    // Options that recorded nothing never write their log: copies of the
    // options (the desktop's, a wizard's) carry the same file name as the
    // job that ran, and would replace its log with an empty one.
    if (FOwnXMLLog && FOwnXMLLog->Log()->Count() == 0)
        FOwnXMLLog->Open(QString());
    FOwnXMLLog.reset();
}

void TCustomProperties::SetDestination(const QString &Value)
{
    FDestination = Value;
    // An existing folder is remembered itself, for another path its folder part. StartFolder
    // offers the result to later jobs.
    LastDestinationFolder = IsExistingFolder(Value) ? IncludeTrailingSlash(Value) : ExtractPathAnySlash(Value);
}

void TCustomProperties::SetPackFileName(const QString &Value)
{
    FPackFileName = Value;
    // A name switches packing on, but clearing the name does not switch it off.
    if (!Value.isEmpty())
        FPackAfterConvert = true;
}

QMetaProperty TCustomProperties::ConvertTypeProperty() const
{
    const int i = metaObject()->indexOfProperty("ConvertType");
    if (i < 0)
        return QMetaProperty();
    const QMetaProperty prop = metaObject()->property(i);
    // A flag type is refused because its value may combine several members and so has no single
    // format name.
    return prop.isEnumType() && !prop.isFlagType() ? prop : QMetaProperty();
}

QByteArray TCustomProperties::ReadConvertTypeCmd() const
{
    const QMetaProperty prop = ConvertTypeProperty();
    if (!prop.isValid())
        return QByteArray();
    QByteArray name = PropertyToText(*this, prop).toLatin1();
    qsizetype i = 0;
    // For mctTIFF the index stops at 3, the first character outside a to z, which leaves "TIFF". A
    // name wholly in lower case gives an empty result.
    while (i < name.size() && name[i] >= 'a' && name[i] <= 'z')
        ++i;
    return name.mid(i);
}

void TCustomProperties::SetConvertTypeStr(const QString &Value)
{
    if (Value.isEmpty())
        return;
    // Interceptors see the text as given, before underscores are dropped. A handled text changes
    // neither the enumeration nor the destination here.
    if (FCTInterceptors && FCTInterceptors->Execute(Value))
        return;
    const QMetaProperty prop = ConvertTypeProperty();
    if (!prop.isValid())
        return;
    QString text = Value;
    text.remove(u'_');
    text = text.toLower();
    if (OnGetConvertType) {
        OnGetConvertType(this, text);
        // The handler may return any letter case, and the match below needs lower case. If it
        // empties the text, nothing matches and EConvertMethod is raised.
        text = text.toLower();
    }
    const QMetaEnum en = prop.enumerator();
    bool found = false;
    for (int i = 0; i < en.keyCount() && !found && !text.isEmpty(); ++i) {
        const QString name = QString::fromLatin1(en.key(i));
        // The text must end the member's name and follow a lower-case letter. In mctPDF, "pdf" is
        // found at 3, ends at 6 and follows "t", so it fits; "df" is found at 4 but follows "P",
        // so it is refused.
        const qsizetype pos = name.toLower().indexOf(text);
        if (pos < 1 || pos + text.size() != name.size())
            continue;
        const QChar before = name[pos - 1];
        if (before < u'a' || before > u'z')
            continue;
        PropertyFromText(*this, prop, name);
        found = true;
    }
    if (!found)
        throw EConvertMethod(QStringLiteral("Invalid convert method: ") + Value);
    // With one source the destination can name the output file, so its extension follows the type:
    // with DefaultExt "pdf", out/a.doc becomes out/a.pdf. Folders stay as they are. FDestination
    // is set directly, which leaves LastDestinationFolder alone.
    if (FList->Count() == 1 && !FDestination.isEmpty() && !FDestination.endsWith(u'/')
        && !FDestination.endsWith(u':') && !FDestination.endsWith(u'\\') && !IsExistingFolder(FDestination))
        FDestination = ChangeFileExt(FDestination, u'.' + DefaultExt);
}

bool TCustomProperties::IsConvertTo(const QString &AFormat) const
{
    return QString::fromLatin1(ReadConvertTypeCmd()).compare(AFormat, Qt::CaseInsensitive) == 0;
}

// Both spellings of JPEG and TIFF lead to one block, and a type without a case here, or no type,
// gives the "Image" block. The result is null when the class has no such block. The const_cast is
// needed because FindProperty fills its cache.
QObject *TCustomProperties::Format() const
{
    const QString type = QString::fromLatin1(ReadConvertTypeCmd()).toUpper();
    auto *self = const_cast<TCustomProperties *>(this);
    if (type == u"JPEG" || type == u"JPG")
        return self->FindProperty(QStringLiteral("JPEG"));
    if (type == u"TIFF" || type == u"TIF")
        return self->FindProperty(QStringLiteral("TIFF"));
    if (type == u"PDF")
        return self->FindProperty(QStringLiteral("PDF"));
    return self->FindProperty(QStringLiteral("Image"));
}

void TCustomProperties::EnsureLog()
{
    if (!FLog)
        FLog = std::make_unique<TxLogFile>();
}

TCustomProperties::TLogMode TCustomProperties::LogMode() const
{
    return FLog ? TLogMode(FLog->Mode()) : lmOverwrite;
}

void TCustomProperties::SetLogMode(TLogMode Value)
{
    // This may create a log that has no file name yet; AddLog writes no text until one is set.
    EnsureLog();
    FLog->SetMode(::TLogMode(Value));
}

TCustomProperties::TLogVerbosity TCustomProperties::LogVerbosity() const
{
    return FLog ? TLogVerbosity(FLog->Verbosity()) : lvError;
}

void TCustomProperties::SetLogVerbosity(TLogVerbosity Value)
{
    EnsureLog();
    FLog->SetVerbosity(::TLogVerbosity(Value));
}

QString TCustomProperties::LogFileName() const
{
    return FLog ? FLog->Filename() : QString();
}

void TCustomProperties::SetLogFileName(const QString &Value)
{
    if (Value.isEmpty()) {
        // Mode and verbosity live in the log object, so they go with it and read as lmOverwrite
        // and lvError afterwards.
        FLog.reset();
        return;
    }
    if (FLog && FLog->Filename() == Value)
        return;
    EnsureLog();
    try {
        FLog->SetFilename(Value);
    } catch (const Exception &e) {
        FLog.reset();
        throw Exception(e.Message() + u' ' + Value);
    } catch (const std::exception &e) {
        FLog.reset();
        throw Exception(QString::fromUtf8(e.what()) + u' ' + Value);
    }
}

QString TCustomProperties::XMLLogFileName() const
{
    return FXMLLog ? FXMLLog->FileName() : QString();
}

void TCustomProperties::WriteXMLLogFileName(const QString &Value)
{
    if (FXMLLog)
        FXMLLog->Open(Value, ::lmOverwrite);
}

void TCustomProperties::SetXMLLog(TXMLLog *Value)
{
    // Without this test, setting the own log again would free it while FXMLLog still points to it.
    if (Value == FXMLLog)
        return;
    // The pointer moves before the own log is freed, so it is not left dangling. Null is accepted
    // and leaves the options without an XML log.
    FXMLLog = Value;
    FreeOwnXMLLog();
}

bool TCustomProperties::InitDestination()
{
    QString dest = StartFolder();
    // Several sources get the folder alone. A single a.doc with DefaultExt "pdf" adds a.pdf, so
    // DefaultExt must be set before this call.
    if (FList->Count() == 1)
        dest += ChangeFileExt(FList->GetFile(0), u'.' + DefaultExt);
    SetDestination(dest);
    return true;
}

QString TCustomProperties::GetDefaultFolder() const
{
    if (!DefaultFolder.isEmpty())
        return DefaultFolder;
    QString docs;
    if (GetSpecialFolder(5, docs) && !docs.isEmpty())
        return docs;
    return QDir::homePath();
}

QString TCustomProperties::StartFolder() const
{
    // The user's folder comes first, then the last destination of any job in the process, then the
    // sources' own folder unless it is empty or read-only.
    if (!DefaultFolder.isEmpty())
        return DefaultFolder;
    if (!LastDestinationFolder.isEmpty())
        return LastDestinationFolder;
    const QString base = FList->BasePath();
    if (base.isEmpty() || IsFolderReadOnly(base))
        return IncludeTrailingSlash(GetDefaultFolder());
    return base;
}

bool TCustomProperties::IsOwnCmdKeyVisible(const QString &Name) const
{
    // Without a log file these two settings would have no effect, so their keys are hidden.
    if (LogFileName().isEmpty()
        && (Name.compare(u"logmode", Qt::CaseInsensitive) == 0 || Name.compare(u"LogVerbosity", Qt::CaseInsensitive) == 0))
        return false;
    return true;
}

bool TCustomProperties::IsCmdKeyVisible(const QString &PropName) const
{
    // All parts but the last name nested objects, and the walk ends at the object that owns the
    // key. Even an empty name splits into one part, so parts.last() is valid.
    const QStringList parts = PropName.split(u'.');
    const QObject *obj = this;
    for (int i = 0; i + 1 < parts.size(); ++i) {
        const int index = obj->metaObject()->indexOfProperty(parts[i].toLatin1().constData());
        QObject *sub = index < 0 ? nullptr : PropertyObject(*obj, obj->metaObject()->property(index));
        // A path that cannot be followed hides nothing: the key counts as visible.
        if (!sub)
            return true;
        obj = sub;
    }
    // A secret is never shown in a command line.
    if (IsSecretProperty(*obj->metaObject(), parts.last().toLatin1()))
        return false;
    if (obj == this)
        return IsOwnCmdKeyVisible(parts.last());
    if (auto *props = qobject_cast<const TCustomProperties *>(obj))
        return props->IsCmdKeyVisible(parts.last());
    // Option blocks and their parts may answer for their own keys.
    bool visible = true;
    // Blocks are known here only as QObject, so the method is looked up by its signature. The
    // direct call runs at once in this thread, which has the answer ready for the return; without
    // the method the key stays visible.
    if (obj->metaObject()->indexOfMethod("IsCmdKeyVisible(QString)") >= 0)
        QMetaObject::invokeMethod(const_cast<QObject *>(obj), "IsCmdKeyVisible", Qt::DirectConnection,
                                  Q_RETURN_ARG(bool, visible), Q_ARG(QString, parts.last()));
    return visible;
}

bool TCustomProperties::CanCombine() const
{
    return FList->Count() > 1 && (IsConvertTo(QStringLiteral("PDF")) || IsConvertTo(QStringLiteral("CSV")));
}

void TCustomProperties::CmdSetDestination(const QString &Value, QString &CmdConvertType)
{
    QString dest;
    // A value with a folder part, or one given before there are sources, is taken as it stands. A
    // bare name is put beside the first source.
    if (!ExtractPathAnySlash(Value).isEmpty() || FList->Count() == 0) {
        dest = Value;
        if (dest.contains(u'*')) {
            dest = ExtractPathAnySlash(Value);
            CmdConvertType = GetFileExtLower(Value);
        }
    } else {
        dest = ExtractPathAnySlash(FList->GetFile(0)) + Value;
    }
    // A folder given for one source is completed to a file name, replacing the path built above.
    // With out/, sub/a.doc and DefaultExt "pdf", the result is out/sub/a.pdf when the folder
    // structure is kept, else out/a.pdf.
    if (FList->Count() == 1 && (Value.endsWith(u'\\') || Value.endsWith(u'/') || IsExistingFolder(Value))) {
        const QString entry = FKeepFolderStructure ? FList->GetFile(0) : ExtractNameAnySlash(FList->GetFile(0));
        dest = IncludeTrailingSlash(Value) + ChangeFileExt(entry, u'.' + DefaultExt);
    }
    if (!IsWholePath(dest)) {
        const QString base = IsExistingFolder(DefaultFolder) ? DefaultFolder : QDir::currentPath();
        // With nothing to go by, the name comes from the source: a.doc gives a.pdf in the base
        // folder.
        if (dest.isEmpty() && FList->Count() == 1)
            dest = ChangeFileExt(ExtractNameAnySlash(FList->GetFile(0)), u'.' + DefaultExt);
        dest = ExpandRelativePath(IncludeTrailingSlash(base) + dest);
    }
    SetDestination(dest);
}

QString TCustomProperties::GetDefaultConvertType() const
{
    QString ext = GetFileExtLower(FDestination);
    // The source's extension stands in only when the destination has none.
    if (ext.isEmpty() && FList->Count() > 0)
        ext = GetFileExtLower(FList->GetFile(0));
    return ext;
}

bool TCustomProperties::IsPagedFormat() const
{
    for (const char *t : {"pdf", "tiff", "tif", "jpeg", "jpg"})
        if (IsConvertTo(QLatin1String(t)))
            return true;
    return false;
}

bool TCustomProperties::ShowWizardPage(const QString &Page)
{
    QString block;
    // Pages match by prefix, so several pages can belong to one block. The header and footer pages
    // below need the whole name and depend on the format, not on a block.
    for (const char *p : {"Paper", "PDF", "TIFF", "JPEG"})
        if (StartsWithNoCase(Page, p))
            block = QLatin1String(p);
    if (block.isEmpty()) {
        for (const char *p : {"Header", "Footer", "HeaderImage", "FooterImage"})
            if (Page.compare(QLatin1String(p), Qt::CaseInsensitive) == 0)
                return IsPagedFormat();
        for (const char *p : {"Access", "SQL", "PCL", "Doc", "Picture"})
            if (StartsWithNoCase(Page, p))
                block = QLatin1String(p);
    }
    if (block.isEmpty())
        return true;
    // A block that this class lacks, or that is of another type, leaves the page visible.
    if (auto *format = qobject_cast<TCustomFormatProperties *>(FindProperty(block)))
        return format->ShowWizardPage(Page, this);
    return true;
}

void TCustomProperties::CopyProp(const TCustomProperties &Source)
{
    WriteCombineFiles(Source.CombineFiles());
    // Preview is a bit of the property options and not a saved property, so Assign does not carry
    // it over.
    SetPreview(Source.Preview());
}

QObject *TCustomProperties::FindProperty(const QString &Prop)
{
    const QString key = Prop.toLower();
    auto it = FProperties.constFind(key);
    // A cached pointer is not looked up again, so the object behind a name must stay the same for
    // the life of these options.
    if (it != FProperties.constEnd())
        return *it;
    const QMetaObject &meta = *metaObject();
    for (int i = QObject::staticMetaObject.propertyCount(); i < meta.propertyCount(); ++i) {
        const QMetaProperty prop = meta.property(i);
        if (QString::fromLatin1(prop.name()).compare(Prop, Qt::CaseInsensitive) == 0) {
            QObject *obj = PropertyObject(*this, prop);
            FProperties.insert(key, obj);
            return obj;
        }
    }
    for (int i = QObject::staticMetaObject.propertyCount(); i < meta.propertyCount(); ++i) {
        const QMetaProperty prop = meta.property(i);
        // Reading "Format" calls Format(), which calls FindProperty again; without this skip, a
        // search for a missing block would recurse without end.
        if (qstrcmp(prop.name(), "Format") == 0)
            continue;
        auto *sub = qobject_cast<TCustomProperties *>(PropertyObject(*this, prop));
        if (!sub)
            continue;
        // Own properties win over nested ones, and nested options are searched in depth. A name
        // that is not found is not cached, so it is searched anew next time.
        if (QObject *found = sub->FindProperty(Prop)) {
            FProperties.insert(key, found);
            return found;
        }
    }
    return nullptr;
}

void TCustomProperties::RegisterConvertTypeInterceptor(const QString &ConvertType, TConvertTypeInterceptor Proc, void *Data)
{
    if (!FCTInterceptors)
        FCTInterceptors = std::make_unique<TConvertTypeInterceptorList>();
    // Data is handed back to the routine as it is and is not owned here, so it must stay valid as
    // long as the routine can be called.
    FCTInterceptors->Add(ConvertType, std::move(Proc), Data);
}

void TCustomProperties::AddLog(TLogInfo Info, const QString &FileName, const QString &Msg)
{
    QMutexLocker<QRecursiveMutex> lock(&FLock);
    // A kind outside the five counters is not counted but still goes on to the log and the
    // handler.
    if (Info >= 0 && Info < int(LogInfo.size()))
        ++LogInfo[Info];
    if (FLog && !FLog->Filename().isEmpty()) {
        // With a template, errors keep the normal entry, successes use the template, and other
        // kinds are left out of the text log.
        if (FLogTemplate.isEmpty() || Info == liError)
            FLog->Add(Info, FileName, Msg);
        else if (Info == liSuccess)
            WriteSuccessLine();
    }
    // The lock is still held here. The handler may log again from this thread, but it must not
    // wait for another thread that logs.
    if (OnLog)
        OnLog(this, Info, FileName, Msg);
}

void TCustomProperties::WriteSuccessLine()
{
    const QString destination = FLogMacro.Get(QStringLiteral("destination")).toString();
    // Successive entries with the same destination give one line, as when several sources go into
    // one file. The "destination" macro must be set before AddLog; without it the first success
    // writes no line.
    if (destination == FLogLastSuccessFile)
        return;
    FLogLastSuccessFile = destination;
    TTemplate tmpl(FLogTemplate, {}, QStringLiteral("[]:"));
    for (TMacro &macro : tmpl) {
        const QVariant v = FLogMacro.Get(macro.Name);
        switch (v.metaType().id()) {
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            macro.Value = macro.Get(int(v.toLongLong()));
            break;
        case QMetaType::QDateTime:
            macro.Value = macro.Get(DateTimeFromQDateTime(v.toDateTime()));
            break;
        case QMetaType::QString:
            macro.Value = macro.Get(v.toString());
            break;
        // Unknown macro names and values of other types leave an empty place in the line.
        default:
            macro.Value.clear();
        }
    }
    FLog->AddRaw(tmpl.Value());
    FLog->IncSummary(liSuccess);
}

// ---------------------------------------------------------------------------
// Saving, loading, copying

TPropListRef TCustomProperties::PropList() const
{
    // Built on the first call and then kept, so SetIgnoreProps has to come earlier to have an
    // effect.
    if (!FPropList)
        FPropList = JobPropList(*this, FIgnoreProps);
    return FPropList;
}

void TCustomProperties::SaveProps(IPropertyStore &Store, bool WithSecrets) const
{
    SavePropList(*this, *PropList(), Store, WithSecrets);
}

void TCustomProperties::LoadProps(IPropertyStore &Store)
{
    // The earlier state is restored, also after an exception, so a load inside another one does
    // not end the outer one's loading state.
    const bool wasLoading = FLoading;
    FLoading = true;
    try {
        LoadPropList(*this, *PropList(), Store);
    } catch (...) {
        FLoading = wasLoading;
        throw;
    }
    FLoading = wasLoading;
}

void TCustomProperties::SaveToIni(IPropertyStore &Ini) const
{
    SaveProps(Ini, false);
}

void TCustomProperties::LoadFromIni(IPropertyStore &Ini)
{
    LoadProps(Ini);
}

void TCustomProperties::SaveToIni(IXMLIni &Ini) const
{
    TXMLIniPropertyStore store(Ini);
    // Goes through the virtual overload, so a derived class that overrides it is served by both.
    SaveToIni(store);
}

void TCustomProperties::LoadFromIni(IXMLIni &Ini)
{
    TXMLIniPropertyStore store(Ini);
    LoadFromIni(store);
}

QString UserDataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Halvenport/Quillmont");
}

bool SaveToTempFile(const QObject *Options)
{
    const auto *props = qobject_cast<const TCustomProperties *>(Options);
    if (!props)
        return false;
    const QString folder = UserDataFolder();
    if (!ForceFolders(folder))
        return false;
    const QString fileName = folder + QStringLiteral("/Properties.xml");
    QByteArray bytes;
    {
        QFile old(fileName);
        // The old content is read so that its other keys survive. A missing file just starts an
        // empty document.
        if (old.open(QIODevice::ReadOnly))
            bytes = old.readAll();
    }
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadWrite);
    TXMLIni ini(&buffer);
    if (!ini.OpenKey(QStringLiteral("properties"), true))
        return false;
    // Written separately because the default ignore list keeps the convert type out of the saved
    // properties.
    ini.WriteString(QStringLiteral("ConvertType"), QString::fromLatin1(props->ReadConvertTypeCmd()));
    props->SaveToIni(static_cast<IXMLIni &>(ini));
    // Emptied before the flush, since a new text of 700 bytes over an old one of 900 would leave
    // 200 stale bytes at the end.
    buffer.buffer().clear();
    buffer.seek(0);
    if (!ini.Flush())
        return false;
    // Written beside the old file with owner-only access, then renamed over it.
    QSaveFile out(fileName);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    // Access is narrowed before any content is written.
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    out.write(buffer.data());
    // A failed write also makes the commit fail, and the earlier file then stays.
    return out.commit();
}

void TCustomProperties::Assign(const TCustomProperties &Source)
{
    TMemPropertyStore store;
    store.EnterKey(QStringLiteral("properties"), true);
    // Secrets are included because this store is only in memory. The key stays open, so LoadProps
    // reads where SaveProps wrote.
    Source.SaveProps(store, true);
    LoadProps(store);
    FList->Assign(*Source.FList);
    // Comes after the file list, whose count decides whether the destination's extension is
    // adapted. The type travels as text because the two classes may have different enumerations.
    // If this class lacks the format, EConvertMethod is raised with the properties and files
    // already copied.
    SetConvertTypeStr(QString::fromLatin1(Source.ReadConvertTypeCmd()));
}
