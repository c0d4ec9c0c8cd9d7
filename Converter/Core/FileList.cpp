/*
 * Keeps a list of files in which each record holds a bare name and an index into a table of
 * folders, so files of one folder share its text. FindBasePath and SetBasePath can split a common
 * leading part off the folders into FBasePath, and GetPath joins the pieces again. Records may
 * carry named custom data, which goes through ReleaseInfo before a record is dropped. TFile turns
 * a record into a file name to open, and TFileListSearch finds records by path through a hash.
 */
#include "FileList.h"
#include "FileNameBytes.h"
#include "ArchiveItems.h"
#include "TempFiles.h"
#include "xFileUtil.h"
#include "xHash.h"
#include <cstdlib>
#include <cstring>
#include <QFile>
#include <QFileInfo>

namespace {
#ifdef Q_OS_WIN
constexpr Qt::CaseSensitivity kPathCase = Qt::CaseInsensitive;
#else
constexpr Qt::CaseSensitivity kPathCase = Qt::CaseSensitive;
#endif

bool IsSlash(QChar c)
{
    // The colon counts as the end of a folder too, so FindBasePath can cut back to a drive such as
    // "C:".
    return c == u'/' || c == u'\\' || c == u':';
}
}

bool IsWholePath(const QString &path)
{
    // A drive, a leading "\\" or a leading "/" makes a path whole; anything else, such as
    // "sub/a.txt", is relative and gets the base path in GetPath.
    return (path.size() >= 2 && path[1] == u':') || path.startsWith(QStringLiteral("\\\\")) || path.startsWith(u'/');
}

bool IsInsideTempFolder(const QString &Path)
{
    const QString temp = CanonicalFilePath(GetTempDir());
    const QString path = CanonicalFilePath(Path);
    // With an empty temp the test below would accept every path that starts with "/".
    if (temp.isEmpty() || path.isEmpty())
        return false;
    // The added slash keeps "/tmp2/x" from counting as inside "/tmp", and the length test refuses
    // the temporary folder itself.
    return path.startsWith(temp + u'/') && path.size() > temp.size() + 1;
}

TFileList::TFileList() = default;

TFileList::~TFileList()
{
    // Custom data is released first, while the temporary files still exist for the destroy
    // callbacks.
    Clear();
    DeleteTempFiles();
}

void TFileList::DoChange()
{
    if (OnChange)
        OnChange();
}

int TFileList::PathIdOf(const QString &Folder)
{
    // FPaths keeps the folder texts as they were added even after FindBasePath shortens those in
    // FPathID, so another file added by its full path still finds the same id.
    auto it = FPaths.constFind(Folder);
    if (it != FPaths.constEnd())
        return *it;
    FPathID.append(Folder);
    const int id = int(FPathID.size()) - 1;
    FPaths.insert(Folder, id);
    return id;
}

int TFileList::Add(const QString &FileName)
{
    const int id = PathIdOf(ExtractPathAnySlash(FileName));
    TFileRec *rec = FList.Add();
    rec->PathID = id;
    rec->Name = ExtractNameAnySlash(FileName);
    return Count() - 1;
}

// With bFolder set, DeleteTempFiles later removes the whole folder that holds the file, not just
// the file.
int TFileList::AddTemp(const QString &FileName, bool bFolder)
{
    FDeleted.append({FileName, bFolder});
    return Add(FileName);
}

QString TFileList::GetFile(int N) const
{
    const TFileRec *rec = FList.GetItem(N);
    return FPathID.at(rec->PathID) + rec->Name;
}

// Only the name changes and the record keeps its folder, so Value has to be a bare name.
void TFileList::SetFile(int N, const QString &Value)
{
    FList.GetItem(N)->Name = Value;
}

QString TFileList::GetPath(int N) const
{
    const QString file = GetFile(N);
    return IsWholePath(file) ? file : FBasePath + file;
}

std::shared_ptr<IFile> TFileList::GetRealPath(int N)
{
    return std::make_shared<TFile>(*this, N);
}

QStringList TFileList::GetStringList(bool bPaths) const
{
    QStringList lines;
    for (int i = 0; i < Count(); ++i)
        lines << (bPaths ? GetPath(i) : GetFile(i));
    return lines;
}

