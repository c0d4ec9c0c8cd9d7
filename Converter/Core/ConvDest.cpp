#include "ConvDest.h"
#include "ArchiveItems.h"
#include "ConvMan.h"
#include "FileNameBytes.h"
#include "FileList.h"
#include "FileOperation.h"
#include "OutputFile.h"
#include "OutputPackage.h"
#include "Formats/PDF/PDFFileOps.h"
#include "cmProp.h"
#include "xFileUtil.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <archive.h>
#include <archive_entry.h>

#include <cstdio>
#include <map>
#include <optional>
#include <memory>

namespace {

bool IsDelimiter(QChar c)
{
    return c == QLatin1Char('/') || c == QLatin1Char('\\');
}

// A name that does not hang below a list's base folder: a UNC or drive path,
// or a Linux absolute path.
bool IsAbsoluteName(const QString &Name)
{
    return Name.startsWith(QLatin1String("\\\\")) || (Name.size() > 1 && Name.at(1) == QLatin1Char(':'))
           || Name.startsWith(QLatin1Char('/'));
}

// Whether a destination text stands for a folder.
bool NamesFolder(const QString &Name)
{
    if (Name.isEmpty())
        return false;
    const QChar last = Name.back();
    return IsDelimiter(last) || last == QLatin1Char(':') || IsFolderPath(Name);
}

// The segments of a path that may be joined below a folder: no drive, no
// empty, "." or ".." segment, each passed through the file-name sanitiser;
// joined by "/". Empty when nothing is left.
QString SafeRelative(const QString &Path)
{
    QStringList out;
    const QStringList parts = Path.split(QRegularExpression(QStringLiteral("[/\\\\]")), Qt::SkipEmptyParts);
    for (int i = 0; i < parts.size(); ++i) {
        if ((i == 0 && parts[i].size() == 2 && parts[i].at(1) == QLatin1Char(':')) || parts[i] == QLatin1String(".")
            || parts[i] == QLatin1String(".."))
            continue;
        const QString seg = MakeValidFileName(parts[i]);
        if (!seg.isEmpty())
            out << seg;
    }
    return out.join(QLatin1Char('/'));
}

QString ReplaceExt(const QString &Name, const QString &Ext)
{
    return RemoveFileExt(Name, true) + QLatin1Char('.') + Ext;
}

// The free name of Name with the extension Ext, in place of a name that a
// folder has: "out.pdf" is a folder, "out (1).pdf" the output. A "?" in a
// folder or file name is part of that name.
QString TemplateName(const QString &Name, const QString &Ext)
{
    return FreeOutputName(RemoveFileExt(Name, true) + QLatin1Char('.') + Ext);
}

// The name of entry Index below the destination folder, by the folder-keeping
// options.
QString KeptName(TCustomProperties &Props, int Index)
{
    TFileList &list = *Props.List();
    const QString path = list.GetPath(Index);
    const QString fileName = ExtractNameAnySlash(path);
    if (!Props.KeepFolderStructure())
        return fileName;
    if (const void *virtualPath = list.GetInfo(Index, QString::fromUtf16(kVirtualPathInfoName)))
        return IncludeTrailingSlash(InfoText(virtualPath)) + fileName;
    if (IsAbsoluteName(list.GetFile(Index)))
        return fileName;
    const int level = Props.KeepFolderLevel();
    if (level <= 0) {
        const QString base = IncludeTrailingSlash(list.BasePath());
        return !base.isEmpty() && path.startsWith(base) ? path.mid(base.size()) : fileName;
    }
    // The folder part up to and including the level-th delimiter, without
    // its drive.
    const QString folder = ExtractPathAnySlash(path);
    qsizetype end = folder.size();
    int seen = 0;
    for (qsizetype i = 0; i < folder.size(); ++i)
        if (IsDelimiter(folder.at(i)) && ++seen == level) {
            end = i + 1;
            break;
        }
    QString kept = folder.left(end);
    const qsizetype colon = kept.indexOf(QLatin1Char(':'));
    if (colon >= 0)
        kept.remove(0, colon + 2);
    return kept + fileName;
}

} // namespace

