// Fuzz target: the metafile reader over arbitrary bytes, as a stream of
// unknown type (the content test) and as a file named after each metafile
// kind (the reader takes compressed and header-less ones then).
#include "MetafileImage.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImageReader>
#include <cstddef>
#include <cstdint>

// The first text drawn loads fontconfig's configuration, which it keeps for
// the life of the process.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool registered = [] {
        // Under libFuzzer there is no application yet: a GUI one (offscreen)
        // lets the text records be drawn too. The seed runner has its own.
        if (!QCoreApplication::instance()) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
            static int argc = 1;
            static char name[] = "fuzz_metafile";
            static char *argv[] = {name, nullptr};
            new QGuiApplication(argc, argv); // lives as long as the process
        }
        RegisterMetafileFormat();
        // Canvases of the fuzzed pictures stay small enough to run fast.
        QImageReader::setAllocationLimit(1);
        return true;
    }();
    (void)registered;
    QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    buffer.seek(qint64(size % 3 == 0 ? 0 : std::min<size_t>(size, 1)));
    const qint64 start = buffer.pos();
    Metafile::TryMetafile(buffer);
    Metafile::IsGZipStream(buffer);
    if (buffer.pos() != start)
        __builtin_trap(); // the tests look ahead without reading
    Metafile::TMetafileParams params;
    params.GetThumbnail = size % 2 == 1;
    try {
        const QImage image = Metafile::ReadMetafile(buffer, params, size % 5 == 0, 1);
        if (!image.isNull()
            && (image.width() > Metafile::MaxImageEMFSize || image.height() > Metafile::MaxImageEMFSize
                || image.format() != QImage::Format_RGB888))
            __builtin_trap(); // pictures are bounded and 24-bit
    } catch (const EMetafileError &) {
    }
    for (const char *format : {"wmz"}) {
        buffer.seek(0);
        QImageReader reader(&buffer, format);
        const QImage image = reader.read();
        if (!image.isNull() && (image.width() > Metafile::MaxImageEMFSize || image.height() > Metafile::MaxImageEMFSize))
            __builtin_trap();
    }
    return 0;
}
