#include "FileEnum.h"
#include "ArchiveItems.h"
#include "FileFilter.h"
#include "FileNameBytes.h"
#include "NaturalOrder.h"
#include "xShell.h"
#include <QDate>
#include <QMimeData>
#include <QUrl>
#include <archive.h>
#include <archive_entry.h>
#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>
#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#endif

namespace {

QString NormalisedFileEnum(QString Path)
{
    Path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return Path;
}

QString WithSlash(const QString &Path)
{
    return Path.endsWith(QLatin1Char('/')) ? Path : Path + QLatin1Char('/');
}

QString WithoutSlashFileEnum(QString Path)
{
    while (Path.size() > 1 && Path.endsWith(QLatin1Char('/')))
        Path.chop(1);
    return Path;
}

bool HasExt(const QString &Path, QLatin1String Ext)
{
    return WithoutSlashFileEnum(Path).endsWith(Ext, Qt::CaseInsensitive);
}

// The entry folder of an archive path as a prefix: "" or ending with "/".
QString FolderPrefix(const QString &Inner)
{
    return Inner.isEmpty() || Inner.endsWith(QLatin1Char('/')) ? Inner : Inner + QLatin1Char('/');
}

// The search record of the entry Name (a name as the folder reader gives
// it) in the folder open as Folder (a descriptor), or of the path Name
// when Folder is -1.
TSearchRec RecordOf(const QString &Name, int Folder = -1)
{
    TSearchRec rec;
    rec.Name = Folder >= 0 ? Name : Name.mid(Name.lastIndexOf(QLatin1Char('/')) + 1);
    // One stat per entry: a folder of 100,000 files is listed while the user
    // waits, and every further system call per file counts. The local time
    // comes from localtime_r, which reads the time zone once, where a
    // conversion through QDateTime checks the zone file for every file.
    // Read-only is the owner's write bit, as a file attribute would be.
    // The name goes to the system by its own bytes (FileNameBytes).
    struct stat st;
    const QByteArray native = EncodeFileName(Name);
    const int found = Folder >= 0 ? ::fstatat(Folder, native.constData(), &st, 0) : ::stat(native.constData(), &st);
    if (rec.Name.startsWith(u'.'))
        rec.Attr |= faHidden;
    if (found != 0) {
        rec.Size = 0; // a link that leads nowhere: no size, no date (a
        return rec;   // negative size would mark an archive's item)
    }
    const bool dir = S_ISDIR(st.st_mode);
    const time_t seconds = st.st_mtim.tv_sec;
    struct tm local;
    if (localtime_r(&seconds, &local)) {
        static const QDate base(1899, 12, 30);
        const double days = double(base.daysTo(QDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday)));
        const qint64 ms = ((local.tm_hour * 60 + local.tm_min) * 60 + qMin(local.tm_sec, 59)) * 1000LL
                          + st.st_mtim.tv_nsec / 1000000;
        rec.Time = days >= 0 ? days + ms / 86400000.0 : days - ms / 86400000.0;
    }
    rec.Size = dir ? 0 : qint64(st.st_size);
    if (dir)
        rec.Attr |= faDirectory;
    if (!(st.st_mode & S_IWUSR))
        rec.Attr |= faReadOnly;
    return rec;
}

// The records of a folder's entries, made by helper threads ahead of the
// thread that lists the folder, which takes them in the folder's order. A
// stat per entry is most of a large folder's listing: the window's thread
// would spend it while the user waits. The caller never waits for a
// helper: an entry whose record is not ready yet (a slow disk) it looks at
// itself, as it would without helpers, so it keeps its own pace and its
// turns to take the window's events.
class TRecordsAhead
{
public:
    // Folders with fewer entries are listed on the calling thread alone.
    static constexpr qsizetype MinEntries = 1024;

    TRecordsAhead(const QStringList &Names, int Folder)
        : FNames(Names), FFolder(Folder), FRecs(size_t(Names.size())),
          FReady(std::make_unique<std::atomic<bool>[]>(size_t(Names.size())))
    {
        const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
        const qsizetype helpers = std::min<qsizetype>(std::min(4u, cores - 1), ChunkCount());
        for (qsizetype i = 0; i < helpers; ++i) {
            try {
                FHelpers.emplace_back([this] { Work(); });
            } catch (const std::system_error &) {
                break; // no more threads: the caller looks at the rest itself
            }
        }
    }
    ~TRecordsAhead()
    {
        FStop.store(true);
        for (std::thread &helper : FHelpers)
            helper.join();
    }
    TRecordsAhead(const TRecordsAhead &) = delete;
    TRecordsAhead &operator=(const TRecordsAhead &) = delete;

