#include "ArchiveItems.h"

#include "FileNameBytes.h"
#include "xCodePage.h"
#include "xDateFormat.h"
#include "xFileUtil.h"

#include <QDir>
#include <QIODevice>
#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <limits>
#include <mutex>

namespace {

QString Normalised(QString Path)
{
    Path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return Path;
}

QString WithoutSlash(QString Path)
{
    while (Path.size() > 1 && Path.endsWith(QLatin1Char('/')))
        Path.chop(1);
    return Path;
}

QString Shown(const QString &Path)
{
    return QDir::toNativeSeparators(DisplayFileName(Path));
}

QString ArchiveError(struct archive *A)
{
    const char *text = archive_error_string(A);
    return text ? QString::fromUtf8(text) : QStringLiteral("the archive is damaged");
}

} // namespace

namespace {

quint32 ZipLe16(const QByteArray &B, qsizetype At)
{
    return quint32(quint8(B[At])) | quint32(quint8(B[At + 1])) << 8;
}

quint32 ZipLe32(const QByteArray &B, qsizetype At)
{
    return ZipLe16(B, At) | ZipLe16(B, At + 2) << 16;
}

quint64 ZipLe64(const QByteArray &B, qsizetype At)
{
    return quint64(ZipLe32(B, At)) | quint64(ZipLe32(B, At + 4)) << 32;
}

bool IsUtf8Name(const QByteArray &Bytes)
{
    return !HasRawNameBytes(DecodeFileName(Bytes));
}

// A name's bytes as a ZIP archive without the UTF-8 flag means them.
QString DecodeZipName(const QByteArray &Bytes)
{
    if (IsUtf8Name(Bytes))
        return QString::fromUtf8(Bytes);
    bool ok = false;
    const QString text = DecodeCodePage(Bytes, 437, &ok);
    return ok ? text : DecodeFileName(Bytes);
}

// The central directory is read whole: larger than this it is no archive of
// MaxEntries entries with names of ordinary length.
constexpr qint64 MaxDirectorySize = qint64(64) << 20;

} // namespace

QString ArchiveEntryName(struct archive_entry *Entry, bool Zip)
{
    // libarchive gives the name as UTF-8 when the archive says it is (or
    // when its bytes are valid UTF-8); else only as the stored bytes.
    if (const char *utf8 = archive_entry_pathname_utf8(Entry))
        return QString::fromUtf8(utf8);
    const char *raw = archive_entry_pathname(Entry);
    if (!raw)
        return QString();
    const QByteArray bytes(raw);
    // Decoded here, not by the locale (libarchive hands over the UTF-8 of
    // stored bytes only when the locale is UTF-8).
    return Zip ? DecodeZipName(bytes) : DecodeFileName(bytes);
}

namespace {

constexpr quint32 EndSignature = 0x06054b50;
constexpr quint32 Zip64LocatorSignature = 0x07064b50;
constexpr quint32 Zip64EndSignature = 0x06064b50;
constexpr quint32 DirectorySignature = 0x02014b50;
constexpr quint32 LocalSignature = 0x04034b50;
constexpr quint32 DescriptorSignature = 0x08074b50;
// The longest link target read: a path, not a file.
constexpr qint64 MaxLinkTarget = 4096;
// Links followed from one link to the file it names.
constexpr int MaxLinkHops = 16;

// The name of a header (a directory record or a local header) and what its
// extra fields say: the ZIP64 values of Wide, in their order, each only
// where its field of the header is full; the extended time; Info-ZIP's
// Unicode path, valid only for the name whose CRC it carries.
QString HeaderFields(const QByteArray &Bytes, quint32 Flags, const QByteArray &Extra,
                     std::initializer_list<quint64 *> Wide, qint64 &UnixTime, bool *Zip64 = nullptr)
{
    QString unicode;
    for (qsizetype e = 0; e + 4 <= Extra.size();) {
        const quint32 id = ZipLe16(Extra, e);
        const qsizetype length = ZipLe16(Extra, e + 2);
        const qsizetype body = e + 4;
        if (body + length > Extra.size())
            break;
        if (id == 0x0001) {
            if (Zip64)
                *Zip64 = true;
            qsizetype v = body;
            for (quint64 *field : Wide)
                if (*field == 0xFFFFFFFF && v + 8 <= body + length) {
                    *field = ZipLe64(Extra, v);
                    v += 8;
                }
        } else if (id == 0x5455 && length >= 5 && (quint8(Extra[body]) & 1)) {
            UnixTime = qint32(ZipLe32(Extra, body + 1));
        } else if (id == 0x7075 && length >= 5 && quint8(Extra[body]) == 1) {
            const QByteArray text = Extra.mid(body + 5, length - 5);
            const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef *>(Bytes.constData()), uInt(Bytes.size())));
            if (ZipLe32(Extra, body + 1) == crc && IsUtf8Name(text))
                unicode = QString::fromUtf8(text);
        }
        e = body + length;
    }
    // A name flagged UTF-8 is UTF-8 when its bytes are; else as a name
    // without the flag is read.
    return (Flags & 0x800) && IsUtf8Name(Bytes) ? QString::fromUtf8(Bytes)
           : !unicode.isEmpty()                 ? unicode
                                                : DecodeZipName(Bytes);
}

// Where the central directory lies, as its end record says.
struct TDirectoryPlace
{
    qint64 At = 0;  // its first record
    qint64 End = 0; // where the end record (or the ZIP64 end record) starts
    qint64 Correction = 0; // added to every local header offset
};