QString GetDestination(TCustomProperties &Props, int Index)
{
    TFileList &list = *Props.List();
    const QString ext = Props.CurrentExt();
    const QString dest = Props.Destination();
    const bool inList = Index >= 0 && Index < list.Count();
    QString result;
    if (Props.CombineFiles()) {
        if (Props.PropertyOptions().testFlag(potControlCombine))
            result = dest;
        else
            result = MakeUniqueFileName(GetRunTempDir() + QStringLiteral("combine") + QString::number(Index)
                                        + QLatin1Char('.') + ext);
    } else if (list.Count() > 1) {
        if (!inList)
            return dest;
        const QString path = list.GetPath(Index);
        QString folder = dest;
        // A destination such as /out/*.pdf names the folder and the pattern
        // of every output.
        QString mask;
        if (ExtractNameAnySlash(folder).contains(QLatin1Char('*'))) {
            mask = ExtractNameAnySlash(folder);
            folder = ExtractPathAnySlash(folder);
        }
        // Without a destination every output goes beside its source, so the
        // folders kept below the base are already in the source's folder.
        const bool besideSource = folder.isEmpty();
        if (besideSource)
            folder = ExtractPathAnySlash(path);
        folder = IncludeTrailingSlash(folder);
        if (TCustomTask::IsURL(path)) {
            QString name = ExtractNameAnySlash(path);
            name.replace(QLatin1Char('?'), QLatin1Char('_'));
            const QString listName = list.GetFile(Index);
            if (listName.contains(QLatin1Char('>')))
                name = listName.section(QLatin1Char('>'), 1, 1).trimmed();
            name = MakeValidFileName(name);
            if (name.isEmpty())
                name = QStringLiteral("index");
            result = folder + name + QLatin1Char('.') + ext;
        } else {
            QString name = besideSource ? MakeValidFileName(ExtractNameAnySlash(path))
                                        : SafeRelative(KeptName(Props, Index));
            if (name.isEmpty())
                name = MakeValidFileName(ExtractNameAnySlash(path));
            result = folder + ReplaceExt(name, ext);
        }
        if (!mask.isEmpty())
            result = ExtractPathAnySlash(result) + mask;
    } else if (list.Count() == 1) {
        result = dest;
        if (result.isEmpty()) {
            result = ReplaceExt(list.GetPath(0), ext);
            if (NamesFolder(result))
                result = TemplateName(result, ext);
        } else if (NamesFolder(result)) {
            const QString listName = list.GetFile(0);
            QString name = IsAbsoluteName(listName) ? MakeValidFileName(ExtractNameAnySlash(listName))
                                                    : SafeRelative(listName);
            if (name.isEmpty())
                name = QStringLiteral("output");
            result = IncludeTrailingSlash(result) + ReplaceExt(name, ext);
            if (NamesFolder(result))
                result = TemplateName(result, ext);
        }
    } else {
        return dest;
    }
    if (result.contains(QLatin1Char('*')) && inList) {
        const QString base = RemoveFileExt(ExtractNameAnySlash(list.GetPath(Index)), false);
        result.replace(QLatin1String("*."), MakeValidFileName(base) + QLatin1Char('.'));
    }
    return result;
}

QString AutoRenameName(const QString &Name)
{
    // Never the name itself: it is the source's.
    return FreeFileName(Name, [&](const QString &Candidate) {
        return Candidate == Name || TOutputRun::InUse(Candidate);
    });
}

void ApplyDateStamps(TCustomProperties &Props, const QString &Source, const QString &Dest)
{
    const TPropertyOptions opts = Props.PropertyOptions();
    if (!opts.testFlag(potFiles) || !opts.testFlag(potFileDestination) || !Props.CopyDateStamps())
        return;
    // Both by their names' bytes: the times of a look-alike are not the
    // source's, nor is a look-alike of the output the file to stamp.
    const TFileStatus source = FileStatusOf(Source);
    if (!source.Exists || !IsFilePath(Dest))
        return;
    SetFileTimesOf(Dest, source);
}

// ---------------------------------------------------------------------------

QString MoveFileToFolder(const QString &FileName, const QString &Folder)
{
    // By the names' bytes: the file moved is the one named, never a
    // look-alike.
    if (!PathExists(FileName))
        return QString();
    const QString dir = IncludeTrailingSlash(Folder);
    const QString absolute = AbsoluteFilePath(FileName);
    if (CanonicalFilePath(dir) == CanonicalFilePath(ExtractPathAnySlash(absolute)))
        return FileName; // already there
    // Through the file routine (a taken name gets a free one): never over an existing file, and across
    // file systems by copy, verify, then remove.
    TFileOperation move(TFileOpKind::Move, dir, nullptr);
    const TFileOpItemResult result = move.ProcessFile(FileName);
    return result.Status == TFileOpStatus::Done ? result.Target : QString();
}

