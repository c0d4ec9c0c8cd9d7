// Fuzz target: the picture preview's header reading (JPEG segments with
// EXIF through libexif, PNG chunks, BMP and GIF headers, TIFF directories
// through libtiff) and its thumbnail over arbitrary bytes.
#include "ImageDetails.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("input"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    file.write(reinterpret_cast<const char *>(data), qint64(size));
    file.close();
    const TImageDetails d = ReadImageDetails(path);
    if (d.Orientation < 1 || d.Orientation > 8 || d.Pages < 0 || d.Pages > 10000 || d.BitsPerSample < 0
        || d.SamplesPerPixel < 0 || d.Camera.size() > 256 || d.ExifDateTime.size() > 256)
        __builtin_trap();
    const TThumbnailResult thumb = MakeThumbnail(path, QSize(64, 64), 16);
    if (!thumb.Image.isNull() && (thumb.Image.width() > 64 || thumb.Image.height() > 64))
        __builtin_trap(); // a thumbnail always fits its box
    return 0;
}
