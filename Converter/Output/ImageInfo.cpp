/*
 * Collects the metadata of a picture without decoding its pixels. QImageReader gives the format,
 * size, image count and a first guess at the samples; for TIFF files libtiff then replaces that
 * guess with the values of the file's own tags and counts the directories. The EXIF orientation is
 * read last, through libexif. The results gather in a local structure that reaches the caller only
 * on success.
 */
#include "ImageInfo.h"

#include <QFile>
#include <QImageReader>
#include <libexif/exif-data.h>
#include <tiffio.h>

namespace {

// At most this many TIFF pages are counted.
constexpr int MaxTiffPages = 10000;

// Has the signature of a libtiff message handler and does nothing, which keeps libtiff from
// printing to the standard error output.
void DropTiffMessage(const char *, const char *, va_list) {}

// Refines what the picture reader already filled in. When libtiff cannot open the file, Params
// keeps the reader's values.
void ReadTiffParams(const QString &FileName, TImageParams &Params)
{
    // libtiff keeps these handlers for the whole process, so other TIFF work in the program is
    // silenced too until another handler is set.
    TIFFSetErrorHandler(DropTiffMessage);
    TIFFSetWarningHandler(DropTiffMessage);
    // The "m" in the mode turns off memory mapping of the file.
    TIFF *tif = TIFFOpen(QFile::encodeName(FileName).constData(), "rm");
    if (!tif)
        return;
    // TIFFGetField leaves a variable untouched when the tag is absent, so these starting values
    // serve as the defaults. The types must match what libtiff stores through its variable
    // arguments: 16-bit integers here, float for the resolutions.
    uint16_t bits = 1, samples = 1, compression = COMPRESSION_NONE, photometric = PHOTOMETRIC_RGB, unit = RESUNIT_INCH;
    float xres = 0, yres = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres);
    TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yres);
    Params.BitsPerSample = bits;
    Params.SamplesPerPixel = samples;
    // Resolutions per centimetre become dots per inch: 118.11 * 2.54 + 0.5 truncates to 300. Any
    // other unit counts as inches.
    const double perInch = unit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
    // The range test also turns away NaN and keeps the conversion to int within range. A rejected
    // value leaves the resolution as it was.
    if (xres > 0 && xres < 1e6)
        Params.DpiX = int(xres * perInch + 0.5);
    if (yres > 0 && yres < 1e6)
        Params.DpiY = int(yres * perInch + 0.5);
    using namespace ImageIO;
    switch (compression) {
    case COMPRESSION_CCITTRLE: Params.TIFFCompression = ioTIFF_CCITT1D; break;
    case COMPRESSION_CCITTFAX3: Params.TIFFCompression = ioTIFF_G3FAX1D; break;
    case COMPRESSION_CCITTFAX4: Params.TIFFCompression = ioTIFF_G4FAX; break;
    case COMPRESSION_LZW: Params.TIFFCompression = ioTIFF_LZW; break;
    case COMPRESSION_OJPEG: Params.TIFFCompression = ioTIFF_OLDJPEG; break;
    case COMPRESSION_JPEG: Params.TIFFCompression = ioTIFF_JPEG; break;
    case COMPRESSION_PACKBITS: Params.TIFFCompression = ioTIFF_PACKBITS; break;
    case COMPRESSION_ADOBE_DEFLATE: Params.TIFFCompression = ioTIFF_ZIP; break;
    case COMPRESSION_DEFLATE: Params.TIFFCompression = ioTIFF_DEFLATE; break;
    case COMPRESSION_NONE: Params.TIFFCompression = ioTIFF_UNCOMPRESSED; break;
    default: Params.TIFFCompression = ioTIFF_UNKNOWN; break;
    }
    // An absent tag and interpretations not listed here both end up as RGB.
    switch (photometric) {
    case PHOTOMETRIC_MINISWHITE: Params.TIFFPhotometInterpret = ioTIFF_WHITEISZERO; break;
    case PHOTOMETRIC_MINISBLACK: Params.TIFFPhotometInterpret = ioTIFF_BLACKISZERO; break;
    case PHOTOMETRIC_PALETTE: Params.TIFFPhotometInterpret = ioTIFF_RGBPALETTE; break;
    case PHOTOMETRIC_MASK: Params.TIFFPhotometInterpret = ioTIFF_TRANSPMASK; break;
    case PHOTOMETRIC_SEPARATED: Params.TIFFPhotometInterpret = ioTIFF_CMYK; break;
    case PHOTOMETRIC_YCBCR: Params.TIFFPhotometInterpret = ioTIFF_YCBCR; break;
    case PHOTOMETRIC_CIELAB: Params.TIFFPhotometInterpret = ioTIFF_CIELAB; break;
    default: Params.TIFFPhotometInterpret = ioTIFF_RGB; break;
    }
    Params.CMYK = photometric == PHOTOMETRIC_SEPARATED;
    if (photometric == PHOTOMETRIC_SEPARATED)
        Params.JPEGColorSpace = ioJPEG_CMYK;
    else if (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE)
        Params.JPEGColorSpace = ioJPEG_GRAYLEV;
    // Opening the file has already read the first directory, hence the start at 1.
    // TIFFReadDirectory replaces the current directory, so the walk must follow the tag reads
    // above, which describe the first page. With three directories, two reads succeed, the third
    // fails and the count is 3.
    int pages = 1;
    while (pages < MaxTiffPages && TIFFReadDirectory(tif))
        ++pages;
    Params.PageCount = pages;
    TIFFClose(tif);
}

} // namespace