// The end record at Tail[I] (of the tail read at TailAt) when it passes the
// checks libarchive makes of one: one volume, every entry on it, a
// directory that ends before the record; then the directory's place, which
// must start with a directory record (or, for an empty archive, hold
// nothing).
std::optional<TDirectoryPlace> CheckedEnd(const QByteArray &Tail, qsizetype I, qint64 TailAt, qint64 Size,
                                          const TZipArchive::TRead &Read)
{
    const qint64 endAt = TailAt + I;
    if (ZipLe16(Tail, I + 4) != 0 || ZipLe16(Tail, I + 6) != 0 || ZipLe16(Tail, I + 8) != ZipLe16(Tail, I + 10))
        return std::nullopt;
    quint64 count = ZipLe16(Tail, I + 10);
    quint64 directorySize = ZipLe32(Tail, I + 12);
    quint64 directoryAt = ZipLe32(Tail, I + 16);
    qint64 directoryEnd = endAt;
    if (I >= 20 && ZipLe32(Tail, I - 20) == Zip64LocatorSignature) {
        const quint64 recordAt = ZipLe64(Tail, I - 20 + 8);
        if (recordAt < quint64(endAt)) {
            const QByteArray record = Read(qint64(recordAt), 56);
            if (record.size() == 56 && ZipLe32(record, 0) == Zip64EndSignature) {
                count = ZipLe64(record, 32);
                directorySize = ZipLe64(record, 40);
                directoryAt = ZipLe64(record, 48);
                directoryEnd = qint64(recordAt);
            }
        }
    }
    if (directoryAt > quint64(directoryEnd) || directorySize > quint64(directoryEnd) - directoryAt)
        return std::nullopt;
    if (directorySize == 0)
        return count == 0 && endAt + 22 + qint64(ZipLe16(Tail, I + 20)) == Size
                   ? std::optional(TDirectoryPlace{directoryEnd, directoryEnd, 0})
                   : std::nullopt;
    // At its offset; else right before its end (bytes before the archive,
    // as a self-extracting program has them: every offset moves alike).
    for (const qint64 at : {qint64(directoryAt), directoryEnd - qint64(directorySize)}) {
        const QByteArray head = Read(at, 4);
        if (head.size() == 4 && ZipLe32(head, 0) == DirectorySignature)
            return TDirectoryPlace{at, directoryEnd, at - qint64(directoryAt)};
    }
    return std::nullopt;
}

// A name that leads from Folder (steps) along Target (a link's text); empty
// when it leads out of the archive.
QString LinkedName(QStringList Folder, const QString &Target)
{
    const QString target = Normalised(Target);
    if (target.isEmpty() || target.startsWith(QLatin1Char('/')))
        return QString();
    for (const QString &step : target.split(QLatin1Char('/'))) {
        if (step.isEmpty() || step == QLatin1String("."))
            continue;
        if (step == QLatin1String("..")) {
            if (Folder.isEmpty())
                return QString();
            Folder.removeLast();
        } else {
            Folder << step;
        }
    }
    return Folder.join(QLatin1Char('/'));
}

// libarchive's source: the bytes of one range through TRead.
struct TRangeSource
{
    TZipArchive::TRead Read;
    qint64 At = 0;
    qint64 End = 0;
    // Where the file ends before End, up to here zeros follow it: libarchive
    // looks 24 bytes past a data descriptor, which the last entry of an
    // archive without its directory does not have (the data itself is
    // checked by its CRC).
    qint64 PadTo = 0;
    QByteArray Block;
};

la_ssize_t ReadRange(struct archive *, void *Data, const void **Buffer)
{
    auto *source = static_cast<TRangeSource *>(Data);
    const qint64 n = std::min<qint64>(64 * 1024, source->End - source->At);
    source->Block = n > 0 ? source->Read(source->At, n) : QByteArray();
    if (source->Block.size() < n && source->At + source->Block.size() < source->PadTo)
        source->Block.append(QByteArray(qsizetype(std::min(n, source->PadTo - source->At) - source->Block.size()), '\0'));
    source->At += source->Block.size();
    *Buffer = source->Block.constData();
    return la_ssize_t(source->Block.size());
}

// Where the data of a member ends whose sizes follow it (a data
// descriptor, as streaming tools write one).
struct TDataEnd
{
    qint64 At = -1;
    enum { Found, Cut, Damaged, Unknown } Kind = Found;
};

// The end of a deflate stream that starts at DataAt.
TDataEnd InflatedEnd(const TZipArchive::TRead &Read, qint64 DataAt)
{
    constexpr qint64 Block = 64 * 1024;
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
        return {-1, TDataEnd::Unknown};
    QByteArray in;
    qint64 at = DataAt;
    std::vector<unsigned char> out(static_cast<size_t>(Block));
    TDataEnd end{-1, TDataEnd::Damaged};
    for (;;) {
        if (z.avail_in == 0) {
            in = Read(at, Block);
            if (in.isEmpty()) {
                end.Kind = TDataEnd::Cut;
                break;
            }
            at += in.size();
            z.next_in = reinterpret_cast<Bytef *>(in.data());
            z.avail_in = uInt(in.size());
        }
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        const int rc = inflate(&z, Z_NO_FLUSH);
        if (rc == Z_STREAM_END) {
            end = {DataAt + qint64(z.total_in), TDataEnd::Found};
            break;
        }
        if (rc != Z_OK && !(rc == Z_BUF_ERROR && z.avail_in == 0))
            break;
    }
    inflateEnd(&z);
    return end;
}

