#include "ArchiveItems.h"

#include "FileNameBytes.h"
#include "xCodePage.h"

#include <QDir>
#include <QIODevice>
#include <archive.h>
#include <archive_entry.h>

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
    if (!Zip)
        return DecodeFileName(bytes);
    bool ok = false;
    const QString text = DecodeCodePage(bytes, 437, &ok);
    return ok ? text : DecodeFileName(bytes);
}

QString FreeEntryName(const QString &Name, const std::function<bool(const QString &)> &Taken)
{
    if (!Taken(Name))
        return Name;
    // The number goes before the extension of the last step.
    const int slash = int(Name.lastIndexOf(QLatin1Char('/')));
    const int dot = int(Name.lastIndexOf(QLatin1Char('.')));
    const int cut = dot > slash + 1 ? dot : int(Name.size());
    for (int n = 2;; ++n) {
        const QString candidate = Name.left(cut) + QStringLiteral(" (%1)").arg(n) + Name.mid(cut);
        if (!Taken(candidate))
            return candidate;
    }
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
    const QString name = Normalised(ArchiveEntryName(FEntry, true));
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
