// Feeds arbitrary bytes as a ".zip" source to the archive unpacking of a
// job's file list, with small limits.
#include "ConvDest.h"
#include "FileList.h"
#include "xFileUtil.h"

#include <QFile>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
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