int TFileList::IndexOF(const QString &FilePath) const
{
    if (!FBasePath.isEmpty() && !FilePath.startsWith(FBasePath, kPathCase))
        return -1;
    // The stored folders have lost the base, so it comes off here too: with the base "/data/",
    // "/data/in/a.txt" is searched as folder "in/" and name "a.txt".
    const QString folder = ExtractPathAnySlash(FilePath).mid(FBasePath.size());
    const QString name = ExtractNameAnySlash(FilePath);
    int id = -1;
    for (int i = 0; i < FPathID.size(); ++i)
        if (FPathID[i].compare(folder, kPathCase) == 0) {
            id = i;
            break;
        }
    if (id < 0)
        return -1;
    for (int i = 0; i < Count(); ++i) {
        const TFileRec *rec = FList.GetItem(i);
        if (rec->PathID == id && rec->Name.compare(name, kPathCase) == 0)
            return i;
    }
    return -1;
}

void TFileList::Remove(const QString &FileName)
{
    const int i = IndexOF(FileName);
    if (i >= 0)
        Delete(i);
}

void TFileList::Delete(int N)
{
    // The destroy callbacks get their data from the record, so this comes before its removal. The
    // folder stays in FPathID even when no record uses it, because the other ids are positions in
    // that table.
    ReleaseInfo(*FList.GetItem(N));
    FList.Delete(N);
}

void TFileList::Move(int IndexFrom, int IndexTo)
{
    if (IndexFrom == IndexTo || IndexFrom < 0 || IndexTo < 0 || IndexFrom >= Count() || IndexTo >= Count())
        return;
    FList.Move(IndexFrom, IndexTo);
}

// Does not call OnChange, and leaves the destroy callbacks and the list of temporary files in
// place.
void TFileList::Clear()
{
    FBasePath.clear();
    for (int i = 0; i < Count(); ++i)
        ReleaseInfo(*FList.GetItem(i));
    FList.Clear();
    FPaths.clear();
    FPathID.clear();
}

void TFileList::Assign(const TFileList &AList)
{
    Clear();
    // Both folder tables are copied whole, so the ids copied below keep their meaning. Custom data
    // and temporary files are not copied; they stay with the source list.
    FPaths = AList.FPaths;
    FPathID = AList.FPathID;
    for (int i = 0; i < AList.Count(); ++i) {
        const TFileRec *src = AList.FList.GetItem(i);
        TFileRec *rec = FList.Add();
        rec->PathID = src->PathID;
        rec->Name = src->Name;
    }
    FBasePath = AList.FBasePath;
    DoChange();
}

bool TFileList::ExtensionExists(const QString &Extensions) const
{
    TWideStringHash set;
    set.LoadFileMask(Extensions);
    for (int i = 0; i < Count(); ++i) {
        const QString name = FList.GetItem(i)->Name;
        const qsizetype dot = name.lastIndexOf(u'.');
        // The text is taken from the last dot on, dot included, as the set holds its entries; a
        // name without a dot never matches.
        if (dot >= 0 && set.Exists(name.mid(dot)))
            return true;
    }
    return false;
}

void TFileList::FindBasePath()
{
    if (!FBasePath.isEmpty() || FPathID.isEmpty())
        return;
    QString base = FPathID[0];
    for (int i = 1; i < FPathID.size() && !base.isEmpty(); ++i) {
        const QString &folder = FPathID[i];
        const qsizetype n = std::min(base.size(), folder.size());
        qsizetype p = 0;
        while (p < n && QStringView(base).mid(p, 1).compare(QStringView(folder).mid(p, 1), kPathCase) == 0)
            ++p;
        // The folders differ at p, which may be in the middle of a name: "/data/inbox/" and
        // "/data/index/" share "/data/in", and the loop cuts that back to "/data/".
        if (p < n) {
            base.truncate(p);
            while (!base.isEmpty() && !IsSlash(base.back()))
                base.chop(1);
        } else if (folder.size() < base.size()) {
            // No difference up to the shorter length, so folder is a leading part of base and
            // becomes the new base.
            base = folder;
        }
    }
    // Every folder starts with base here, so cutting by length is enough. A single folder becomes
    // the base as a whole and its own entry becomes empty, so GetFile then gives bare names.
    if (!base.isEmpty()) {
        for (QString &folder : FPathID)
            folder.remove(0, base.size());
        FBasePath = base;
    }
    DoChange();
}