bool DeleteFileToTrash(const QString &FileName)
{
    if (!IsFilePath(FileName))
        return false;
    // Through the file routine: where no trash folder can be made, Qt's own
    // move-to-trash takes the working folder for one. The user asked for the
    // originals to go, so without a trash they are removed.
    TFileOperation trash(TFileOpKind::Delete, QString(), nullptr);
    return trash.ProcessFile(FileName).Status == TFileOpStatus::Done || RemoveFilePath(FileName) == 0;
}

TConvertedFiles::TConvertedFiles(TCustomProperties *Options) : FProperties(Options)
{
    const TProcessedFiles *pf = Options->ProcessedFiles();
    FSuccessFolder = pf->SuccessFolder();
    FErrorFolder = pf->ErrorFolder();
    FDeleteOriginals = pf->DeleteOriginals();
    // A combined output exists only once the whole run is done, so its
    // sources are never moved or deleted before that.
    if (Options->DelayDeleteFiles() || Options->CombineFiles()) {
        if (!FSuccessFolder.isEmpty())
            FDelayMove = true;
        else if (FDeleteOriginals)
            FDelayDelete = true;
    }
    for (QString *folder : {&FSuccessFolder, &FErrorFolder}) {
        if (folder->isEmpty() || ForceFolders(*folder))
            continue;
        FProperties->AddLog(liError, *folder, ConvTranslate("cannot create folder"));
        folder->clear();
    }
}

void TConvertedFiles::DoError(const QString &FileName)
{
    if (!FErrorFolder.isEmpty())
        MoveFileToFolder(FileName, FErrorFolder);
}

void TConvertedFiles::DoSuccess(const QString &FileName)
{
    if (!FSuccessFolder.isEmpty()) {
        if (FDelayMove)
            FSuccessFiles << FileName;
        else
            MoveFileToFolder(FileName, FSuccessFolder);
    } else if (FDeleteOriginals) {
        if (FDelayDelete)
            FDeleteFiles << FileName;
        else
            DeleteFileToTrash(FileName);
    }
}

void TConvertedFiles::Commit()
{
    for (const QString &file : std::as_const(FSuccessFiles))
        MoveFileToFolder(file, FSuccessFolder);
    for (const QString &file : std::as_const(FDeleteFiles))
        DeleteFileToTrash(file);
    FSuccessFiles.clear();
    FDeleteFiles.clear();
}

// ---------------------------------------------------------------------------
// Archives