// The data ends where a descriptor stands whose signature is followed by
// the count of bytes before it (as readers of streamed archives find it,
// without decoding the data). A deflated member whose descriptor has no
// signature ends with its deflate stream; of another method such an end
// cannot be found.
TDataEnd FindDataEnd(const TZipArchive::TRead &Read, quint32 Method, qint64 DataAt, bool Zip64)
{
    constexpr qint64 Block = 256 * 1024;
    const qint64 wide = Zip64 ? 8 : 4;
    for (qint64 at = DataAt;;) {
        const QByteArray block = Read(at, Block + 8 + wide);
        if (block.size() < 8 + wide)
            break;
        const qsizetype last = std::min<qsizetype>(Block, block.size() - 8 - wide);
        for (qsizetype i = block.indexOf("PK\x07\x08"); i >= 0 && i <= last; i = block.indexOf("PK\x07\x08", i + 1)) {
            const quint64 packed = Zip64 ? ZipLe64(block, i + 8) : ZipLe32(block, i + 8);
            if (packed == quint64(at + i - DataAt))
                return {at + i, TDataEnd::Found};
        }
        at += last + 1;
    }
    return Method == 8 ? InflatedEnd(Read, DataAt) : TDataEnd{-1, TDataEnd::Cut};
}

} // namespace

// A member opened for reading: libarchive's reader at the start of its data.
struct TArchiveMemberReader::TState
{
    std::unique_ptr<TRangeSource> Source;
    struct archive *Archive = nullptr;
    struct archive_entry *Entry = nullptr;
    ~TState()
    {
        if (Archive)
            archive_read_free(Archive);
    }
};

namespace {

// libarchive's ZIP reader over the bytes Read gives from At to End; null
// with Error.
std::unique_ptr<TArchiveMemberReader::TState> OpenRange(const TZipArchive::TRead &Read, qint64 At, qint64 End,
                                                        qint64 PadTo, QString &Error)
{
    auto state = std::make_unique<TArchiveMemberReader::TState>();
    state->Source = std::make_unique<TRangeSource>();
    state->Source->Read = Read;
    state->Source->At = At;
    state->Source->End = End;
    state->Source->PadTo = PadTo;
    state->Archive = archive_read_new();
    archive_read_support_format_zip(state->Archive);
    if (archive_read_open2(state->Archive, state->Source.get(), nullptr, &ReadRange, nullptr, nullptr) != ARCHIVE_OK) {
        Error = ArchiveError(state->Archive);
        return nullptr;
    }
    return state;
}

// Opens the data of Entry of Zip (its own entry, not a link's) from its
// local header; null with Error.
std::unique_ptr<TArchiveMemberReader::TState> OpenMemberData(const TZipArchive &Zip, const TZipArchive::TEntry &Entry,
                                                             QString &Error)
{
    if (!Entry.Fault.isEmpty()) {
        Error = Entry.Fault;
        return nullptr;
    }
    const TZipArchive::TRead read = Zip.Reader();
    // The local header names the lengths of its name and extra field; the
    // data ends with the length the archive gives it (and a data
    // descriptor of at most 24 bytes).
    const QByteArray local = read(Entry.HeaderAt, 30);
    if (local.size() < 30 || ZipLe32(local, 0) != LocalSignature) {
        Error = QStringLiteral("the entry's local header is missing");
        return nullptr;
    }
    const qint64 end = Entry.PackedSize < 0 ? std::numeric_limits<qint64>::max()
                                            : Entry.HeaderAt + 30 + ZipLe16(local, 26) + ZipLe16(local, 28)
                                                  + Entry.PackedSize + 24;
    auto state = OpenRange(read, Entry.HeaderAt, end, Entry.PackedSize >= 0 ? end : 0, Error);
    if (!state)
        return nullptr;
    const int next = archive_read_next_header(state->Archive, &state->Entry);
    if (next < ARCHIVE_WARN || next == ARCHIVE_EOF) {
        Error = next == ARCHIVE_EOF ? QStringLiteral("the entry is missing") : ArchiveError(state->Archive);
        return nullptr;
    }
    return state;
}

} // namespace

// Builds TZipArchive: the directory's records, or libarchive's walk.
class TZipArchiveBuilder
{
public:
    static void Build(TZipArchive &Zip, qint64 Size);

private:
    static bool ReadDirectory(TZipArchive &Zip, qint64 Size);
    static void Walk(TZipArchive &Zip, qint64 Size);
    static void Name(TZipArchive &Zip, const std::vector<QString> &Raw);
    static void ResolveLinks(TZipArchive &Zip);
};

void TZipArchiveBuilder::Build(TZipArchive &Zip, qint64 Size)
{
    if (!ReadDirectory(Zip, Size)) {
        Zip.FEntries.clear();
        Zip.FTotal = 0;
        Walk(Zip, Size);
    }
    ResolveLinks(Zip);
}

