#include "ArchiveItems.h"

#include "FileNameBytes.h"
#include "xCodePage.h"
#include "xFileUtil.h"

#include <QDir>
#include <QIODevice>
#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include <algorithm>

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

// Reads the central directory through Read (bytes at an offset, fewer at
// the end) of an archive of Size bytes.
class TZipDirectoryReader
{
public:
    using TRead = std::function<QByteArray(qint64 At, qint64 Size)>;
    static TZipDirectoryNames Read(qint64 Size, const TRead &Read);
};

TZipDirectoryNames TZipDirectoryReader::Read(qint64 Size, const TRead &Read)
{
    TZipDirectoryNames result;
    // The end record: the last one in the final 22 bytes plus the longest
    // comment.
    const qint64 tailSize = std::min<qint64>(Size, 22 + 0xFFFF);
    const qint64 tailAt = Size - tailSize;
    const QByteArray tail = Read(tailAt, tailSize);
    qsizetype end = -1;
    for (qsizetype i = tail.size() - 22; i >= 0; --i)
        if (ZipLe32(tail, i) == 0x06054b50) {
            end = i;
            break;
        }
    if (end < 0)
        return result;
    const qint64 endAt = tailAt + end;
    quint64 count = ZipLe16(tail, end + 10);
    quint64 directorySize = ZipLe32(tail, end + 12);
    quint64 directoryAt = ZipLe32(tail, end + 16);
    if (count == 0xFFFF || directorySize == 0xFFFFFFFF || directoryAt == 0xFFFFFFFF) {
        // ZIP64: its end record, found through the locator just before.
        if (endAt < 20)
            return result;
        const QByteArray locator = Read(endAt - 20, 20);
        if (locator.size() < 20 || ZipLe32(locator, 0) != 0x07064b50)
            return result;
        const quint64 recordAt = ZipLe64(locator, 8);
        if (recordAt > quint64(Size))
            return result;
        const QByteArray record = Read(qint64(recordAt), 56);
        if (record.size() < 56 || ZipLe32(record, 0) != 0x06064b50)
            return result;
        count = ZipLe64(record, 32);
        directorySize = ZipLe64(record, 40);
        directoryAt = ZipLe64(record, 48);
    } else if (directorySize + directoryAt < quint64(endAt)) {
        // Bytes before the archive (a self-extracting program): the
        // directory lies right before its end record.
        directoryAt = quint64(endAt) - directorySize;
    }
    if (directorySize > quint64(MaxDirectorySize) || directoryAt > quint64(Size)
        || directorySize > quint64(Size) - directoryAt)
        return result;
    const QByteArray directory = Read(qint64(directoryAt), qint64(directorySize));
    std::vector<TZipDirectoryNames::TItem> items;
    qsizetype at = 0;
    while (at + 46 <= directory.size() && items.size() < std::min<quint64>(count, TArchiveItemLimits::MaxEntries + 1)
           && ZipLe32(directory, at) == 0x02014b50) {
        const qsizetype nameSize = ZipLe16(directory, at + 28);
        const qsizetype extraSize = ZipLe16(directory, at + 30);
        const qsizetype commentSize = ZipLe16(directory, at + 32);
        if (at + 46 + nameSize + extraSize > directory.size())
            break;
        TZipDirectoryNames::TItem item;
        item.Bytes = directory.mid(at + 46, nameSize);
        quint64 offset = ZipLe32(directory, at + 42);
        const QByteArray extra = directory.mid(at + 46 + nameSize, extraSize);
        for (qsizetype e = 0; e + 4 <= extra.size();) {
            const quint32 id = ZipLe16(extra, e);
            const qsizetype size = ZipLe16(extra, e + 2);
            const qsizetype body = e + 4;
            if (body + size > extra.size())
                break;
            if (id == 0x0001 && offset == 0xFFFFFFFF) {
                // ZIP64 values in their order, each only where its field
                // of the header is full.
                qsizetype v = body;
                if (ZipLe32(directory, at + 24) == 0xFFFFFFFF)
                    v += 8;
                if (ZipLe32(directory, at + 20) == 0xFFFFFFFF)
                    v += 8;
                if (v + 8 <= body + size)
                    offset = ZipLe64(extra, v);
            } else if (id == 0x7075 && size >= 5 && quint8(extra[body]) == 1) {
                // Info-ZIP's Unicode path: valid only for the name whose
                // CRC it carries.
                const QByteArray unicode = extra.mid(body + 5, size - 5);
                const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef *>(item.Bytes.constData()),
                                                  uInt(item.Bytes.size())));
                if (ZipLe32(extra, body + 1) == crc && IsUtf8Name(unicode))
                    item.Unicode = QString::fromUtf8(unicode);
            }
            e = body + size;
        }
        item.Offset = qint64(offset);
        items.push_back(std::move(item));
        at += 46 + nameSize + extraSize + commentSize;
    }
    // The reader's order: by local header, an offset met twice counted once.
    std::stable_sort(items.begin(), items.end(), [](const auto &A, const auto &B) { return A.Offset < B.Offset; });
    items.erase(std::unique(items.begin(), items.end(), [](const auto &A, const auto &B) { return A.Offset == B.Offset; }),
                items.end());
    result.FItems = std::move(items);
    return result;
}

TZipDirectoryNames TZipDirectoryNames::OfFile(const QString &Archive)
{
    const TFileReadHandle file(Archive);
    if (!file.IsOpen())
        return {};
    return TZipDirectoryReader::Read(file.Size(), [&file](qint64 At, qint64 Size) {
        QByteArray bytes(qsizetype(Size), Qt::Uninitialized);
        bytes.truncate(file.ReadAt(bytes.data(), Size, At));
        return bytes;
    });
}

