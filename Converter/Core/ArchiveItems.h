#pragma once
// Items inside ZIP archives. An item is addressed by the archive's path
// followed by the entry's path ("/data/mail.zip/inbox/a.eml"): the file
// enumerator lists archives this way, the mail list reads their messages,
// the preview and the jobs read an item through a temporary copy, and the
// file operation copies an item out. Every walk over an archive is bounded:
// it looks at no more than MaxEntries entries, reads no member beyond its
// caller's byte limit, and takes no entry that lies more than MaxDepth
// folders deep. An entry whose name could lead out of its folder (an
// absolute name, "." or ".." steps, empty steps) is never listed nor read.
#include <QByteArray>
#include <QString>
#include <QSet>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QIODevice;
struct archive_entry;

struct TArchiveItemLimits
{
    static constexpr int MaxEntries = 10000;
    static constexpr int MaxDepth = 32;
    // A member copied out of an archive, as for the archives a job unpacks.
    static constexpr qint64 MaxMemberSize = qint64(4) << 30;
};

// Whether the name ends with ".zip" (letter case ignored).
bool HasZipExtension(const QString &Path);

// Path is an existing ".zip" file or a path inside one: Archive gets the
// file, Inner the entry path below it ("" for the archive itself; a folder
// keeps its trailing "/"). False when nothing on the path is such a file,
// also for every path that names something on disk other than an archive.
bool SplitArchivePath(const QString &Path, QString &Archive, QString &Inner);

// An entry name that stays inside its archive: relative, no "." or ".."
// steps, no empty steps, at most MaxDepth steps; Steps gets them. A name
// with "\" separators is read as the same path with "/".
bool SafeEntryName(const QString &Name, QStringList &Steps);

// An entry's name as its archive means it. UTF-8 where the archive says so
// (the ZIP flag for UTF-8 names, the Unicode path field, a pax header).
// Other names are bytes: in a ZIP archive (Zip) the code page 437 of DOS
// and Windows zip tools, unless they are valid UTF-8 (as archivers of
// other systems write them without the flag); in other formats the bytes
// of a file name (FileNameBytes: a byte outside UTF-8 is kept as U+DC00 +
// byte). Never U+FFFD in place of a byte, so names that differ in their
// bytes stay different.
QString ArchiveEntryName(struct archive_entry *Entry, bool Zip = true);

// The names a ZIP archive's central directory holds, for the entries whose
// name libarchive hands over none: it drops a name flagged UTF-8 whose
// bytes are no UTF-8 (and, in a locale that is no UTF-8, every flagged
// name beyond ASCII). One per entry, in the order libarchive's reader walks
// a seekable archive: by the offset of the entry's local header. Empty when
// the archive has no central directory that can be read.
class TZipDirectoryNames
{
public:
    static TZipDirectoryNames OfFile(const QString &Archive);
    static TZipDirectoryNames OfData(const QByteArray &Data);
    int Count() const { return int(FItems.size()); }
    // The Index-th entry's name (0-based), decoded as a name without the
    // UTF-8 flag is: its Info-ZIP Unicode path field when that belongs to
    // the name, else UTF-8 when its bytes are, else code page 437; empty
    // past the end.
    QString Name(int Index) const;

    struct TItem
    {
        qint64 Offset = 0;
        QByteArray Bytes;
        QString Unicode;
    };

private:
    std::vector<TItem> FItems;
    friend class TZipDirectoryReader;
};

// The name of the Index-th entry (0-based, in the order the reader met
// them) of a ZIP archive: ArchiveEntryName, or, when libarchive hands over
// none, the one the central directory holds (Names, made by Load at the
// first need).
QString ZipEntryName(struct archive_entry *Entry, int Index, std::optional<TZipDirectoryNames> &Names,
                     const std::function<TZipDirectoryNames()> &Load);

// Name itself when free, else "name (1).ext", "name (2).ext", ...: the
// first that Taken refuses not (FreeFileName, the one form of free names).
QString FreeEntryName(const QString &Name, const std::function<bool(const QString &)> &Taken);

// One bounded walk over a ZIP archive's entries, in archive order, each
// with the path it is addressed by: ArchiveEntryName made unique among the
// archive's files, so that two entries whose names read alike (or are
// equal) are two items: a later one is named as FreeEntryName makes it.
// Every walk over an archive names its entries alike, so the name a
// listing shows opens the same entry.
class TArchiveWalk
{
public:
    explicit TArchiveWalk(const QString &Archive);
    ~TArchiveWalk();
    TArchiveWalk(const TArchiveWalk &) = delete;
    TArchiveWalk &operator=(const TArchiveWalk &) = delete;

    // False with Error when the archive cannot be read.
    bool IsOpen() const { return FArchive != nullptr; }
    QString Error() const { return FError; }
    // The next entry; false at the end, after MaxEntries entries or at a
    // damaged header (Error then says why).
    bool Next();
    // The entry's path inside the archive ("/" separated, a folder with
    // its trailing "/"); empty when the name could lead out of its folder.
    QString Name() const { return FName; }
    QStringList Steps() const { return FSteps; }
    bool IsFolder() const { return FFolder; }
    struct archive *Handle() const { return FArchive; }
    struct archive_entry *Entry() const { return FEntry; }

private:
    struct archive *FArchive = nullptr;
    struct archive_entry *FEntry = nullptr;
    QString FArchivePath;
    QString FError;
    QString FName;
    QStringList FSteps;
    bool FFolder = false;
    int FCount = 0;
    QSet<QString> FFiles; // the file names handed out so far
    std::optional<TZipDirectoryNames> FDirectory; // read when libarchive gives a name up
};

// Whether Path names an entry inside an existing ZIP archive (not the
// archive itself) by a safe entry path.
bool IsArchiveItemPath(const QString &Path);

// Reads one regular member of an archive, from its start.
class TArchiveMemberReader
{
public:
    TArchiveMemberReader();
    ~TArchiveMemberReader();
    TArchiveMemberReader(const TArchiveMemberReader &) = delete;
    TArchiveMemberReader &operator=(const TArchiveMemberReader &) = delete;

    // Finds the member of the item path. False with Error (English, naming
    // the item) when the path is no archive item, the archive cannot be
    // read, holds no such file within MaxEntries entries, or says the file
    // is larger than MaxBytes.
    bool Open(const QString &ItemPath, qint64 MaxBytes, QString &Error);
    // The next bytes: how many, 0 at the end, -1 with Error set when the
    // data is damaged or runs past MaxBytes.
    qint64 Read(char *Data, qint64 Size, QString &Error);
    // The size the archive gives the member; -1 when it gives none.
    qint64 DeclaredSize() const { return FDeclaredSize; }
    // The member's modification time (seconds since the epoch); 0 without one.
    qint64 ModifiedSecs() const { return FModified; }
    QString ItemPath() const { return FItemPath; }

private:
    std::unique_ptr<TArchiveWalk> FState;
    QString FItemPath;
    qint64 FDeclaredSize = -1;
    qint64 FModified = 0;
    qint64 FMaxBytes = 0;
    qint64 FRead = 0;
};

// The whole member of an item, at most MaxBytes; false with Error otherwise.
bool ReadArchiveItem(const QString &ItemPath, qint64 MaxBytes, QByteArray &Data, QString &Error);
// Writes the member of an item into Target (open for writing), at most
// MaxMemberSize bytes; false with Error otherwise.
bool CopyArchiveItem(const QString &ItemPath, QIODevice &Target, QString &Error);
