// A MIME mail file cut short at points of its own, and read from starts
// that bounds end inside it: every attachment the whole file's read hands
// out, and every one of the messages attached to it (a few levels deep), is
// handed out by the one route with exactly its bytes, refused with a
// reason, or missing from a message that says it is not whole. A fault
// aborts.
#include "MimeCutCheck.h"

#include <QTemporaryDir>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Cuts and bounds are many reads of the file each: a small mail shows
    // every shape.
    if (size < 2 || size > 64 * 1024)
        return 0;
    InitializeMailModules();
    const QByteArray mail(reinterpret_cast<const char *>(data), qsizetype(size));
    QTemporaryDir dir;
    if (!dir.isValid())
        return 0;
    const std::vector<qint64> points = MimeCutCheck::CutPoints(mail, qMax<qint64>(1, qint64(size) / 16), {4});
    const QStringList faults = MimeCutCheck::CheckMail(dir.path(), mail, points, MimeCutCheck::IsMultipart(mail));
    if (!faults.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(faults.join(u'\n')));
        std::abort();
    }
    return 0;
}
