// Feeds arbitrary bytes as a ".zip" file to the items inside archives: the
// file enumerator lists its folders (a few levels down) as the folder tree
// and the list do, and every item listed is read whole and in small steps
// under a small limit, as the mail list and the preview read them. Every
// path listed must be an item of the archive by a safe name.
#include "ArchiveItems.h"
#include "FileEnum.h"

#include <QFile>
#include <QTemporaryDir>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr qint64 MaxBytesArchiveItemsFuzz = 256 * 1024;
constexpr int MaxItemsArchiveItemsFuzz = 64;

void ReadItem(const QString &path)
{
    QByteArray data;
    QString error;
    // The item a listing names is the one the reader finds (both name the
    // entries in one way); it may still be damaged or too large.
    if (!ReadArchiveItem(path, MaxBytesArchiveItemsFuzz, data, error) && error.startsWith(QStringLiteral("The archive"))) {
        std::fprintf(stderr, "%s is listed but not found: %s\n", qPrintable(path), qPrintable(error));
        std::abort();
    }
    TArchiveMemberReader reader;
    if (!reader.Open(path, MaxBytesArchiveItemsFuzz, error))
        return;
    char buffer[1000];
    qint64 total = 0;
    for (qint64 n; (n = reader.Read(buffer, sizeof buffer, error)) > 0;)
        total += n;
    if (total > MaxBytesArchiveItemsFuzz) {
        std::fprintf(stderr, "read %lld bytes of %s past the limit\n", static_cast<long long>(total), qPrintable(path));
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The program runs in a UTF-8 locale (Qt switches a "C" one to
    // C.UTF-8); libarchive's names depend on it, so the archives are read
    // as the program reads them, also without the runner's application.
    static const bool utf8Locale = std::setlocale(LC_ALL, "C.UTF-8") != nullptr;
    (void)utf8Locale;
    static QTemporaryDir dir;
    if (!dir.isValid())
        return 0;
    const QString archive = dir.path() + QStringLiteral("/mail.zip");
    {
        QFile f(archive);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    QStringList folders{archive + u'/'};
    int items = 0;
    for (int level = 0; level < 4 && !folders.isEmpty(); ++level) {
        QStringList next;
        for (const QString &folder : folders) {
            EnumFilesToProc(folder, [&](IFileEnum *, const QString &path, bool isFolder) {
                if (!path.startsWith(archive + u'/')) {
                    std::fprintf(stderr, "%s is listed outside the archive\n", qPrintable(path));
                    std::abort();
                }
                if (isFolder) {
                    next << path;
                    return;
                }
                if (!IsArchiveItemPath(path)) {
                    std::fprintf(stderr, "%s is listed but is no item of the archive\n", qPrintable(path));
                    std::abort();
                }
                if (items++ < MaxItemsArchiveItemsFuzz)
                    ReadItem(path);
            }, nullptr);
        }
        folders = next;
    }
    return 0;
}