    // The record of entry Index.
    TSearchRec At(qsizetype Index)
    {
        FCaller.store(Index, std::memory_order_relaxed);
        if (FReady[size_t(Index)].load(std::memory_order_acquire))
            return FRecs[size_t(Index)]; // a helper wrote it and never touches it again
        return RecordOf(FNames[Index], FFolder);
    }

private:
    static constexpr qsizetype Chunk = 256;

    qsizetype ChunkCount() const { return (FNames.size() + Chunk - 1) / Chunk; }

    // Chunks are taken in the folder's order, just ahead of the caller.
    void Work()
    {
        for (qsizetype chunk = FNext++; chunk < ChunkCount() && !FStop.load(); chunk = FNext++) {
            const qsizetype end = std::min(FNames.size(), (chunk + 1) * Chunk);
            if (end <= FCaller.load(std::memory_order_relaxed))
                continue; // the caller has passed it (helpers short of processors)
            for (qsizetype i = chunk * Chunk; i < end && !FStop.load(); ++i) {
                FRecs[size_t(i)] = RecordOf(FNames[i], FFolder);
                FReady[size_t(i)].store(true, std::memory_order_release);
            }
        }
    }

    const QStringList &FNames;
    const int FFolder;
    std::vector<TSearchRec> FRecs; // each written once, before its ready mark
    std::unique_ptr<std::atomic<bool>[]> FReady;
    std::atomic<qsizetype> FNext{0};   // the next chunk a helper takes
    std::atomic<qsizetype> FCaller{0}; // the entry the caller is at
    std::atomic<bool> FStop{false};
    std::vector<std::thread> FHelpers;
};

// Entries read between two reports of progress on a folder being read.
constexpr qsizetype ReadStep = 4096;

// The key of a folder in the set of listed folders: its canonical path (links
// resolved), so that two ways into one folder count as one. InArchive,
// Archive and Inner are what SplitArchivePath answered for Folder.
QString FolderKey(const QString &Folder, bool InArchive, const QString &Archive, const QString &Inner)
{
    if (InArchive)
        return CanonicalFilePath(Archive) + QLatin1Char('/') + Inner;
    const QString canonical = CanonicalFilePath(WithoutSlashFileEnum(Folder));
    return canonical.isEmpty() ? WithSlash(Folder) : WithSlash(canonical);
}

} // namespace

TFileEnum::TFileEnum(std::shared_ptr<IFileEnumClient> Client) : FClient(std::move(Client))
{
    if (auto *client2 = dynamic_cast<IFileEnumClient2 *>(FClient.get()))
        client2->SetFileEnum(this);
}

TFileEnum::~TFileEnum()
{
    if (auto *client2 = dynamic_cast<IFileEnumClient2 *>(FClient.get()))
        if (client2->GetFileEnum() == this)
            client2->SetFileEnum(nullptr);
}

bool TFileEnum::AcceptFile(const QString &Path) const
{
    bool accepted = !FFilter || FFilter->IsValidFile(Path);
    if (FOnFilterItem)
        FOnFilterItem(Path, accepted);
    return accepted;
}

void TFileEnum::NotifyFolderDone()
{
    if (auto *notify = dynamic_cast<IFileEnumFolderNotify *>(FClient.get()))
        notify->FolderEnumerated(this);
}