bool TZipArchiveBuilder::ReadDirectory(TZipArchive &Zip, qint64 Size)
{
    const TZipArchive::TRead read = Zip.Reader();
    // The end record: the last one that passes the checks, in the final 22
    // bytes plus the longest comment (a comment may hold the signature).
    const qint64 tailSize = std::min<qint64>(Size, 22 + 0xFFFF);
    const qint64 tailAt = Size - tailSize;
    const QByteArray tail = read(tailAt, tailSize);
    std::optional<TDirectoryPlace> place;
    for (qsizetype i = tail.size() - 22; i >= 0 && !place; --i)
        if (ZipLe32(tail, i) == EndSignature)
            place = CheckedEnd(tail, i, tailAt, Size, read);
    if (!place)
        return false;
    // The whole directory, record by record up to its end record, whatever
    // count the end record gives.
    const QByteArray directory = read(place->At, std::min(place->End - place->At, MaxDirectorySize));
    std::vector<QString> names;
    qsizetype at = 0;
    while (at + 46 <= directory.size() && ZipLe32(directory, at) == DirectorySignature) {
        const quint32 host = ZipLe16(directory, at + 4) >> 8;
        const quint32 flags = ZipLe16(directory, at + 8);
        const qsizetype nameSize = ZipLe16(directory, at + 28);
        const qsizetype extraSize = ZipLe16(directory, at + 30);
        const qsizetype commentSize = ZipLe16(directory, at + 32);
        if (at + 46 + nameSize + extraSize > directory.size())
            break;
        ++Zip.FTotal;
        if (Zip.FEntries.size() >= size_t(TArchiveItemLimits::MaxEntries)) {
            at += 46 + nameSize + extraSize + commentSize;
            continue;
        }
        TZipArchive::TEntry entry;
        const QByteArray bytes = directory.mid(at + 46, nameSize);
        quint64 size = ZipLe32(directory, at + 24);
        quint64 packed = ZipLe32(directory, at + 20);
        quint64 offset = ZipLe32(directory, at + 42);
        entry.DosDateTime = ZipLe32(directory, at + 12);
        const QString name = HeaderFields(bytes, flags, directory.mid(at + 46 + nameSize, extraSize),
                                          {&size, &packed, &offset}, entry.UnixTime);
        // The file type from the Unix mode of archivers on Unix and macOS.
        const quint32 mode = host == 3 || host == 19 ? ZipLe32(directory, at + 38) >> 16 : 0;
        const quint32 type = mode & 0170000;
        entry.Kind = type == 0040000 || Normalised(name).endsWith(QLatin1Char('/')) ? TZipArchive::zkFolder
                     : type == 0120000                                                ? TZipArchive::zkLink
                     : type == 0 || type == 0100000                                   ? TZipArchive::zkFile
                                                                                      : TZipArchive::zkOther;
        entry.HeaderAt = qint64(offset) + place->Correction;
        entry.Size = size > quint64(std::numeric_limits<qint64>::max()) ? -1 : qint64(size);
        entry.PackedSize = packed > quint64(Size) ? Size : qint64(packed);
        Zip.FEntries.push_back(entry);
        names.push_back(name);
        at += 46 + nameSize + extraSize + commentSize;
    }
    // Archive order: by local header (ties in the directory's order).
    std::vector<size_t> order(Zip.FEntries.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t A, size_t B) { return Zip.FEntries[A].HeaderAt < Zip.FEntries[B].HeaderAt; });
    std::vector<TZipArchive::TEntry> entries;
    std::vector<QString> sortedNames;
    for (const size_t i : order) {
        entries.push_back(Zip.FEntries[i]);
        sortedNames.push_back(names[i]);
    }
    Zip.FEntries = std::move(entries);
    Zip.FHasDirectory = true;
    Name(Zip, sortedNames);
    return true;
}

void TZipArchiveBuilder::Walk(TZipArchive &Zip, qint64 Size)
{
    // No directory: the local headers one after the other, each entry
    // found once, where its header stands, so that reading one later goes
    // straight to it.
    const TZipArchive::TRead read = Zip.Reader();
    std::vector<QString> names;
    qint64 at = 0;
    // A split archive's first part, or one written by a streaming tool,
    // may begin with a marker.
    if (const QByteArray mark = read(0, 8); mark.size() == 8 && ZipLe32(mark, 4) == LocalSignature
                                            && (ZipLe32(mark, 0) == DescriptorSignature || ZipLe32(mark, 0) == 0x30304b50))
        at = 4;
    const auto stop = [&](bool Cut, const QString &Why) {
        Zip.FCut = Cut;
        Zip.FError = Why;
    };
    for (;;) {
        const QByteArray head = read(at, 30);
        if (head.isEmpty() && at > 0)
            break; // the end of the file, after a whole entry
        if (head.size() < 4 && at == 0) {
            stop(false, QStringLiteral("it is not a ZIP archive"));
            break;
        }
        if (head.size() >= 4 && ZipLe32(head, 0) != LocalSignature) {
            // What follows the entries: a directory the end record did not
            // lead to, or bytes that are no archive.
            const quint32 signature = ZipLe32(head, 0);
            if (signature == DirectorySignature || signature == EndSignature || signature == Zip64EndSignature)
                break;
            stop(false, at == 0 ? QStringLiteral("it is not a ZIP archive") : QStringLiteral("the archive is damaged"));
            break;
        }
        if (head.size() < 30) {
            stop(true, QStringLiteral("the archive is cut short"));
            break;
        }
        const quint32 flags = ZipLe16(head, 6);
        const quint32 method = ZipLe16(head, 8);
        const qint64 nameSize = ZipLe16(head, 26), extraSize = ZipLe16(head, 28);
        const QByteArray fields = read(at + 30, nameSize + extraSize);
        if (fields.size() < nameSize + extraSize) {
            stop(true, QStringLiteral("the archive is cut short"));
            break;
        }
        TZipArchive::TEntry entry;
        entry.HeaderAt = at;
        entry.DosDateTime = ZipLe32(head, 10);
        quint64 size = ZipLe32(head, 22), packed = ZipLe32(head, 18);
        bool zip64 = false;
        const QByteArray bytes = fields.left(nameSize);
        const QString name = HeaderFields(bytes, flags, fields.mid(nameSize), {&size, &packed}, entry.UnixTime, &zip64);
        entry.Kind = Normalised(name).endsWith(QLatin1Char('/')) ? TZipArchive::zkFolder : TZipArchive::zkFile;
        const qint64 dataAt = at + 30 + nameSize + extraSize;
        // Where the data ends: by the header's length, or, when the sizes
        // follow the data (bit 3), where the data itself ends.
        TDataEnd end;
        if (!(flags & 8) || (method != 8 && packed != 0 && packed != 0xFFFFFFFF))
            end = packed > quint64(Size - dataAt) ? TDataEnd{-1, TDataEnd::Cut} : TDataEnd{dataAt + qint64(packed)};
        else
            end = FindDataEnd(read, method, dataAt, zip64);
        qint64 next = end.At;
        if (end.Kind == TDataEnd::Found && (flags & 8)) {
            // The data descriptor: its signature (most tools write it), the
            // CRC, then both sizes (8 bytes each in a ZIP64 entry).
            const qint64 wide = zip64 ? 8 : 4;
            const QByteArray descriptor = read(end.At, 4 + 4 + 2 * wide);
            const qint64 skip = descriptor.size() >= 4 && ZipLe32(descriptor, 0) == DescriptorSignature ? 4 : 0;
            if (descriptor.size() < skip + 4 + 2 * wide) {
                end.Kind = TDataEnd::Cut;
            } else {
                packed = quint64(end.At - dataAt);
                size = zip64 ? ZipLe64(descriptor, skip + 4 + wide) : ZipLe32(descriptor, skip + 4 + wide);
                next = end.At + skip + 4 + 2 * wide;
            }
        }
        ++Zip.FTotal;
        const bool kept = Zip.FEntries.size() < size_t(TArchiveItemLimits::MaxEntries);
        // A size that follows data the file does not hold whole is unknown.
        if (end.Kind == TDataEnd::Found || !(flags & 8))
            entry.Size = size > quint64(std::numeric_limits<qint64>::max()) ? -1 : qint64(size);
        if (end.Kind == TDataEnd::Found)
            entry.PackedSize = qint64(packed);
        if (end.Kind == TDataEnd::Cut)
            entry.Fault = QString::fromLatin1(ArchiveCutEntryText);
        else if (end.Kind == TDataEnd::Damaged)
            entry.Fault = QStringLiteral("The archive is damaged: this entry cannot be read.");
        if (kept) {
            Zip.FEntries.push_back(entry);
            names.push_back(name);
        }
        if (end.Kind != TDataEnd::Found) {
            // Nothing after it can be found; what can be of it is read
            // through its own header.
            if (end.Kind == TDataEnd::Cut)
                stop(true, QStringLiteral("the archive is cut short"));
            else
                stop(false, QStringLiteral("the archive is damaged"));
            break;
        }
        at = next;
    }
    Name(Zip, names);
}

