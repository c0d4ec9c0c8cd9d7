/*
 * Converts documents to RTF through converter libraries chosen from a list, the built-in one
 * running LibreOffice on the file. A call goes from TMSConverters, which builds its lists on first
 * use and picks a converter, to TMSConverter, which loads its library, runs it and writes the
 * bytes to the caller's stream. The whole process shares the loader, guarded by a mutex, and the
 * flag that admits one conversion at a time. Between BeginConvertion and EndConversion a list's
 * libraries stay loaded, so several files can use the same one.
 */
#include "MSConverters.h"
#include "FileNameBytes.h"

#include "tasks/xWordUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <atomic>
#include <mutex>

namespace {

// Our own converter: HTML into RTF through LibreOffice run headless.
class TOfficeConverterLibrary : public IMSConverterLibrary
{
public:
    bool HasInit() const override { return true; }
    bool Init() override { return !FindOfficeProgram().isEmpty(); }
    bool HasForeignToRtf() const override { return true; }
    // No format test here: the empty answer makes TMSConverter::IsFormatCorrect accept the file.
    std::optional<bool> IsFormatCorrect(const QString &) override { return std::nullopt; }
    int ForeignToRtf(const QString &FileName,
                     const std::function<void(const QByteArray &Bytes, int Percent)> &Output) override
    {
        // FetchError reports whatever is left here, so text from an earlier run must not survive
        // into this one.
        FError.clear();
        if (!IsFilePath(FileName)) {
            FError = QStringLiteral("Cannot open \"%1\"").arg(FileName);
            return -1;
        }
        // The folder and the RTF in it are deleted when this object goes out of scope, so the
        // result has to be read before returning.
        QTemporaryDir work;
        if (!work.isValid()) {
            FError = QStringLiteral("Cannot create a temporary folder");
            return -12;
        }
        const QString rtf = work.path() + QStringLiteral("/converted.rtf");
        QString error;
        if (!OfficeConvertTo(FileName, rtf, QStringLiteral("rtf:Rich Text Format"), QStringLiteral("rtf"), &error)) {
            FError = error;
            // The code depends on the wording of the error: a text containing "in time" gives -13,
            // every other one -5.
            return error.contains(QLatin1String("in time")) ? -13 : -5;
        }
        QFile file(rtf);
        if (!file.open(QIODevice::ReadOnly)) {
            FError = QStringLiteral("Cannot read the converted document");
            return -2;
        }
        // The whole document goes out in a single piece, so progress is reported once, as 100.
        Output(file.readAll(), 100);
        return 0;
    }
    std::optional<QString> FetchError(int) override
    {
        if (FError.isEmpty())
            return std::nullopt;
        return FError;
    }
    void Uninit() override {}

private:
    QString FError;
};

std::mutex LoaderLock;
// Holds the process-wide loader, empty until SetLibraryLoader fills it; callers must hold
// LoaderLock while they touch it.
TMSLibraryLoader &Loader()
{
    static TMSLibraryLoader loader;
    return loader;
}

std::unique_ptr<IMSConverterLibrary> DefaultLoad(const QString &Path)
{
    const QString office = FindOfficeProgram();
    // Compares the files the two paths refer to, not their spelling.
    if (!office.isEmpty() && QFileInfo(Path) == QFileInfo(office))
        return std::make_unique<TOfficeConverterLibrary>();
    return nullptr; // a library of another platform
}

// Only one conversion runs in the process at a time.
std::atomic_bool ConversionRunning{false};

// Expands %NAME% environment references.
QString ExpandEnvironment(const QString &Path)
{
    static const QRegularExpression ref(QStringLiteral("%([^%]+)%"));
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QString out = Path;
    auto it = ref.globalMatch(Path);
    // Matches are taken from the original Path while the replacing happens in the copy. A name the
    // environment lacks stays as written, percent signs included.
    while (it.hasNext()) {
        const auto m = it.next();
        if (env.contains(m.captured(1)))
            out.replace(m.captured(0), env.value(m.captured(1)));
    }
    return out.left(259);
}

} // namespace

EMSConverterException::EMSConverterException(int Code, const QString &Text)
    : Exception(Text.isEmpty() ? QStringLiteral("Converter error %1").arg(Code) : Text), FCode(Code)
{
}

TMSConverter::TMSConverter(TMSConverterList *Owner) : FOwner(Owner) {}

TMSConverter::~TMSConverter()
{
    // Shuts the library down unconditionally, unlike FreeLibrary, which leaves it loaded while the
    // owner's conversion flag is set.
    if (FLib) {
        FLib->Uninit();
        FLib.reset();
    }
}

// Affects later loads only: a converter that already holds a library keeps it until that is freed.
void TMSConverter::SetLibraryLoader(TMSLibraryLoader Loader_)
{
    std::lock_guard lock(LoaderLock);
    Loader() = std::move(Loader_);
}