namespace {

struct TArchiveFree
{
    void operator()(struct archive *a) const { archive_read_free(a); }
};
struct TArchiveWriteFree
{
    void operator()(struct archive *a) const { archive_write_free(a); }
};

QString ArchiveErrorText(struct archive *a, const QString &Name)
{
    const char *text = a ? archive_error_string(a) : nullptr;
    return (text ? QString::fromLocal8Bit(text) : QStringLiteral("archive error")) + QStringLiteral(": ") + Name;
}

bool IsZipFormat(struct archive *A)
{
    return (archive_format(A) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_ZIP;
}

struct TUnpackBudget
{
    const TArchiveLimits &Limits;
    int Entries = 0;
    qint64 Bytes = 0;
};

// Unpacks Archive into a new private folder and answers the files of its top
// level (of every subfolder too with Subfolders), with nested ".tar" archives
// unpacked in their place. The folder is removed again when anything fails.
QStringList ExtractArchive(const QString &Archive, TUnpackBudget &Budget, int Depth, bool Subfolders = false)
{
    const QString folder = CreateTempFolderName();
    if (folder.isEmpty())
        throw EArchiveError(QStringLiteral("Cannot create a temporary folder for ") + Archive);
    try {
        std::unique_ptr<struct archive, TArchiveFree> a(archive_read_new());
        archive_read_support_filter_all(a.get());
        archive_read_support_format_all(a.get());
        archive_read_support_format_raw(a.get()); // a plain ".gz" of one file
        if (archive_read_open_filename(a.get(), EncodeFileName(Archive).constData(), 64 * 1024) != ARCHIVE_OK)
            throw EArchiveError(ArchiveErrorText(a.get(), Archive));
        struct archive_entry *entry = nullptr;
        int rc = ARCHIVE_OK;
        // The folder on disk of each folder of the entries: a folder whose
        // name a file unpacked before has (an entry "a.eml" beside entries
        // under "a.eml/") gets a free name, kept for every entry under it.
        std::map<QString, QString> folders;
        const auto diskFolder = [&](const QString &Relative) {
            QString disk = folder, key;
            for (const QString &step : Relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
                key += QLatin1Char('/') + step;
                if (const auto found = folders.find(key); found != folders.end()) {
                    disk = found->second;
                    continue;
                }
                QString made = disk + QLatin1Char('/') + step;
                if (PathExists(made) && !IsFolderPath(made))
                    made = FreeEntryName(made, [](const QString &Candidate) { return PathExists(Candidate); });
                folders.emplace(key, made);
                disk = made;
            }
            return disk;
        };
        // One member into the private folder under its (safe) name; Read
        // gives its next bytes, 0 at its end, -1 when it is damaged.
        const auto unpack = [&](QString Name, const std::function<qint64(char *, qint64)> &Read) {
            if (++Budget.Entries > Budget.Limits.MaxEntries)
                throw EArchiveError(QStringLiteral("Too many entries in archive: ") + Archive);
            Name = SafeRelative(Name);
            if (Name.isEmpty())
                return true;
            // A second entry of a name already unpacked is a file of its
            // own: it gets a free name beside the first.
            const qsizetype slash = Name.lastIndexOf(QLatin1Char('/'));
            const QString target = FreeEntryName(diskFolder(slash < 0 ? QString() : Name.left(slash)) + QLatin1Char('/')
                                                     + Name.mid(slash + 1),
                                                 [](const QString &Candidate) { return PathExists(Candidate); });
            ForceFolders(ExtractPathAnySlash(target));
            QFile out(target);
            if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
                throw EArchiveError(QStringLiteral("Cannot write ") + target);
            char buffer[64 * 1024];
            for (;;) {
                const qint64 n = Read(buffer, sizeof buffer);
                if (n < 0)
                    return false;
                if (n == 0)
                    break;
                Budget.Bytes += n;
                if (Budget.Bytes > Budget.Limits.MaxTotalSize)
                    throw EArchiveError(QStringLiteral("Archive unpacks to too much data: ") + Archive);
                if (out.write(buffer, n) != n)
                    throw EArchiveError(QStringLiteral("Cannot write ") + target);
            }
            return true;
        };
        // A ZIP archive with a central directory: each entry named by its
        // own record and read from the header that record points at.
        if (const auto zip = TZipArchive::OfFile(Archive); zip->HasDirectory()) {
            if (zip->Total() > zip->Count())
                throw EArchiveError(QStringLiteral("Too many entries in archive: ") + Archive);
            for (int i = 0; i < zip->Count(); ++i) {
                const TZipArchive::TEntry &item = zip->Entry(i);
                if (item.Kind != TZipArchive::zkFile) // folders, links and devices are not unpacked
                    continue;
                // Bytes that are no UTF-8 are spelled out ("\xE9"): the
                // private folder holds names Qt's file classes can reach.
                const QString name = DisplayFileName(item.RawName);
                TArchiveMemberReader member;
                QString error;
                if (!member.Open(zip, i, name, TArchiveItemLimits::MaxMemberSize, error))
                    throw EArchiveError(error);
                if (!unpack(name, [&](char *To, qint64 Size) { return member.Read(To, Size, error); }))
                    throw EArchiveError(error);
            }
        } else {
            while ((rc = archive_read_next_header(a.get(), &entry)) == ARCHIVE_OK || rc == ARCHIVE_WARN) {
                const QString name = archive_format(a.get()) == ARCHIVE_FORMAT_RAW
                                         ? RemoveFileExt(ExtractNameAnySlash(Archive), false)
                                         : DisplayFileName(ArchiveEntryName(entry, IsZipFormat(a.get())));
                if (archive_format(a.get()) != ARCHIVE_FORMAT_RAW && archive_entry_filetype(entry) != AE_IFREG) {
                    ++Budget.Entries;
                    archive_read_data_skip(a.get()); // folders, links and devices are not unpacked
                    continue;
                }
                if (!unpack(name, [&](char *To, qint64 Size) { return qint64(archive_read_data(a.get(), To, size_t(Size))); }))
                    throw EArchiveError(ArchiveErrorText(a.get(), Archive));
            }
            if (rc != ARCHIVE_EOF)
                throw EArchiveError(ArchiveErrorText(a.get(), Archive));
        }
    } catch (...) {
        DeleteFolderTree(folder, true, true);
        throw;
    }
    QStringList files;
    QStringList names;
    if (Subfolders) {
        // Only regular files were written, so the walk meets no links.
        QDirIterator it(folder, QDir::Files | QDir::NoSymLinks, QDirIterator::Subdirectories);
        while (it.hasNext())
            names << it.next().mid(folder.size() + 1);
        names.sort();
    } else {
        names = QDir(folder).entryList(QDir::Files | QDir::NoSymLinks, QDir::Name);
    }
    for (const QString &name : names) {
        const QString file = folder + QLatin1Char('/') + name;
        if (HasFileExt(name, QStringLiteral("tar"))) {
            if (Depth >= Budget.Limits.MaxNesting)
                throw EArchiveError(QStringLiteral("Archives nested too deeply: ") + Archive);
            files << ExtractArchive(file, Budget, Depth + 1, Subfolders);
            RemoveFilePath(file);
        } else {
            files << file;
        }
    }
    return files;
}

} // namespace

std::vector<TArchiveEntry> UnpackArchiveData(const QByteArray &Data, const TArchiveLimits &Limits)
{
    std::unique_ptr<struct archive, TArchiveFree> a(archive_read_new());
    archive_read_support_filter_all(a.get());
    archive_read_support_format_all(a.get());
    archive_read_support_format_raw(a.get()); // a plain ".gz" of one file
    const QString what = QStringLiteral("attached archive");
    if (Data.isEmpty() || archive_read_open_memory(a.get(), Data.constData(), size_t(Data.size())) != ARCHIVE_OK)
        throw EArchiveError(ArchiveErrorText(a.get(), what));
    std::vector<TArchiveEntry> entries;
    qint64 total = 0;
    // The next bytes of a member into Item, against the budget.
    const auto take = [&](TArchiveEntry &Item, const std::function<qint64(char *, qint64)> &Read) {
        char buffer[64 * 1024];
        for (;;) {
            const qint64 n = Read(buffer, sizeof buffer);
            if (n <= 0)
                return n == 0;
            total += n;
            if (total > Limits.MaxTotalSize)
                throw EArchiveError(QStringLiteral("Archive unpacks to too much data: ") + what);
            Item.Data.append(buffer, qsizetype(n));
        }
    };
    // A ZIP archive with a central directory: each entry named by its own
    // record and read from the header that record points at.
    if (const auto zip = TZipArchive::OfData(Data); zip->HasDirectory()) {
        if (zip->Total() > zip->Count())
            throw EArchiveError(QStringLiteral("Too many entries in archive: ") + what);
        for (int i = 0; i < zip->Count(); ++i) {
            const TZipArchive::TEntry &file = zip->Entry(i);
            if (file.Kind != TZipArchive::zkFile) // folders, links and devices carry no data of their own
                continue;
            if (int(entries.size()) >= Limits.MaxEntries)
                throw EArchiveError(QStringLiteral("Too many entries in archive: ") + what);
            TArchiveEntry item;
            item.Name = DisplayFileName(file.RawName);
            TArchiveMemberReader member;
            QString error;
            if (!member.Open(zip, i, item.Name, TArchiveItemLimits::MaxMemberSize, error)
                || !take(item, [&](char *To, qint64 Size) { return member.Read(To, Size, error); }))
                throw EArchiveError(error);
            entries.push_back(std::move(item));
        }
        return entries;
    }
    struct archive_entry *entry = nullptr;
    int rc;
    while ((rc = archive_read_next_header(a.get(), &entry)) == ARCHIVE_OK || rc == ARCHIVE_WARN) {
        if (int(entries.size()) >= Limits.MaxEntries)
            throw EArchiveError(QStringLiteral("Too many entries in archive: ") + what);
        TArchiveEntry item;
        if (archive_format(a.get()) != ARCHIVE_FORMAT_RAW) {
            item.Name = DisplayFileName(ArchiveEntryName(entry, IsZipFormat(a.get())));
            if (archive_entry_filetype(entry) != AE_IFREG) {
                archive_read_data_skip(a.get()); // folders, links and devices carry no data of their own
                continue;
            }
        }
        if (!take(item, [&](char *To, qint64 Size) { return qint64(archive_read_data(a.get(), To, size_t(Size))); }))
            throw EArchiveError(ArchiveErrorText(a.get(), what));
        entries.push_back(std::move(item));
    }
    if (rc != ARCHIVE_EOF)
        throw EArchiveError(ArchiveErrorText(a.get(), what));
    return entries;
}

void UnpackArchiveToList(TFileList &List, const QString &Archive, const QString &Exts, const TArchiveLimits &Limits)
{
    TUnpackBudget budget{Limits};
    const QStringList files = ExtractArchive(Archive, budget, 0, true);
    const QStringList exts = Exts.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString &file : files) {
        bool pass = exts.isEmpty();
        for (const QString &ext : exts)
            pass = pass || HasFileExt(file, ext.trimmed());
        if (pass)
            List.AddTemp(file, true);
        else
            RemoveFilePath(file);
    }
}