int ReadExifOrientation(const QString &FileName)
{
    ExifData *data = exif_data_new_from_file(QFile::encodeName(FileName).constData());
    if (!data)
        return 0;
    int orientation = 0;
    // The entry belongs to data, so its value has to be read before the unref below.
    ExifEntry *entry = exif_content_get_entry(data->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
    // exif_get_short reads two bytes, so type and size are checked first. The byte order matters
    // too: the bytes 00 06 are 6 in big-endian order but 1536 in little-endian, which the range
    // check turns into 0.
    if (entry && entry->format == EXIF_FORMAT_SHORT && entry->components >= 1 && entry->data && entry->size >= 2) {
        const int value = exif_get_short(entry->data, exif_data_get_byte_order(data));
        if (value >= 1 && value <= 8)
            orientation = value;
    }
    exif_data_unref(data);
    return orientation;
}

bool ReadPictureParams(const QString &FileName, TImageParams &Params)
{
    QImageReader reader(FileName);
    reader.setAutoTransform(false);
    if (!reader.canRead())
        return false;
    // Filled in place of Params, so a file that cannot be read leaves the caller's values alone.
    TImageParams params;
    params.Format = QString::fromLatin1(reader.format()).toLower();
    // The comparisons below know only the long spelling.
    if (params.Format == u"jpg")
        params.Format = QStringLiteral("jpeg");
    const QSize size = reader.size();
    params.Width = size.width();
    params.Height = size.height();
    // An image count of 0, which Qt gives when the format does not tell, becomes one page.
    params.PageCount = std::max(1, reader.imageCount());
    // These defaults stand for the formats the switch does not list.
    params.BitsPerSample = 8;
    params.SamplesPerPixel = 3;
    switch (reader.imageFormat()) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB: params.BitsPerSample = 1, params.SamplesPerPixel = 1; break;
    case QImage::Format_Grayscale8: params.SamplesPerPixel = 1; break;
    case QImage::Format_Grayscale16: params.BitsPerSample = 16, params.SamplesPerPixel = 1; break;
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_RGBA8888: params.SamplesPerPixel = 4; break;
    default: break;
    }
    if (params.Format == u"jpeg")
        params.JPEGColorSpace =
            reader.imageFormat() == QImage::Format_Grayscale8 ? ImageIO::ioJPEG_GRAYLEV : ImageIO::ioJPEG_YCbCr;
    // Runs after the guesses above because it overwrites them.
    if (params.Format == u"tiff")
        ReadTiffParams(FileName, params);
    params.ExifOrientation = ReadExifOrientation(FileName);
    Params = params;
    return true;
}
