#include "TIFFPages.h"
#include "FileNameBytes.h"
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
    return TIFFOpen(EncodeFileName(FileName).constData(), Mode);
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

// Counts the directories from the current one on; a loop of directories
// ends the count (libtiff also checks for loops).
int CountDirectories(TIFF *Tif)
{
    int count = 0;
    do {
        ++count;
    } while (count < 100000 && TIFFReadDirectory(Tif));
    return count;
}

// The current directory as a picture (see ReadTIFFPage).
QImage DecodeDirectory(TIFF *Tif)
{
    uint32_t w = 0, h = 0;
    TIFFGetField(Tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(Tif, TIFFTAG_IMAGELENGTH, &h);
    if (w == 0 || h == 0 || quint64(w) * h > MaxPixels)
        return QImage();
    QImage image(int(w), int(h), QImage::Format_RGBA8888);
    if (image.isNull())
        return QImage();
    if (!TIFFReadRGBAImageOriented(Tif, w, h, reinterpret_cast<uint32_t *>(image.bits()), ORIENTATION_TOPLEFT, 0))
        return QImage();
    float xres = 0, yres = 0;
    uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(Tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    if (TIFFGetField(Tif, TIFFTAG_XRESOLUTION, &xres) && xres > 0) {
        const double perMetre = unit == RESUNIT_CENTIMETER ? 100.0 : 1 / 0.0254;
        image.setDotsPerMeterX(int(xres * perMetre + 0.5));
        if (!TIFFGetField(Tif, TIFFTAG_YRESOLUTION, &yres) || yres <= 0)
            yres = xres;
        image.setDotsPerMeterY(int(yres * perMetre + 0.5));
    }
    return image.convertToFormat(QImage::Format_RGB32);
}

} // namespace

int TIFFPageCount(const QString &FileName)
{
    TTiffPtr tif(OpenTiff(FileName, "r"));
    return tif ? CountDirectories(tif.get()) : -1;
}

QImage ReadTIFFPage(const QString &FileName, int Index)
{
    TTiffPtr tif(OpenTiff(FileName, "r"));
    if (!tif || Index < 0 || !TIFFSetDirectory(tif.get(), tdir_t(Index)))
        return QImage();
    return DecodeDirectory(tif.get());
}

struct TTIFFPageReader::TState
{
    TTiffPtr Tif;
};

TTIFFPageReader::TTIFFPageReader(const QString &FileName)
    : FState(std::make_unique<TState>())
{
    FState->Tif.reset(OpenTiff(FileName, "r"));
    if (!FState->Tif)
        return;
    FCount = CountDirectories(FState->Tif.get());
    // Back to the first page; the count read the directories only.
    if (!TIFFSetDirectory(FState->Tif.get(), 0))
        FCount = 0;
}

TTIFFPageReader::~TTIFFPageReader() = default;

QImage TTIFFPageReader::Next()
{
    TIFF *tif = FState->Tif.get();
    if (!tif || FNext >= FCount)
        return QImage();
    // The first page is current after opening; every later one is the
    // directory after the page read last.
    if (FNext > 0 && !TIFFReadDirectory(tif)) {
        FNext = FCount;
        return QImage();
    }
    ++FNext;
    return DecodeDirectory(tif);
}

void TTIFFPageReader::Close()
{
    FState->Tif.reset();
    FNext = FCount;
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
    TTIFFPageReader reader(FileName);
    const int count = reader.PageCount();
    if (count < 1)
        throw ETIFFWriteError(QStringLiteral("Cannot read ") + FileName);
    for (int i = 0; i < count; ++i) {
        const QImage page = reader.Next();
        if (page.isNull())
            throw ETIFFWriteError(QStringLiteral("Cannot read ") + FileName);
        AddTIFFPage(Writer, page);
    }
}