void TZipArchiveBuilder::Name(TZipArchive &Zip, const std::vector<QString> &Raw)
{
    // First every name the archive holds, each its first entry's; then the
    // later entries of a name get the first free names that no entry
    // holds, so a name given to one never takes another's own. Names are
    // compared exactly.
    std::vector<QString> paths(Zip.FEntries.size());
    QSet<QString> held;
    for (size_t i = 0; i < Zip.FEntries.size(); ++i) {
        TZipArchive::TEntry &entry = Zip.FEntries[i];
        entry.RawName = Raw[i];
        if (entry.Kind == TZipArchive::zkFile)
            entry.Content = int(i);
        // Archivers that pack "." write its entries as "./a.eml" (and "./"
        // for the folder itself): those stay inside the archive.
        const QString name = Normalised(Raw[i]);
        qsizetype dots = 0;
        while (name.mid(dots, 2) == QLatin1String("./"))
            dots += 2;
        if (dots > 0 && dots == name.size())
            continue; // the archive's own folder
        QStringList steps;
        if (!SafeEntryName(name.mid(dots), steps)) {
            ++Zip.FUnsafe;
            continue;
        }
        if (entry.Kind == TZipArchive::zkFolder) {
            entry.Name = steps.join(QLatin1Char('/')) + QLatin1Char('/');
            continue;
        }
        if (entry.Kind == TZipArchive::zkOther) {
            ++Zip.FNotFiles;
            continue;
        }
        paths[i] = steps.join(QLatin1Char('/'));
        held.insert(paths[i]);
    }
    QHash<QString, qint64> lastNumbers; // per name: the last number given to an entry of it
    for (size_t i = 0; i < paths.size(); ++i) {
        if (paths[i].isEmpty())
            continue;
        TZipArchive::TEntry &entry = Zip.FEntries[i];
        entry.Name = !Zip.FFiles.contains(paths[i])
                         ? paths[i]
                         : FreeEntryName(
                               paths[i],
                               [&](const QString &Candidate) { return held.contains(Candidate) || Zip.FFiles.contains(Candidate); },
                               &lastNumbers[paths[i]]);
        Zip.FFiles.insert(entry.Name, int(i));
    }
}