void TFileList::RemoveBasePath()
{
    if (FBasePath.isEmpty())
        return;
    // A folder that is still whole never lost the base, so it must not get it back; GetPath makes
    // the same distinction.
    for (QString &folder : FPathID)
        if (!IsWholePath(folder))
            folder.prepend(FBasePath);
    FBasePath.clear();
}

void TFileList::SetBasePath(const QString &Value)
{
    // The folders get their full texts back first, since the new base has to be compared with full
    // paths and not with what the old base left over.
    RemoveBasePath();
    FBasePath = IncludeTrailingSlash(Value);
    if (!FBasePath.isEmpty())
        for (QString &folder : FPathID)
            if (folder.startsWith(FBasePath))
                folder.remove(0, FBasePath.size());
    DoChange();
}

void TFileList::Sort(const TFileListCompare &SortFunc)
{
    if (Count() > 1)
        QuickSort(0, Count() - 1, SortFunc);
}

void TFileList::QuickSort(int L, int R, const TFileListCompare &SortFunc)
{
    while (L < R) {
        int i = L;
        int j = R;
        // The comparison works on positions in the list, so the pivot is kept as an index and not
        // as a copy of the record.
        int p = (L + R) / 2;
        do {
            while (SortFunc(*this, i, p) < 0)
                ++i;
            while (SortFunc(*this, j, p) > 0)
                --j;
            if (i <= j) {
                if (i != j) {
                    FList.Exchange(i, j);
                    // When the exchange moves the pivot record, p follows it: with i = 0, j = 2
                    // and p = 2, the pivot now lies at 0. Otherwise the rest of the pass would
                    // compare against another record.
                    if (p == i)
                        p = j;
                    else if (p == j)
                        p = i;
                }
                ++i;
                --j;
            }
        } while (i <= j);
        // Recursing into the smaller part and looping over the larger one keeps the recursion
        // depth logarithmic even for badly split lists.
        if (j - L < R - i) {
            if (L < j)
                QuickSort(L, j, SortFunc);
            L = i;
        } else {
            if (i < R)
                QuickSort(i, R, SortFunc);
            R = j;
        }
    }
}

// Creates the chain on first use, so even a lookup through GetInfo changes the record and needs a
// list that is not const.
PCustomInfo TFileList::GetCustomInfo(int N)
{
    TFileRec *rec = FList.GetItem(N);
    if (!rec->CustomInfo)
        rec->CustomInfo = TCustomInfo::Create();
    return rec->CustomInfo.get();
}

void *TFileList::GetInfo(int N, const QString &Name)
{
    return ::GetCustomInfo(GetCustomInfo(N), Name);
}

void TFileList::SetInfo(int N, const QString &Name, void *Value)
{
    TCustomInfo::Add(GetCustomInfo(N), Name, Value);
}

void TFileList::ClearInfo(int N)
{
    ReleaseInfo(*FList.GetItem(N));
}

void TFileList::SetOnDestroyCustomInfo(const QString &Name, TDestroyCustomInfoRef Value)
{
    FOnDestroyCustomInfo.insert(Name, std::move(Value));
}

void TFileList::ReleaseInfo(TFileRec &rec)
{
    if (!rec.CustomInfo)
        return;
    // The callbacks run before the chain is destroyed, because their data is found through it. A
    // name without data, or with an empty callback, is passed over.
    for (auto it = FOnDestroyCustomInfo.constBegin(); it != FOnDestroyCustomInfo.constEnd(); ++it)
        if (void *data = ::GetCustomInfo(rec.CustomInfo.get(), it.key()); data && *it)
            (*it)(data);
    TCustomInfo::Destroy(rec.CustomInfo.get());
    // With the pointer reset, a second call returns at once and no callback sees the same data
    // twice.
    rec.CustomInfo.reset();
}