void TFileEnum::EnumFiles(const QString &AFolder)
{
    if (AFolder.startsWith(QLatin1String("::{")))
        return; // shell namespace folders have no counterpart here
    const QString Folder = WithSlash(NormalisedFileEnum(AFolder));
    FAbort.store(false);
    QString archive, inner;
    const bool inArchive = SplitArchivePath(Folder, archive, inner);
    inner = FolderPrefix(inner);
    const QString key = FolderKey(Folder, inArchive, archive, inner);
    if (FFolderHash.contains(key))
        return;
    FFolderHash.insert(key);
    if (FOnProgress) {
        bool cancel = false;
        FOnProgress(Folder, cancel);
        if (cancel) {
            FCanceled = true;
            return;
        }
    }

    if (inArchive) {
        ListArchive(archive, inner, Folder, false);
        return;
    }

    // Read by the names' bytes: a name that is no UTF-8 is listed under a
    // name of its own, never under that of a look-alike. A folder of many
    // thousand entries is read in steps, each reported as progress on the
    // folder: the caller's window answers meanwhile (a hundred thousand names
    // take a tenth of a second), and a cancel or an abort stops the read.
    TFolderReader reader(Folder);
    QStringList names;
    for (QString next; reader.Next(next);) {
        names << next;
        if (names.size() % ReadStep != 0 || !FOnProgress)
            continue;
        bool cancel = false;
        FOnProgress(Folder, cancel);
        if (cancel) {
            FCanceled = true;
            return;
        }
        if (FAbort.load()) {
            names.clear(); // ends as an abort while listing does
            break;
        }
    }
    ++FCurrentRecurseLevel;
    if (FFlags.testFlag(feNameOrder))
        std::sort(names.begin(), names.end(), [](const QString &A, const QString &B) {
            const int order = CompareNatural(A, B);
            return order != 0 ? order < 0 : A < B; // "File1" and "file1" in a fixed order too
        });
    std::unique_ptr<TRecordsAhead> ahead;
    if (names.size() >= TRecordsAhead::MinEntries)
        ahead = std::make_unique<TRecordsAhead>(names, reader.Fd());
    for (qsizetype index = 0; index < names.size(); ++index) {
        const QString &name = names[index];
        const TSearchRec rec = ahead ? ahead->At(index) : RecordOf(name, reader.Fd());
        QString full = Folder + name;
        QString target = full;
        bool isFolder = rec.Attr & faDirectory;
        if (FFlags.testFlag(feResolveShortcuts) && HasExt(full, QLatin1String(".lnk")) && !isFolder) {
            target = NormalisedFileEnum(GetShellLinkTarget(full));
            if (!target.isEmpty() && IsFolderPath(target)) {
                full = WithoutSlashFileEnum(target);
                isFolder = true;
            }
        }
        FSearchRec = &rec;
        FCurrentFolder = Folder;
        try {
            if (isFolder || (FFlags.testFlag(feZipAsFolders) && HasExt(full, QLatin1String(".zip")) && IsFilePath(full)))
                FClient->AddFolder(this, WithSlash(full), QString());
            else if (AcceptFile(target))
                FClient->AddFile(this, full, QString());
        } catch (...) {
            FSearchRec = nullptr;
            --FCurrentRecurseLevel;
            throw;
        }
        FSearchRec = nullptr;
        if (FAbort.load())
            break;
    }
    FSearchRec = nullptr;
    --FCurrentRecurseLevel;
    NotifyFolderDone();
}