void TZipArchiveBuilder::ResolveLinks(TZipArchive &Zip)
{
    // A link's data is the name it points at, from its own folder. One that
    // leads (through other links) to a file of the archive reads that file;
    // any other is not listed.
    std::vector<QString> targets(Zip.FEntries.size());
    for (size_t i = 0; i < Zip.FEntries.size(); ++i) {
        const TZipArchive::TEntry &entry = Zip.FEntries[i];
        if (entry.Kind != TZipArchive::zkLink || entry.Name.isEmpty())
            continue;
        QString error;
        const auto state = OpenMemberData(Zip, entry, error);
        if (!state)
            continue;
        QByteArray text(MaxLinkTarget, Qt::Uninitialized);
        qint64 got = 0;
        for (la_ssize_t n; got < MaxLinkTarget
                           && (n = archive_read_data(state->Archive, text.data() + got, size_t(MaxLinkTarget - got))) > 0;)
            got += n;
        text.truncate(got);
        QStringList folder = entry.Name.split(QLatin1Char('/'));
        folder.removeLast();
        targets[i] = LinkedName(folder, DecodeZipName(text));
    }
    for (size_t i = 0; i < Zip.FEntries.size(); ++i) {
        TZipArchive::TEntry &entry = Zip.FEntries[i];
        if (entry.Kind != TZipArchive::zkLink || entry.Name.isEmpty())
            continue;
        int at = int(i);
        for (int hop = 0; hop < MaxLinkHops && at >= 0 && Zip.FEntries[size_t(at)].Kind == TZipArchive::zkLink; ++hop)
            at = targets[size_t(at)].isEmpty() ? -1 : Zip.Find(targets[size_t(at)]);
        if (at >= 0 && Zip.FEntries[size_t(at)].Kind == TZipArchive::zkFile) {
            entry.Content = at;
            entry.Size = Zip.FEntries[size_t(at)].Size;
        } else {
            Zip.FFiles.remove(entry.Name);
            entry.Name.clear();
            ++Zip.FNotFiles;
        }
    }
}

int TZipArchive::Find(const QString &Name) const
{
    return FFiles.value(Name, -1);
}

TZipArchive::TRead TZipArchive::Reader() const
{
    if (FData) {
        const QByteArray *data = FData;
        return [data](qint64 At, qint64 Size) { return data->mid(At, Size); };
    }
    auto file = std::make_shared<TFileReadHandle>(FPath);
    return [file](qint64 At, qint64 Size) {
        if (!file->IsOpen() || At < 0 || At >= file->Size())
            return QByteArray();
        Size = std::min(Size, file->Size() - At);
        QByteArray bytes(qsizetype(Size), Qt::Uninitialized);
        bytes.truncate(file->ReadAt(bytes.data(), Size, At));
        return bytes;
    };
}

qint64 TZipArchive::ModifiedSecs(const TEntry &Entry)
{
    if (Entry.UnixTime >= 0)
        return Entry.UnixTime;
    if (Entry.DosDateTime == 0)
        return 0;
    // DOS times are local times.
    const quint32 time = Entry.DosDateTime & 0xFFFF, date = Entry.DosDateTime >> 16;
    const QDate day(int(date >> 9) + 1980, int((date >> 5) & 15), int(date & 31));
    const QTime clock(int(time >> 11), int((time >> 5) & 63), int(time & 31) * 2);
    if (!day.isValid() || !clock.isValid())
        return 0;
    // The offset at the wall time read as UTC, then at the instant that
    // gives: two steps settle every time but those a change of the zone
    // skips or repeats. The conversion keeps the zone it read (mktime, as
    // QDateTime's local time uses it, reads the zone file at every call).
    const qint64 wall = QDateTime(day, clock, Qt::UTC).toSecsSinceEpoch();
    const auto localOf = [](qint64 Utc) { return UtcMSecsToLocalMSecs(Utc * 1000) / 1000; };
    qint64 utc = wall - (localOf(wall) - wall);
    const qint64 back = localOf(utc);
    if (back != wall)
        utc += wall - back;
    return utc;
}

namespace {

// The archives read last, while their files stay as they were.
struct TZipCache
{
    struct TItem
    {
        QString Path;
        qint64 Size = 0, Secs = 0, NSecs = 0;
        std::shared_ptr<const TZipArchive> Archive;
    };
    std::mutex Lock;
    std::vector<TItem> Items; // the most recent last
    static constexpr size_t MaxItems = 4;
};

TZipCache &ZipCache()
{
    static TZipCache cache;
    return cache;
}

} // namespace

std::shared_ptr<const TZipArchive> TZipArchive::OfFile(const QString &Archive)
{
    const TFileStatus status = FileStatusOf(Archive);
    TZipCache &cache = ZipCache();
    {
        std::lock_guard<std::mutex> lock(cache.Lock);
        for (auto it = cache.Items.begin(); it != cache.Items.end(); ++it)
            if (it->Path == Archive && it->Size == status.Size && it->Secs == status.ModifiedSecs
                && it->NSecs == status.ModifiedNSecs) {
                auto found = it->Archive;
                std::rotate(it, it + 1, cache.Items.end());
                return found;
            }
    }
    auto zip = std::make_shared<TZipArchive>();
    zip->FPath = Archive;
    {
        const TFileReadHandle file(Archive);
        if (!file.IsOpen() || !status.IsFile) {
            zip->FError = QStringLiteral("Could not read the archive \"%1\": %2.")
                              .arg(Shown(Archive), QStringLiteral("it cannot be opened"));
            return zip;
        }
        TZipArchiveBuilder::Build(*zip, file.Size());
    }
    if (!zip->FError.isEmpty())
        zip->FError = QStringLiteral("Could not read the archive \"%1\": %2.").arg(Shown(Archive), zip->FError);
    std::lock_guard<std::mutex> lock(cache.Lock);
    cache.Items.push_back(TZipCache::TItem{Archive, status.Size, status.ModifiedSecs, status.ModifiedNSecs, zip});
    if (cache.Items.size() > TZipCache::MaxItems)
        cache.Items.erase(cache.Items.begin());
    return zip;
}

std::shared_ptr<const TZipArchive> TZipArchive::OfData(const QByteArray &Data)
{
    auto zip = std::make_shared<TZipArchive>();
    zip->FDataCopy = Data;
    zip->FData = &zip->FDataCopy;
    TZipArchiveBuilder::Build(*zip, Data.size());
    if (!zip->FError.isEmpty())
        zip->FError = QStringLiteral("Could not read the archive: %1.").arg(zip->FError);
    return zip;
}