void UnpackArchives(TFileList &List, const TArchiveLimits &Limits, const TArchiveFailure &OnFailure)
{
    TUnpackBudget budget{Limits};
    for (int i = List.Count() - 1; i >= 0; --i) {
        const QString name = List.GetFile(i);
        if (!HasFileExt(name, QStringLiteral("gz")) && !HasFileExt(name, QStringLiteral("zip")))
            continue;
        const QString archive = List.GetPath(i);
        QStringList files;
        try {
            files = ExtractArchive(archive, budget, 0);
        } catch (const EArchiveError &e) {
            if (!OnFailure)
                throw;
            List.Delete(i);
            OnFailure(archive, e.Message());
            continue;
        }
        List.Delete(i);
        for (const QString &file : files)
            List.AddTemp(file, true);
    }
}

namespace {

// The entry name of File below Base: relative, plain segments only; a file
// outside Base by its name alone.
QString EntryName(const QString &File, const QString &Base)
{
    const QString rel = !Base.isEmpty() && File.startsWith(Base) ? File.mid(Base.size()) : ExtractNameAnySlash(File);
    return SafeRelative(rel);
}

// Stops at the first block the output could not take (Output's error then
// says why).
void AddZipEntry(struct archive *a, const QString &File, const QString &Name, const QString &Archive,
                 const TOutputFile &Output)
{
    QFile in(File);
    if (!in.open(QIODevice::ReadOnly))
        throw EArchiveError(QStringLiteral("Cannot read ") + File);
    std::unique_ptr<struct archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(),
                                                                                &archive_entry_free);
    archive_entry_set_pathname_utf8(entry.get(), Name.toUtf8().constData());
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_entry_set_perm(entry.get(), 0644);
    archive_entry_set_size(entry.get(), in.size());
    archive_entry_set_mtime(entry.get(), time_t(FileStatusOf(File).ModifiedSecs), 0);
    if (archive_write_header(a, entry.get()) != ARCHIVE_OK)
        throw EArchiveError(ArchiveErrorText(a, Archive));
    char buffer[64 * 1024];
    for (;;) {
        const qint64 n = in.read(buffer, sizeof buffer);
        if (n < 0)
            throw EArchiveError(QStringLiteral("Cannot read ") + File);
        if (n == 0)
            break;
        if (archive_write_data(a, buffer, size_t(n)) != n)
            throw EArchiveError(ArchiveErrorText(a, Archive));
        if (!Output.ErrorString().isEmpty())
            return;
    }
}

