#include "TIFFPages.h"
#include "TIFFWriter.h"

#include <QFile>
#include <QFileInfo>
#include <tiffio.h>

namespace {

// libtiff reports through process-wide handlers; the callers here tell the
// user themselves.
void QuietHandler(const char *, const char *, va_list) {}

TIFF *OpenTiff(const QString &FileName, const char *Mode)
{
    TIFFSetWarningHandler(QuietHandler);
    TIFFSetErrorHandler(QuietHandler);
    return TIFFOpen(QFile::encodeName(FileName).constData(), Mode);
}

struct TTiffCloser
{
    void operator()(TIFF *T) const
    {
        if (T)
            TIFFClose(T);
    }
};
using TTiffPtr = std::unique_ptr<TIFF, TTiffCloser>;

// Pages larger than this are refused rather than decoded: a hostile header
// must not make us allocate gigabytes.
constexpr quint64 MaxPixels = quint64(20000) * 20000;

} // namespace

int TIFFPageCount(const QString &FileName)
{
    TTiffPtr tif(OpenTiff(FileName, "r"));
    if (!tif)
        return -1;
    // A loop of directories ends the count (libtiff also checks for loops).
    int count = 0;
    do {
        ++count;
    } while (count < 100000 && TIFFReadDirectory(tif.get()));
    return count;
}

QImage ReadTIFFPage(const QString &FileName, int Index)
{
    TTiffPtr tif(OpenTiff(FileName, "r"));
    if (!tif || Index < 0 || !TIFFSetDirectory(tif.get(), tdir_t(Index)))
        return QImage();
    uint32_t w = 0, h = 0;
    TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &h);
    if (w == 0 || h == 0 || quint64(w) * h > MaxPixels)
        return QImage();
    QImage image(int(w), int(h), QImage::Format_RGBA8888);
    if (image.isNull())
        return QImage();
    if (!TIFFReadRGBAImageOriented(tif.get(), w, h, reinterpret_cast<uint32_t *>(image.bits()), ORIENTATION_TOPLEFT, 0))
        return QImage();
    float xres = 0, yres = 0;
    uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_RESOLUTIONUNIT, &unit);
    if (TIFFGetField(tif.get(), TIFFTAG_XRESOLUTION, &xres) && xres > 0) {
        const double perMetre = unit == RESUNIT_CENTIMETER ? 100.0 : 1 / 0.0254;
        image.setDotsPerMeterX(int(xres * perMetre + 0.5));
        if (!TIFFGetField(tif.get(), TIFFTAG_YRESOLUTION, &yres) || yres <= 0)
            yres = xres;
        image.setDotsPerMeterY(int(yres * perMetre + 0.5));
    }
    return image.convertToFormat(QImage::Format_RGB32);
}

void AddTIFFPage(TTIFFFileWriter &Writer, const QImage &Page)
{
    ImageIO::TTIFFWriterParams params;
    params.DPIX = Page.dotsPerMeterX() > 0 ? qRound(Page.dotsPerMeterX() * 0.0254) : 0;
    params.DPIY = Page.dotsPerMeterY() > 0 ? qRound(Page.dotsPerMeterY() * 0.0254) : 0;
    Writer.AddPage(Page, params);
}

void AddTIFFPages(TTIFFFileWriter &Writer, const QString &FileName)
{
    const int count = TIFFPageCount(FileName);
    if (count < 1)
        throw ETIFFWriteError(QStringLiteral("Can not read ") + FileName);
    for (int i = 0; i < count; ++i) {
        const QImage page = ReadTIFFPage(FileName, i);
        if (page.isNull())
            throw ETIFFWriteError(QStringLiteral("Can not read ") + FileName);
        AddTIFFPage(Writer, page);
    }
}