QString FreeEntryName(const QString &Name, const std::function<bool(const QString &)> &Taken, qint64 *LastNumber)
{
    // The one form of free names; the number goes before the extension of
    // the last step.
    return FreeFileName(Name, Taken, LastNumber);
}

TArchiveWalk::TArchiveWalk(const QString &Archive) : FArchive(TZipArchive::OfFile(Archive)) {}

bool TArchiveWalk::Next()
{
    FName.clear();
    FSteps.clear();
    FFolder = false;
    if (++FIndex >= FArchive->Count())
        return false;
    const TZipArchive::TEntry &entry = FArchive->Entry(FIndex);
    FName = entry.Name;
    FFolder = entry.Kind == TZipArchive::zkFolder;
    if (!FName.isEmpty())
        FSteps = WithoutSlash(FName).split(QLatin1Char('/'));
    return true;
}

QString ArchiveListingNote(const QString &Archive)
{
    const auto zip = TZipArchive::OfFile(Archive);
    QStringList notes;
    const QLocale locale;
    if (zip->Total() > zip->Count())
        notes << QStringLiteral("%1 of %2 entries listed: an archive is listed up to %1 entries")
                     .arg(locale.toString(zip->Count()), locale.toString(zip->Total()));
    if (zip->Unsafe() > 0)
        notes << (zip->Unsafe() == 1 ? QStringLiteral("1 entry not listed: its name leads out of the archive")
                                     : QStringLiteral("%1 entries not listed: their names lead out of the archive")
                                           .arg(locale.toString(zip->Unsafe())));
    if (zip->NotFiles() > 0)
        notes << (zip->NotFiles() == 1
                      ? QStringLiteral("1 entry not listed: it is a link or device, not a file of the archive")
                      : QStringLiteral("%1 entries not listed: they are links or devices, not files of the archive")
                            .arg(locale.toString(zip->NotFiles())));
    if (zip->IsCut())
        notes << QStringLiteral("the archive is cut short: any entries after the last one listed are missing");
    return notes.join(QStringLiteral("; "));
}

bool HasZipExtension(const QString &Path)
{
    return WithoutSlash(Path).endsWith(QLatin1String(".zip"), Qt::CaseInsensitive);
}

bool SplitArchivePath(const QString &Path, QString &Archive, QString &Inner)
{
    const QString normal = Normalised(Path);
    QString p = WithoutSlash(normal);
    QString rest = normal.endsWith(QLatin1Char('/')) && p != normal ? QStringLiteral("/") : QString();
    bool first = true;
    while (!p.isEmpty() && p != QLatin1String("/")) {
        const TFileStatus info = FileStatusOf(p);
        if (info.Exists) {
            if (!info.IsFile || !HasZipExtension(p))
                return false;
            Archive = p;
            Inner = first ? QString() : rest;
            return true;
        }
        const int cut = p.lastIndexOf(QLatin1Char('/'));
        if (cut < 0)
            return false;
        rest = p.mid(cut + 1) + (first ? rest : QLatin1Char('/') + rest);
        first = false;
        p = p.left(cut);
    }
    return false;
}

bool SafeEntryName(const QString &Name, QStringList &Steps)
{
    QString n = Normalised(Name);
    if (n.endsWith(QLatin1Char('/')))
        n.chop(1);
    if (n.isEmpty() || n.startsWith(QLatin1Char('/')))
        return false;
    Steps = n.split(QLatin1Char('/'));
    if (Steps.size() > TArchiveItemLimits::MaxDepth + 1)
        return false;
    for (const QString &s : Steps)
        if (s.isEmpty() || s == QLatin1String(".") || s == QLatin1String("..") || s.contains(QChar(0)))
            return false;
    return true;
}

bool IsArchiveItemPath(const QString &Path)
{
    QString archive, inner;
    QStringList steps;
    return SplitArchivePath(Path, archive, inner) && !inner.isEmpty() && SafeEntryName(inner, steps);
}

TArchiveMemberReader::TArchiveMemberReader() = default;
TArchiveMemberReader::~TArchiveMemberReader() = default;

bool TArchiveMemberReader::Open(const QString &ItemPath, qint64 MaxBytes, QString &Error)
{
    FState.reset();
    FItemPath = ItemPath;
    QString archive, inner;
    QStringList wanted;
    if (!SplitArchivePath(ItemPath, archive, inner) || inner.isEmpty() || inner.endsWith(QLatin1Char('/'))
        || !SafeEntryName(inner, wanted)) {
        Error = QStringLiteral("\"%1\" is no file inside a ZIP archive.").arg(Shown(ItemPath));
        return false;
    }
    const auto zip = TZipArchive::OfFile(archive);
    const int index = zip->Find(wanted.join(QLatin1Char('/')));
    if (index < 0) {
        Error = zip->Count() == 0 && !zip->Error().isEmpty()
                    ? zip->Error()
                    : QStringLiteral("The archive \"%1\" holds no file \"%2\".").arg(Shown(archive), Shown(inner));
        return false;
    }
    return Open(zip, index, ItemPath, MaxBytes, Error);
}