// Writes the entries (file, entry name) as a ZIP archive through the output
// routine: Archive keeps what it had until the archive is complete, and is
// never replaced with NewOnly. Raises EArchiveError with the system's reason.
void WriteZip(const QList<std::pair<QString, QString>> &Entries, const QString &Archive, const QString &Method,
              TOutputReplace Replace)
{
    const QString archiveName = ExtractNameAnySlash(Archive);
    TOutputFile out(Archive, Replace);
    auto fail = [&](struct archive *a) {
        const QString reason = !out.ErrorString().isEmpty() ? out.ErrorString() : ArchiveErrorText(a, archiveName);
        out.Discard();
        throw EArchiveError(QStringLiteral("Cannot write \"%1\": %2").arg(Archive, reason));
    };
    if (!out.Valid())
        fail(nullptr);
    std::unique_ptr<struct archive, TArchiveWriteFree> a(archive_write_new());
    archive_write_set_format_zip(a.get());
    if (Method.compare(QLatin1String("store"), Qt::CaseInsensitive) == 0) {
        archive_write_set_options(a.get(), "zip:compression=store");
    } else {
        archive_write_set_options(a.get(), "zip:compression=deflate");
        if (Method.compare(QLatin1String("best"), Qt::CaseInsensitive) == 0)
            archive_write_set_options(a.get(), "zip:compression-level=9"); // older libraries lack it
    }
    // A file, not a tape: the last block is not padded.
    archive_write_set_bytes_in_last_block(a.get(), 1);
    if (OpenArchiveOnOutput(a.get(), out) != ARCHIVE_OK)
        fail(a.get());
    try {
        for (const auto &[file, name] : Entries) {
            AddZipEntry(a.get(), file, name, archiveName, out);
            if (!out.ErrorString().isEmpty())
                break;
        }
    } catch (const EArchiveError &) {
        archive_write_close(a.get());
        if (!out.ErrorString().isEmpty())
            fail(a.get());
        throw;
    }
    if (archive_write_close(a.get()) != ARCHIVE_OK || !out.ErrorString().isEmpty() || !out.Commit())
        fail(a.get());
}