QString TMSConverter::ConverterFileName(const QString &FileName)
{
    QString name = FileName;
    // The prefix is four characters long, so "\\?\C:\a.htm" becomes "C:\a.htm".
    if (name.startsWith(QLatin1String("\\\\?\\")))
        name.remove(0, 4);
    return QDir::toNativeSeparators(QDir::fromNativeSeparators(name));
}

void TMSConverter::LoadConverter()
{
    if (FLib)
        return;
    TMSLibraryLoader loader;
    {
        // The loader is copied under the lock and called outside it, so a slow load blocks nobody
        // and a loader may itself call SetLibraryLoader without deadlock.
        std::lock_guard lock(LoaderLock);
        loader = Loader();
    }
    const QString path = ExpandEnvironment(FPath);
    std::unique_ptr<IMSConverterLibrary> lib = loader ? loader(path) : DefaultLoad(path);
    if (!lib)
        throw EMSConverterException(1);
    if (!lib->HasInit())
        throw EMSConverterException(2);
    if (!lib->Init())
        throw EMSConverterException(3);
    // Stored only once Init has succeeded. A failed load leaves FLib null, so Uninit is not called
    // on a library that never started, and the next call tries again.
    FLib = std::move(lib);
}

void TMSConverter::FreeLibrary()
{
    // During a BeginConvertion batch this does nothing; EndConversion does the freeing.
    if (!FLib || (FOwner && FOwner->Conversion()))
        return;
    FLib->Uninit();
    FLib.reset();
}

bool TMSConverter::IsFormatCorrect(const QString &FileName)
{
    if (!PathExists(FileName))
        return false;
    LoadConverter();
    const std::optional<bool> answer = FLib->IsFormatCorrect(ConverterFileName(FileName));
    const bool correct = answer.value_or(true);
    // A refused file releases the library at once, while an accepted one leaves it loaded for the
    // conversion likely to follow.
    if (!correct)
        FreeLibrary();
    return correct;
}

void TMSConverter::ConvertToRTF(const QString &FileName, QIODevice &Stream, const TConvertingEvent &ProgressProc)
{
    // The exchange tests and claims the flag in one step. A caller refused here leaves before the
    // guard below exists, so it cannot clear the flag of the running conversion. A progress
    // callback that starts another conversion gets error 5 too.
    if (ConversionRunning.exchange(true))
        throw EMSConverterException(5);
    struct TRunning
    {
        TMSConverter *Self;
        ~TRunning()
        {
            // Runs on every exit, exceptions included. The library is released before the flag is
            // cleared, so no other conversion can start while Uninit is still working.
            Self->FreeLibrary();
            ConversionRunning = false;
        }
    } running{this};
    LoadConverter();
    if (!FLib->HasForeignToRtf())
        throw EMSConverterException(2);
    const int result = FLib->ForeignToRtf(ConverterFileName(FileName), [&](const QByteArray &Bytes, int Percent) {
        if (ProgressProc)
            ProgressProc(this, Percent);
        Stream.write(Bytes);
    });
    // The error text is fetched while the exception is being built, before the guard unloads the
    // library that supplies it. Without a text the message falls back to the code.
    if (result != 0)
        throw EMSConverterException(result, FLib->FetchError(result).value_or(QString()));
}

TMSConverterList::TMSConverterList(const QString &RegPath, QSettings *Registry)
{
    if (!Registry)
        return;
    try {
        // QSettings separates nested groups with "/", so the backslashes of the registry path are
        // turned round first.
        Registry->beginGroup(QString(RegPath).replace(QLatin1Char('\\'), QLatin1Char('/')));
        for (const QString &key : Registry->childGroups()) {
            Registry->beginGroup(key);
            const QString name = Registry->value(QStringLiteral("Name")).toString().left(260);
            const QString path = Registry->value(QStringLiteral("Path")).toString().left(260);
            const QString extensions = Registry->value(QStringLiteral("Extensions")).toString().left(260);
            // Closes the entry's group before the next key, which must be opened relative to
            // RegPath.
            Registry->endGroup();
            if (!name.isEmpty() && !path.isEmpty() && !extensions.isEmpty())
                Add(name, path, extensions, key);
        }
        Registry->endGroup();
    } catch (...) {
        // The list of installed converters stays as far as it got: a
        // converter missing from it is one a job does not offer.
    }
}

TMSConverterList::~TMSConverterList() = default;