bool TArchiveMemberReader::Open(const std::shared_ptr<const TZipArchive> &Archive, int Index, const QString &ItemPath,
                                qint64 MaxBytes, QString &Error)
{
    FState.reset();
    FItemPath = ItemPath;
    FDeclaredSize = -1;
    FModified = 0;
    FMaxBytes = MaxBytes;
    FRead = 0;
    const TZipArchive::TEntry &named = Archive->Entry(Index);
    if (named.Content < 0) {
        Error = QStringLiteral("\"%1\" is no file inside a ZIP archive.").arg(Shown(ItemPath));
        return false;
    }
    const TZipArchive::TEntry &entry = Archive->Entry(named.Content);
    if (!entry.Fault.isEmpty()) {
        Error = QStringLiteral("\"%1\" cannot be read. %2").arg(Shown(ItemPath), entry.Fault);
        return false;
    }
    FDeclaredSize = entry.Size;
    FModified = TZipArchive::ModifiedSecs(named);
    if (FDeclaredSize > MaxBytes) {
        Error = QStringLiteral("\"%1\" is too large to be read from its archive (%2 bytes).")
                    .arg(Shown(ItemPath))
                    .arg(FDeclaredSize);
        return false;
    }
    QString why;
    FState = OpenMemberData(*Archive, entry, why);
    if (!FState) {
        Error = QStringLiteral("Could not read \"%1\" from its archive: %2.").arg(Shown(ItemPath), why);
        return false;
    }
    return true;
}

qint64 TArchiveMemberReader::Read(char *Data, qint64 Size, QString &Error)
{
    if (!FState) {
        Error = QStringLiteral("\"%1\" is not open.").arg(Shown(FItemPath));
        return -1;
    }
    const la_ssize_t n = archive_read_data(FState->Archive, Data, size_t(Size));
    if (n < 0) {
        Error = QStringLiteral("Could not read \"%1\" from its archive: %2.").arg(Shown(FItemPath), ArchiveError(FState->Archive));
        FState.reset();
        return -1;
    }
    FRead += n;
    // The declared size may lie (an archive bomb): the limit counts what
    // comes out.
    if (FRead > FMaxBytes || (FDeclaredSize >= 0 && FRead > FDeclaredSize)) {
        Error = QStringLiteral("\"%1\" holds more data than its archive declares or than can be read (%2 bytes).")
                    .arg(Shown(FItemPath))
                    .arg(qMin(FMaxBytes, FDeclaredSize >= 0 ? FDeclaredSize : FMaxBytes));
        FState.reset();
        return -1;
    }
    if (n == 0 && FDeclaredSize >= 0 && FRead != FDeclaredSize) {
        Error = QStringLiteral("\"%1\" is cut short in its archive (%2 of %3 bytes).")
                    .arg(Shown(FItemPath))
                    .arg(FRead)
                    .arg(FDeclaredSize);
        FState.reset();
        return -1;
    }
    return qint64(n);
}

bool ReadArchiveItem(const QString &ItemPath, qint64 MaxBytes, QByteArray &Data, QString &Error)
{
    Data.clear();
    TArchiveMemberReader reader;
    if (!reader.Open(ItemPath, MaxBytes, Error))
        return false;
    if (reader.DeclaredSize() > 0)
        Data.reserve(qsizetype(reader.DeclaredSize()));
    char block[64 * 1024];
    for (;;) {
        const qint64 n = reader.Read(block, sizeof block, Error);
        if (n < 0) {
            Data.clear();
            return false;
        }
        if (n == 0)
            return true;
        Data.append(block, qsizetype(n));
    }
}

bool CopyArchiveItem(const QString &ItemPath, QIODevice &Target, QString &Error)
{
    TArchiveMemberReader reader;
    if (!reader.Open(ItemPath, TArchiveItemLimits::MaxMemberSize, Error))
        return false;
    char block[64 * 1024];
    for (;;) {
        const qint64 n = reader.Read(block, sizeof block, Error);
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (Target.write(block, n) != n) {
            Error = QStringLiteral("Could not write the copy of \"%1\": %2.").arg(Shown(ItemPath), Target.errorString());
            return false;
        }
    }
}

namespace {

// The listed entry an item path names, in the archive Zip; -1 for none.
int ListedIndex(const QString &ItemPath, std::shared_ptr<const TZipArchive> &Zip)
{
    QString archive, inner;
    QStringList steps;
    if (!SplitArchivePath(ItemPath, archive, inner) || inner.isEmpty() || !SafeEntryName(inner, steps))
        return -1;
    Zip = TZipArchive::OfFile(archive);
    return Zip->Find(steps.join(QLatin1Char('/')));
}

} // namespace

bool ArchiveItemStatus(const QString &ItemPath, qint64 &Size, qint64 &ModifiedSecs)
{
    std::shared_ptr<const TZipArchive> zip;
    const int index = ListedIndex(ItemPath, zip);
    if (index < 0)
        return false;
    const TZipArchive::TEntry &entry = zip->Entry(index);
    Size = entry.Size;
    ModifiedSecs = TZipArchive::ModifiedSecs(entry);
    return true;
}

QString ArchiveItemFault(const QString &ItemPath)
{
    std::shared_ptr<const TZipArchive> zip;
    const int index = ListedIndex(ItemPath, zip);
    return index < 0 || zip->Entry(index).Content < 0 ? QString() : zip->Entry(zip->Entry(index).Content).Fault;
}

bool IsNestedArchiveItem(const QString &ItemPath)
{
    return HasZipExtension(ItemPath) && !ItemPath.endsWith(QLatin1Char('/')) && IsArchiveItemPath(ItemPath);
}

QString NestedArchiveText(const QString &ItemPath)
{
    QString archive, inner;
    SplitArchivePath(ItemPath, archive, inner);
    return QStringLiteral("\"%1\" is a ZIP archive inside the archive \"%2\". Copy it out of the archive to a folder "
                          "to open it.")
        .arg(Shown(inner), Shown(archive));
}
