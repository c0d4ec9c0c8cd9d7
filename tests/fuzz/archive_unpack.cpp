// Feeds arbitrary bytes as a ".zip" source to the archive unpacking of a
// job's file list, with small limits.
#include "ConvDest.h"
#include "FileList.h"
#include "xFileUtil.h"

#include <QFile>
#include <clocale>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The program runs in a UTF-8 locale (Qt switches a "C" one to
    // C.UTF-8); libarchive's names depend on it, so the archives are read
    // as the program reads them, also without the runner's application.
    static const bool utf8Locale = std::setlocale(LC_ALL, "C.UTF-8") != nullptr;
    (void)utf8Locale;
    const QString name = MakeTempFileNameInTempDir(QStringLiteral("zip"));
    {
        QFile f(name);
        if (!f.open(QIODevice::WriteOnly))
            return 0;
        f.write(reinterpret_cast<const char *>(data), static_cast<qint64>(size));
    }
    {
        TFileList list;
        list.Add(name);
        TArchiveLimits limits;
        limits.MaxEntries = 64;
        limits.MaxTotalSize = 1 << 20;
        try {
            UnpackArchives(list, limits);
        } catch (const EArchiveError &) {
        }
    }
    QFile::remove(name);
    return 0;
}
