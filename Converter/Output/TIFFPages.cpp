#include "TIFFPages.h"
#include "xFileUtil.h"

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

TTIFFPageWriter::TTIFFPageWriter(const QString &FileName) : FFileName(FileName)
{
    FTemp = MakeTempFileName(ExtractPathAnySlash(QFileInfo(FileName).absoluteFilePath()), QStringLiteral("tif"));
    if (FTemp.isEmpty()) {
        FError = QStringLiteral("Can not create ") + FileName;
        return;
    }
    FTiff = OpenTiff(FTemp, "w");
    if (!FTiff)
        FError = QStringLiteral("Can not create ") + FileName;
}

TTIFFPageWriter::~TTIFFPageWriter()
{
    if (FTiff)
        TIFFClose(static_cast<TIFF *>(FTiff));
    if (!FTemp.isEmpty())
        QFile::remove(FTemp);
}

bool TTIFFPageWriter::AddPage(const QImage &Page)
{
    auto *tif = static_cast<TIFF *>(FTiff);
    if (!tif || Page.isNull())
        return false;
    const bool mono = Page.format() == QImage::Format_Mono || Page.format() == QImage::Format_MonoLSB;
    const QImage image = mono ? Page.convertToFormat(QImage::Format_Mono) : Page.convertToFormat(QImage::Format_RGB888);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(image.width()));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(image.height()));
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    if (mono) {
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
        // Qt's index 0 is black unless its colour table says otherwise.
        const bool zeroIsBlack = image.colorCount() < 1 || qGray(image.color(0)) < 128;
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, zeroIsBlack ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_MINISWHITE);
    } else {
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    }
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    if (image.dotsPerMeterX() > 0) {
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(image.dotsPerMeterX() * 0.0254));
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(image.dotsPerMeterY() * 0.0254));
    }
    for (int y = 0; y < image.height(); ++y)
        if (TIFFWriteScanline(tif, const_cast<uchar *>(image.constScanLine(y)), uint32_t(y), 0) < 0) {
            FError = QStringLiteral("Can not write ") + FFileName;
            return false;
        }
    if (!TIFFWriteDirectory(tif)) {
        FError = QStringLiteral("Can not write ") + FFileName;
        return false;
    }
    ++FPages;
    return true;
}

bool TTIFFPageWriter::AddFile(const QString &FileName)
{
    const int count = TIFFPageCount(FileName);
    if (count < 1) {
        FError = QStringLiteral("Can not read ") + FileName;
        return false;
    }
    for (int i = 0; i < count; ++i) {
        const QImage page = ReadTIFFPage(FileName, i);
        if (page.isNull()) {
            FError = QStringLiteral("Can not read ") + FileName;
            return false;
        }
        if (!AddPage(page))
            return false;
    }
    return true;
}

bool TTIFFPageWriter::Commit()
{
    if (!FTiff || FPages == 0)
        return false;
    TIFFClose(static_cast<TIFF *>(FTiff));
    FTiff = nullptr;
    QFile::remove(FFileName);
    if (!QFile::rename(FTemp, FFileName)) {
        FError = QStringLiteral("Can not create ") + FFileName;
        return false;
    }
    FTemp.clear();
    return true;
}