void TFileList::DeleteTempFiles()
{
    for (const auto &[file, bFolder] : FDeleted) {
        // A path outside the temporary folder is never touched: the list
        // may have been handed a user's file by mistake.
        if (bFolder) {
            // For a file lying directly in the temporary folder this gives that folder itself,
            // which IsInsideTempFolder refuses, so the shared folder is never deleted.
            const QString folder = ExtractPathAnySlash(QFileInfo(file).absoluteFilePath());
            if (IsInsideTempFolder(folder))
                DeleteFolderTree(folder, true, true);
        } else if (IsInsideTempFolder(file)) {
            RemoveFilePath(file);
        }
    }
    FDeleted.clear();
}

TFile::TFile(TFileList &AList, int AIndex)
{
    // A record with a shell item has no file of its own to open, so a temporary copy stands in for
    // it; FTempFile holds that copy.
    if (const void *item = AList.GetInfo(AIndex, QString::fromUtf16(kVirtualInfoName))) {
        FTempFile = std::make_shared<TTempFile>(VirtualInfoPIDL(item), false);
        FDisplayName = FTempFile->DisplayName();
        FFileName = FTempFile->FileName();
    } else {
        FDisplayName = FFileName = AList.GetPath(AIndex);
    }
    // Only the name to open follows the link; FDisplayName keeps showing the link itself.
    if (HasFileExt(FFileName, QStringLiteral(".lnk")))
        FFileName = GetShellLinkTarget(FFileName);
}

// Copies the item list into a plain malloc block, or gives null for an empty size or when memory
// runs out. No length is stored with it: VirtualInfoPIDL finds the end by the closing zero.
void *AllocVirtualInfo(const TItemIDList &PIDL)
{
    const int size = PIDLSize(PIDL);
    if (size <= 0)
        return nullptr;
    void *block = std::malloc(size_t(size));
    if (block)
        std::memcpy(block, PIDL.constData(), size_t(size));
    return block;
}

TItemIDList VirtualInfoPIDL(const void *Data)
{
    if (!Data)
        return TItemIDList();
    // The block was made by AllocVirtualInfo from a checked list: its items
    // run to the 16-bit zero that ends it.
    const auto *bytes = static_cast<const unsigned char *>(Data);
    size_t size = 0;
    for (;;) {
        // Each item starts with its length, low byte first, and that length includes these two
        // bytes. For items of 5 and 4 bytes, size goes 0, 5, 9, finds the zero there, and the list
        // is 11 bytes long.
        const size_t count = size_t(bytes[size]) | size_t(bytes[size + 1]) << 8;
        if (count == 0)
            break;
        size += count;
    }
    return TItemIDList(reinterpret_cast<const char *>(bytes), qsizetype(size + 2));
}

void RegisterFileList()
{
    // The blocks hold plain bytes, freed by the chain; nothing else to release.
    TCustomInfo::RegisterDispose(QString::fromUtf16(kVirtualInfoName), [](const QString &, void *) {});
    TCustomInfo::RegisterDispose(QString::fromUtf16(kVirtualPathInfoName), [](const QString &, void *) {});
    // The shell items of the lists are entries of ZIP archives: their
    // temporary copies come from the archive.
    SetItemContentReader(&CopyArchiveItem);
}

int TFileListSearch::IndexOf(const QString &FileName)
{
    // The map is filled once, from the paths as they are at the first call. Later changes to the
    // list do not reach it, so a search object serves only while the list stays unchanged.
    if (!FSearch) {
        FSearch = std::make_unique<QHash<QString, int>>();
        for (int i = 0; i < FList.Count(); ++i) {
            const QString key = kPathCase == Qt::CaseSensitive ? FList.GetPath(i) : FList.GetPath(i).toLower();
            // Of equal paths the first keeps its place, so the lowest index is returned, as in
            // TFileList::IndexOF.
            if (!FSearch->contains(key))
                FSearch->insert(key, i);
        }
    }
    // Keys come from GetPath, so FileName must be the full path with the base included; an unknown
    // one gives -1.
    const QString key = kPathCase == Qt::CaseSensitive ? FileName : FileName.toLower();
    return FSearch->value(key, -1);
}
