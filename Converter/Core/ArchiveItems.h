#pragma once
// Items inside ZIP archives. An item is addressed by the archive's path
// followed by the entry's path ("/data/mail.zip/inbox/a.eml"): the file
// enumerator lists archives this way, the mail list reads their messages,
// the preview and the jobs read an item through a temporary copy, and the
// file operation copies an item out. Every walk over an archive is bounded:
// it looks at no more than MaxEntries entries, reads no member beyond its
// caller's byte limit, and takes no entry that lies more than MaxDepth
// folders deep. An entry whose name could lead out of its folder (an
// absolute name, "." or ".." steps, empty steps) is never listed nor read;
// a name that begins with "./" (as archivers write the entries of ".")
// stays inside and is listed without it. Names are compared exactly: on
// this system "a.eml" and "A.eml" are two files, in an archive too.
#include <QByteArray>
#include <QString>
#include <QHash>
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

// A ZIP archive as its central directory describes it: every record of
// the directory is one entry, named by its own record and read from the
// local header its own record points at, so a name is never given to
// another entry's content. The end record is taken only when it passes the
// checks a reader makes of one (one volume, a directory that ends before
// it and starts with a directory record); the directory is walked to its
// end whatever count the end record gives. Without a directory that can be
// read (an archive cut short, a download cut off) the entries are its
// local headers one after the other, each read from its own header; an
// entry whose data the file does not hold whole carries its Fault.
class TZipArchive
{
public:
    enum TKind { zkFile, zkFolder, zkLink, zkOther };
    struct TEntry
    {
        QString Name;           // the listed path ("/" separated, a folder ends with "/"); empty: not listed
        QString RawName;        // the name as the archive gives it (decoded), safe or not
        TKind Kind = zkFile;
        qint64 HeaderAt = -1;   // its local header
        qint64 Size = -1;       // the size the archive gives it; -1 for none
        qint64 PackedSize = -1; // its data's length in the archive; -1 when unknown
        quint32 DosDateTime = 0;
        qint64 UnixTime = -1;   // from the extended time field; -1 for none
        int Content = -1;       // the entry whose data it reads: itself, or a link's file
        QString Fault;          // why its data cannot be read (the archive is cut short); empty: none known
    };
    using TRead = std::function<QByteArray(qint64 At, qint64 Size)>;

    // The archive on disk, kept for later calls while the file stays as it
    // was (its size and modification time); never null.
    static std::shared_ptr<const TZipArchive> OfFile(const QString &Archive);
    // An archive held in memory (Data lives as long as the answer).
    static std::shared_ptr<const TZipArchive> OfData(const QByteArray &Data);

    QString Error() const { return FError; }
    bool HasDirectory() const { return FHasDirectory; }
    int Count() const { return int(FEntries.size()); }
    const TEntry &Entry(int Index) const { return FEntries[size_t(Index)]; }
    // The listed file (or link to a file) of that path; -1 for none.
    int Find(const QString &Name) const;
    // The entries of the archive, those past MaxEntries included.
    qint64 Total() const { return FTotal; }
    int Unsafe() const { return FUnsafe; }       // names that lead out of the archive
    int NotFiles() const { return FNotFiles; }   // links to no file of the archive, devices
    // The file ends inside an entry or its header (no directory was found).
    bool IsCut() const { return FCut; }
    // Seconds since the epoch of an entry's modification; 0 without one
    // (a DOS time is a local time: converted without reading the system's
    // zone file again for every entry).
    static qint64 ModifiedSecs(const TEntry &Entry);
    // The archive's bytes, for the member readers.
    TRead Reader() const;

private:
    friend class TZipArchiveBuilder;
    QString FPath;
    const QByteArray *FData = nullptr;
    QByteArray FDataCopy;
    QString FError;
    bool FHasDirectory = false;
    std::vector<TEntry> FEntries;
    QHash<QString, int> FFiles;
    qint64 FTotal = 0;
    int FUnsafe = 0;
    int FNotFiles = 0;
    bool FCut = false;
};

// What the user is told of an entry the archive does not hold whole.
constexpr const char *ArchiveCutEntryText = "The archive is cut short: this entry is incomplete.";

// What the user is told of the entries of Archive that its listing leaves
// out (names that lead out of it, links and devices that are no file of
// it, entries past MaxEntries, an archive cut short); empty when it lists
// them all.
QString ArchiveListingNote(const QString &Archive);

// The size and modification time of an item inside an archive; false when
// the path names no listed file of an archive.
bool ArchiveItemStatus(const QString &ItemPath, qint64 &Size, qint64 &ModifiedSecs);

// Why the listed file of an archive item cannot be read (its entry is cut
// short); empty when nothing is known against it.
QString ArchiveItemFault(const QString &ItemPath);

// An item inside an archive that is itself a ZIP archive.
bool IsNestedArchiveItem(const QString &ItemPath);
// What the user is told of such an item, by its name in its archive.
QString NestedArchiveText(const QString &ItemPath);

// Name itself when free, else "name (1).ext", "name (2).ext", ...: the
// first that Taken refuses not (FreeFileName, the one form of free names;
// with LastNumber, from the number after it, which it then gets).
QString FreeEntryName(const QString &Name, const std::function<bool(const QString &)> &Taken,
                      qint64 *LastNumber = nullptr);

// One bounded walk over a ZIP archive's entries (TZipArchive), in archive
// order, each with the path it is addressed by: its name made unique among
// the archive's files, so that two entries of one name are two items. Each
// name the archive holds is its first entry's; a later entry of that name
// gets the first free name FreeEntryName makes that no entry of the
// archive holds ("x.eml" beside "x (1).eml" becomes "x (2).eml"). Every
// walk over an archive names its entries alike, so the name a listing
// shows opens the same entry.
class TArchiveWalk
{
public:
    explicit TArchiveWalk(const QString &Archive);

    // False with Error when the archive cannot be read.
    bool IsOpen() const { return FArchive->Error().isEmpty() || FArchive->Count() > 0; }
    QString Error() const { return FArchive->Error(); }
    // The next entry; false at the end, after MaxEntries entries.
    bool Next();
    // The entry's path inside the archive ("/" separated, a folder with
    // its trailing "/"); empty when it is not listed (a name that could
    // lead out of its folder, a link to no file of the archive, a device).
    QString Name() const { return FName; }
    QStringList Steps() const { return FSteps; }
    bool IsFolder() const { return FFolder; }
    const std::shared_ptr<const TZipArchive> &Archive() const { return FArchive; }

private:
    std::shared_ptr<const TZipArchive> FArchive;
    int FIndex = -1;
    QString FName;
    QStringList FSteps;
    bool FFolder = false;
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
    // is larger than MaxBytes. A link to a file of the archive reads that
    // file.
    bool Open(const QString &ItemPath, qint64 MaxBytes, QString &Error);
    // The Index-th entry of Archive, named ItemPath in messages.
    bool Open(const std::shared_ptr<const TZipArchive> &Archive, int Index, const QString &ItemPath, qint64 MaxBytes,
              QString &Error);
    // The next bytes: how many, 0 at the end, -1 with Error set when the
    // data is damaged or runs past MaxBytes.
    qint64 Read(char *Data, qint64 Size, QString &Error);
    // The size the archive gives the member; -1 when it gives none.
    qint64 DeclaredSize() const { return FDeclaredSize; }
    // The member's modification time (seconds since the epoch); 0 without one.
    qint64 ModifiedSecs() const { return FModified; }
    QString ItemPath() const { return FItemPath; }

    struct TState; // libarchive's reader at the member's data

private:
    std::unique_ptr<TState> FState;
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