TZipDirectoryNames TZipDirectoryNames::OfData(const QByteArray &Data)
{
    return TZipDirectoryReader::Read(Data.size(), [&Data](qint64 At, qint64 Size) { return Data.mid(At, Size); });
}

QString TZipDirectoryNames::Name(int Index) const
{
    if (Index < 0 || Index >= Count())
        return QString();
    const TItem &item = FItems[size_t(Index)];
    return item.Unicode.isEmpty() ? DecodeZipName(item.Bytes) : item.Unicode;
}

QString ZipEntryName(struct archive_entry *Entry, int Index, std::optional<TZipDirectoryNames> &Names,
                     const std::function<TZipDirectoryNames()> &Load)
{
    if (archive_entry_pathname_utf8(Entry) || archive_entry_pathname(Entry))
        return ArchiveEntryName(Entry, true);
    if (!Names)
        Names = Load();
    return Names->Name(Index);
}

QString FreeEntryName(const QString &Name, const std::function<bool(const QString &)> &Taken)
{
    // The one form of free names; the number goes before the extension of
    // the last step.
    return FreeFileName(Name, Taken);
}

TArchiveWalk::TArchiveWalk(const QString &Archive) : FArchivePath(Archive)
{
    FArchive = archive_read_new();
    archive_read_support_format_zip(FArchive);
    const QByteArray path = EncodeFileName(Archive);
    if (archive_read_open_filename(FArchive, path.constData(), 64 * 1024) != ARCHIVE_OK) {
        FError = QStringLiteral("Could not read the archive \"%1\": %2.").arg(Shown(Archive), ArchiveError(FArchive));
        archive_read_free(FArchive);
        FArchive = nullptr;
    }
}

TArchiveWalk::~TArchiveWalk()
{
    if (FArchive)
        archive_read_free(FArchive);
}

bool TArchiveWalk::Next()
{
    FName.clear();
    FSteps.clear();
    FFolder = false;
    if (!FArchive || FCount >= TArchiveItemLimits::MaxEntries)
        return false;
    if (FCount++ > 0)
        archive_read_data_skip(FArchive);
    const int next = archive_read_next_header(FArchive, &FEntry);
    if (next == ARCHIVE_EOF)
        return false;
    if (next < ARCHIVE_WARN) {
        FError = QStringLiteral("Could not read the archive \"%1\": %2.").arg(Shown(FArchivePath), ArchiveError(FArchive));
        return false;
    }
    const QString name = Normalised(
        ZipEntryName(FEntry, FCount - 1, FDirectory, [this] { return TZipDirectoryNames::OfFile(FArchivePath); }));
    if (!SafeEntryName(name, FSteps)) {
        FSteps.clear();
        return true;
    }
    FFolder = archive_entry_filetype(FEntry) == AE_IFDIR || name.endsWith(QLatin1Char('/'));
    FName = FSteps.join(QLatin1Char('/'));
    if (FFolder) {
        FName += QLatin1Char('/');
        return true;
    }
    FName = FreeEntryName(FName, [this](const QString &Candidate) { return FFiles.contains(Candidate); });
    FFiles.insert(FName);
    FSteps = FName.split(QLatin1Char('/'));
    return true;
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
    FDeclaredSize = -1;
    FModified = 0;
    FMaxBytes = MaxBytes;
    FRead = 0;
    QString archive, inner;
    QStringList wanted;
    if (!SplitArchivePath(ItemPath, archive, inner) || inner.isEmpty() || inner.endsWith(QLatin1Char('/'))
        || !SafeEntryName(inner, wanted)) {
        Error = QStringLiteral("\"%1\" is no file inside a ZIP archive.").arg(Shown(ItemPath));
        return false;
    }
    auto walk = std::make_unique<TArchiveWalk>(archive);
    if (!walk->IsOpen()) {
        Error = walk->Error();
        return false;
    }
    const QString wantedName = wanted.join(QLatin1Char('/'));
    while (walk->Next()) {
        if (walk->IsFolder() || walk->Name() != wantedName || archive_entry_filetype(walk->Entry()) != AE_IFREG)
            continue;
        struct archive_entry *entry = walk->Entry();
        FDeclaredSize = archive_entry_size_is_set(entry) ? qint64(archive_entry_size(entry)) : -1;
        FModified = archive_entry_mtime_is_set(entry) ? qint64(archive_entry_mtime(entry)) : 0;
        if (FDeclaredSize > MaxBytes) {
            Error = QStringLiteral("\"%1\" is too large to be read from its archive (%2 bytes).")
                        .arg(Shown(ItemPath))
                        .arg(FDeclaredSize);
            return false;
        }
        FState = std::move(walk);
        return true;
    }
    if (!walk->Error().isEmpty()) {
        Error = walk->Error();
        return false;
    }
    Error = QStringLiteral("The archive \"%1\" holds no file \"%2\".").arg(Shown(archive), Shown(inner));
    return false;
}

qint64 TArchiveMemberReader::Read(char *Data, qint64 Size, QString &Error)
{
    if (!FState) {
        Error = QStringLiteral("\"%1\" is not open.").arg(Shown(FItemPath));
        return -1;
    }
    const la_ssize_t n = archive_read_data(FState->Handle(), Data, size_t(Size));
    if (n < 0) {
        Error = QStringLiteral("Could not read \"%1\" from its archive: %2.").arg(Shown(FItemPath), ArchiveError(FState->Handle()));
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
