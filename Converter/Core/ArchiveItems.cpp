#include "ArchiveItems.h"

#include "FileNameBytes.h"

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

QString ArchiveEntryName(struct archive_entry *Entry)
{
    const char *utf8 = archive_entry_pathname_utf8(Entry);
    if (utf8)
        return QString::fromUtf8(utf8);
    const char *raw = archive_entry_pathname(Entry);
    return raw ? QString::fromLocal8Bit(raw) : QString();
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

struct TArchiveMemberReader::TState
{
    struct archive *A = nullptr;
    ~TState()
    {
        if (A)
            archive_read_free(A);
    }
};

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
    auto state = std::make_unique<TState>();
    state->A = archive_read_new();
    archive_read_support_format_zip(state->A);
    const QByteArray path = EncodeFileName(archive);
    if (archive_read_open_filename(state->A, path.constData(), 64 * 1024) != ARCHIVE_OK) {
        Error = QStringLiteral("Could not read the archive \"%1\": %2.").arg(Shown(archive), ArchiveError(state->A));
        return false;
    }
    struct archive_entry *entry = nullptr;
    for (int count = 0; count < TArchiveItemLimits::MaxEntries; ++count) {
        const int next = archive_read_next_header(state->A, &entry);
        if (next == ARCHIVE_EOF)
            break;
        if (next < ARCHIVE_WARN) {
            Error = QStringLiteral("Could not read the archive \"%1\": %2.").arg(Shown(archive), ArchiveError(state->A));
            return false;
        }
        QStringList steps;
        if (archive_entry_filetype(entry) == AE_IFREG && SafeEntryName(ArchiveEntryName(entry), steps)
            && steps == wanted && !Normalised(ArchiveEntryName(entry)).endsWith(QLatin1Char('/'))) {
            FDeclaredSize = archive_entry_size_is_set(entry) ? qint64(archive_entry_size(entry)) : -1;
            FModified = archive_entry_mtime_is_set(entry) ? qint64(archive_entry_mtime(entry)) : 0;
            if (FDeclaredSize > MaxBytes) {
                Error = QStringLiteral("\"%1\" is too large to be read from its archive (%2 bytes).")
                            .arg(Shown(ItemPath))
                            .arg(FDeclaredSize);
                return false;
            }
            FState = std::move(state);
            return true;
        }
        archive_read_data_skip(state->A);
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
    const la_ssize_t n = archive_read_data(FState->A, Data, size_t(Size));
    if (n < 0) {
        Error = QStringLiteral("Could not read \"%1\" from its archive: %2.").arg(Shown(FItemPath), ArchiveError(FState->A));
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