// Entry names of one archive: each once, without regard to letter case.
class TEntryNames
{
public:
    QString Add(const QString &Name)
    {
        const QString name = FreeFileName(Name, [this](const QString &N) { return FUsed.contains(N.toLower()); });
        FUsed.insert(name.toLower());
        return name;
    }

private:
    QSet<QString> FUsed;
};

} // namespace

QString PackDestinations(QStringList &List, TCustomProperties &Options, const QString &Method)
{
    if (List.isEmpty() || Options.Destination().isEmpty())
        return QString();
    const QString first = List.first();
    const QString base = ExtractPathAnySlash(first);
    QString archiveName = Options.PackFileName();
    if (!archiveName.isEmpty()) {
        if (!IsAbsoluteName(archiveName))
            archiveName = ExpandRelativePath(IncludeTrailingSlash(base) + archiveName);
        ForceFolders(ExtractPathAnySlash(archiveName));
    } else if (IsFolderPath(first) || IsDelimiter(first.back())) {
        archiveName = IncludeTrailingSlash(first) + QStringLiteral("archive.zip");
    } else {
        archiveName = RemoveFileExt(first, true) + QStringLiteral(".zip");
    }

    // The files to store with their entry names, each name once.
    QList<std::pair<QString, QString>> entries;
    TEntryNames used;
    const QString archivePath = AbsoluteFilePath(archiveName);
    auto add = [&](const QString &file) {
        const QString name = EntryName(file, base);
        if (!name.isEmpty())
            entries.append({file, used.Add(name)});
    };
    for (const QString &listed : std::as_const(List)) {
        const TFileStatus info = FileStatusOf(listed);
        if (info.IsDir) {
            QDirIterator it(listed, QDir::Files | QDir::NoSymLinks, QDirIterator::Subdirectories);
            QStringList inside;
            while (it.hasNext())
                inside << it.next();
            inside.sort();
            for (const QString &file : std::as_const(inside))
                add(file);
        } else if (info.IsFile) {
            add(listed);
        }
    }

    archiveName = FreeOutputName(archivePath);
    WriteZip(entries, archiveName, Method, TOutputReplace::NewOnly);
    for (const QString &listed : std::as_const(List))
        if (IsFilePath(listed))
            RemoveFilePath(listed);
    List.clear();
    return archiveName;
}

void WriteZipArchive(const QList<std::pair<QString, QString>> &Files, const QString &Archive, const QString &Base,
                     TOutputReplace Replace)
{
    QList<std::pair<QString, QString>> entries;
    TEntryNames used;
    const QString base = Base.isEmpty() ? QString() : IncludeTrailingSlash(Base);
    for (const auto &[file, wanted] : Files) {
        QString name = SafeRelative(wanted.isEmpty() ? EntryName(QFileInfo(file).absoluteFilePath(), base)
                                                     : EntryName(wanted, base));
        if (name.isEmpty())
            name = SafeRelative(ExtractNameAnySlash(file));
        if (name.isEmpty())
            continue;
        entries.append({file, used.Add(name)});
    }
    WriteZip(entries, Archive, QStringLiteral("best"), Replace);
}