TMSConverter *TMSConverterList::Add(const QString &Name, const QString &Path, const QString &Extensions,
                                    const QString &ConvClass)
{
    auto converter = std::make_unique<TMSConverter>(this);
    converter->FName = Name;
    converter->FPath = Path;
    converter->FExtensions = Extensions;
    QStringList filter;
    // Builds the file filter: "htm html" becomes "*.htm;*.html".
    for (const QString &ext : Extensions.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        filter << QStringLiteral("*.") + ext;
    converter->FFilter = filter.join(QLatin1Char(';'));
    converter->FConvClass = ConvClass;
    FList.push_back(std::move(converter));
    // The pointer stays valid as the list grows, since the vector moves only the owning pointers
    // and not the converters.
    return FList.back().get();
}

TMSConverter *TMSConverterList::Find(const QString &FileName, const QString &)
{
    const QString ext = QFileInfo(FileName).suffix().toLower();
    // An empty text is contained in every string, so without this check a file with no extension
    // would match every converter.
    if (ext.isEmpty())
        return nullptr;
    for (const auto &converter : FList) {
        if (!converter->FExtensions.toLower().contains(ext))
            continue;
        // Class "HTML" is taken without loading its library, so a load failure shows up only when
        // converting.
        if (converter->FConvClass.compare(QLatin1String("HTML"), Qt::CaseInsensitive) == 0)
            return converter.get();
        try {
            if (converter->IsFormatCorrect(FileName))
                return converter.get();
        } catch (const EMSConverterException &) {
            // A converter that cannot be loaded takes no file.
        }
    }
    return nullptr;
}

TMSConverter *TMSConverterList::FindConvClass(const QString &ConvClass) const
{
    // Two passes, so a class match anywhere in the list beats an extension match nearer the front.
    // The second pass compares the whole extension text: "htm html" matches, "htm" alone does not.
    for (const auto &converter : FList)
        if (converter->FConvClass.compare(ConvClass, Qt::CaseInsensitive) == 0)
            return converter.get();
    for (const auto &converter : FList)
        if (converter->FExtensions.compare(ConvClass, Qt::CaseInsensitive) == 0)
            return converter.get();
    return nullptr;
}

void TMSConverterList::BeginConvertion()
{
    FConversion = true;
}

void TMSConverterList::EndConversion()
{
    // Must be cleared first, or FreeLibrary would return without freeing anything.
    FConversion = false;
    for (const auto &converter : FList)
        converter->FreeLibrary();
}

const QString TMSConverters::ImportKey = QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools\\Text Converters\\Import");
const QString TMSConverters::ExportKey = QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools\\Text Converters\\Export");

TMSConverters::TMSConverters(bool UseRegistry, QSettings *Registry) : FUseRegistry(UseRegistry), FRegistry(Registry) {}

TMSConverters::~TMSConverters() = default;

TMSConverterList &TMSConverters::ImportConverters()
{
    if (!FImportConverters) {
        // Built once and kept, so whether LibreOffice is present is decided at the first call. A
        // null registry gives an empty list.
        FImportConverters = std::make_unique<TMSConverterList>(ImportKey, FUseRegistry ? FRegistry : nullptr);
        const QString office = FindOfficeProgram();
        if (!office.isEmpty()) {
            // Ours goes first: the listed libraries cannot be loaded here.
            auto list = std::make_unique<TMSConverterList>(ImportKey, nullptr);
            list->Add(QStringLiteral("HTML Document (LibreOffice)"), office, QStringLiteral("htm html"),
                      QStringLiteral("HTML"));
            for (int i = 0; i < FImportConverters->Count(); ++i) {
                const TMSConverter *c = FImportConverters->Item(i);
                // Add creates new converters owned by the new list; the old ones still point to
                // the old list and go away with it below.
                list->Add(c->FName, c->FPath, c->FExtensions, c->FConvClass);
            }
            FImportConverters = std::move(list);
        }
    }
    return *FImportConverters;
}

TMSConverterList &TMSConverters::ExportConverters()
{
    if (!FExportConverters)
        FExportConverters = std::make_unique<TMSConverterList>(ExportKey, FUseRegistry ? FRegistry : nullptr);
    return *FExportConverters;
}

void TMSConverters::ConvertToRTF(const QString &FileName, QIODevice &Stream, const TConvertingEvent &ProgressProc,
                                 const QString &ConvClass)
{
    TMSConverterList &list = ImportConverters();
    // A given class picks the converter without looking at the file's extension.
    TMSConverter *converter = ConvClass.isEmpty() ? list.Find(FileName, RealExt) : list.FindConvClass(ConvClass);
    if (!converter)
        throw EMSConverterException(4);
    converter->ConvertToRTF(FileName, Stream, ProgressProc);
}

TMSConverters &ThreadMSConverters()
{
    // Each thread has its own lists and loaded libraries, so these need no lock; the
    // one-conversion limit still holds across threads.
    thread_local std::unique_ptr<TMSConverters> converters;
    if (!converters)
        converters = std::make_unique<TMSConverters>(true);
    return *converters;
}