void TFileEnum::ListArchive(const QString &Archive, const QString &Inner, const QString &Folder, bool AsShellFolder)
{
    // The direct children of Inner, in archive order; folders that exist only
    // as the prefix of deeper entries count too. A file and a folder of one
    // name (an entry "a.eml" beside entries under "a.eml/", or two names
    // that read alike) are two children: their paths differ by the
    // folder's trailing "/".
    struct TChild
    {
        QString Name;
        bool IsFolder;
    };
    std::vector<TChild> children;
    std::set<std::pair<QString, bool>> seen;
    {
        // A bounded walk: an archive of millions of entries lists its first
        // ones only. Each entry has a name of its own (the walk tells
        // entries apart whose names read alike).
        TArchiveWalk walk(Archive);
        while (!FAbort.load() && walk.Next()) {
            if (walk.Name().isEmpty())
                continue;
            const QString joined = walk.Steps().join(QLatin1Char('/')) + QLatin1Char('/');
            if (!joined.startsWith(Inner) || joined.size() <= Inner.size())
                continue;
            const QStringList below = joined.mid(Inner.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
            const bool folder = below.size() > 1 || walk.IsFolder();
            if (seen.emplace(below.first(), folder).second)
                children.push_back(TChild{below.first(), folder});
        }
    }

    ++FCurrentRecurseLevel;
    const QString base = WithSlash(Archive) + Inner;
    for (const TChild &child : children) {
        if (FAbort.load())
            break;
        const QString path = base + child.Name;
        TSearchRec rec;
        rec.Name = child.Name;
        rec.Attr = child.IsFolder ? faDirectory : 0;
        rec.Size = -1;
        FCurrentFolder = AsShellFolder ? QString() : Folder;
        try {
            if (child.IsFolder) {
                FSearchRec = &rec;
                FClient->AddFolder(this, path + QLatin1Char('/'), path);
            } else if (AcceptFile(path)) {
                FSearchRec = &rec;
                FClient->AddFile(this, path, path);
            }
        } catch (...) {
            FSearchRec = nullptr;
            --FCurrentRecurseLevel;
            throw;
        }
        FSearchRec = nullptr;
    }
    NotifyFolderDone();
    --FCurrentRecurseLevel;
}

void TFileEnum::EnumPath(const QString &APath)
{
    FCurrentRecurseLevel = 0;
    QString path = NormalisedFileEnum(APath);
    if (HasExt(path, QLatin1String(".lnk")))
        path = WithoutSlashFileEnum(NormalisedFileEnum(GetShellLinkTarget(path)));
    if (path.isEmpty())
        return;
    const TFileStatus info = FileStatusOf(path);
    if (info.IsDir) {
        EnumFiles(WithSlash(path));
        return;
    }
    if (FFlags.testFlag(feProcessZip) && HasExt(path, QLatin1String(".zip")))
        return;
    if (!AcceptFile(path) || !info.Exists)
        return;
    const TSearchRec rec = RecordOf(path);
    FSearchRec = &rec;
    FCurrentFolder = path;
    try {
        FClient->AddFile(this, path, QString());
    } catch (...) {
        FSearchRec = nullptr;
        throw;
    }
    FSearchRec = nullptr;
}

void TFileEnum::EnumItem(const QString &Item)
{
    const QString path = NormalisedFileEnum(Item);
    if (path.isEmpty())
        return;
    if (FFlags.testFlag(feProcessZip) && HasExt(path, QLatin1String(".zip")) && IsFilePath(path)) {
        ListArchive(WithoutSlashFileEnum(path), QString(), QString(), true);
        return;
    }
    // A folder inside an archive is listed as a shell folder too.
    QString archive, inner;
    if (!PathExists(path) && SplitArchivePath(path, archive, inner)) {
        ListArchive(archive, FolderPrefix(inner), QString(), true);
        return;
    }
    EnumPath(path);
}

void TFileEnum::EnumDropped(const QStringList &Items)
{
    FAbort.store(false);
    for (int i = 1; i < Items.size(); ++i) {
        EnumItem(Items[i]);
        if (FAbort.load())
            break;
    }
}

void TFileEnum::EnumFiles(const QMimeData *DataObject)
{
    if (!DataObject || !DataObject->hasUrls())
        return;
    const QStringList files = LocalFilesOfMimeData(DataObject);
    if (!files.isEmpty())
        EnumFiles(files);
}

void TFileEnum::EnumFiles(const QStringList &Files)
{
    FAbort.store(false);
    for (const QString &file : Files) {
        EnumPath(file);
        if (FAbort.load())
            break;
    }
}

std::shared_ptr<IFileEnum> CreateFileEnum(std::shared_ptr<IFileEnumClient> Client, TFileFilter *Filter)
{
    auto result = std::make_shared<TFileEnum>(std::move(Client));
    result->SetFilter(Filter);
    return result;
}

bool EnumFilesToProc(const QString &Folder, const TEnumProc &Proc, TFileFilter *Filter)
{
    auto e = CreateFileEnum(std::make_shared<TEnumListClient>(Proc), Filter);
    e->EnumFiles(Folder);
    return !e->Canceled();
}

bool EnumFilesByExt(const QString &Folder, const TEnumProc &Proc, const QString &Ext)
{
    std::unique_ptr<TFileFilter> filter;
    if (!Ext.isEmpty())
        filter = std::make_unique<TFileFilter>(Ext);
    return EnumFilesToProc(Folder, Proc, filter.get());
}

void EnumDropTargetToProc(const QStringList &Items, const TEnumProc &Proc, TFileFilter *Filter)
{
    auto e = CreateFileEnum(std::make_shared<TEnumListClient>(Proc), Filter);
    e->EnumDropped(Items);
}

void EnumDropTargetByExt(const QStringList &Items, const TEnumProc &Proc, const QString &Ext)
{
    std::unique_ptr<TFileFilter> filter;
    if (!Ext.isEmpty())
        filter = std::make_unique<TFileFilter>(Ext);
    EnumDropTargetToProc(Items, Proc, filter.get());
}
