/*
 * Reads the properties of a picture file, mostly from its header, and makes thumbnails.
 * ReadImageDetails recognises the type by its first bytes and hands over to a reader for that
 * type: JPEG, PNG, BMP and GIF headers are parsed by hand, TIFF goes through libtiff, and the rest
 * through QImageReader. These readers leave alone what they do not find, and the caller fills in a
 * missing size. ReadPictureParams starts from what QImageReader announces and refines it with the
 * TIFF header and the EXIF orientation. MakeThumbnail takes the orientation from ReadImageDetails
 * and turns the decoded picture itself.
 */
#include "ImageDetails.h"
#include "FileNameBytes.h"

#include "ImageResample.h"
#include "Formats/Image/PictureFormat.h"

#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QTransform>
#include <QtEndian>
#include <cmath>
#include <cstring>
#include <memory>

#include <libexif/exif-data.h>
#include <tiffio.h>

namespace {

// Headers are read from at most this many bytes of a file.
constexpr qint64 kMaxHeaderBytes = 4 * 1024 * 1024;
// A walk over segments or chunks stops after this many.
constexpr int kMaxSegments = 512;
// TIFF pages are counted up to this number.
constexpr int kMaxTiffPages = 10000;

// Indexed by the result of TiffCompression, so the order must stay that of the enumeration, with
// "Unknown" at the index of ioTIFF_UNKNOWN.
const char *const kTiffCompression[] = {"Uncompressed", "CCITT1D", "G3FAX1D", "G3FAX2D", "G4FAX", "LZW",
                                        "Old JPEG",     "JPEG",    "PACKBITS", "ZIP",    "Deflate", "Unknown"};
// Indexed by the result of TiffPhotometric. TIFF itself numbers CIELab 8, so that value is mapped
// to the last place here.
const char *const kTiffPhotometric[] = {"White is Zero", "Black is Zero", "RGB",   "RGB Palette",
                                        "Transparent mask", "CMYK",       "YCbCr", "CIELab"};

// The standard luminance quantisation table in natural order, and the
// zig-zag order in which files store tables.
const quint16 kStdLuminance[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                   14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                   18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                   49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
// Entry i is the natural position of the i-th stored value: the third one stored (i = 2) belongs
// at 8, the start of the second row.
const int kNaturalOrder[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                               12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                               35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                               58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Like the three readers below, gives 0 when the value would pass the end of the data, so a
// cut-off header yields zeros instead of a read outside the buffer.
quint16 Be16(const QByteArray &B, qsizetype At)
{
    return At + 2 <= B.size() ? qFromBigEndian<quint16>(B.constData() + At) : 0;
}
quint32 Be32(const QByteArray &B, qsizetype At)
{
    return At + 4 <= B.size() ? qFromBigEndian<quint32>(B.constData() + At) : 0;
}
quint16 Le16(const QByteArray &B, qsizetype At)
{
    return At + 2 <= B.size() ? qFromLittleEndian<quint16>(B.constData() + At) : 0;
}
// Signed, because a BMP header may hold a negative height.
qint32 Le32(const QByteArray &B, qsizetype At)
{
    return At + 4 <= B.size() ? qFromLittleEndian<qint32>(B.constData() + At) : 0;
}

// EXIF details from an APP1 payload ("Exif\0\0" and the TIFF structure).
void ReadExif(const QByteArray &Payload, TImageDetails &D)
{
    ExifData *raw = exif_data_new();
    if (!raw)
        return;
    // Releases the EXIF data on every way out of the function.
    const std::unique_ptr<ExifData, void (*)(ExifData *)> data(raw, exif_data_unref);
    // Read as written: the library must not add entries of its own (a
    // "date" of today among them).
    exif_data_unset_option(raw, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_load_data(raw, reinterpret_cast<const unsigned char *>(Payload.constData()),
                        static_cast<unsigned int>(Payload.size()));
    // A block without a single entry does not count as EXIF, and HasExif stays as it was.
    bool any = false;
    for (ExifContent *content : raw->ifd)
        any = any || (content && content->count > 0);
    if (!any)
        return;
    D.HasExif = true;
    char text[256];
    // Only entries stored as ASCII are taken; a missing or differently typed one gives an empty
    // string. The shared buffer limits a value to 255 bytes.
    auto ascii = [&](ExifTag Tag) {
        ExifEntry *entry = exif_data_get_entry(raw, Tag);
        if (!entry || entry->format != EXIF_FORMAT_ASCII)
            return QString();
        exif_entry_get_value(entry, text, sizeof text);
        return QString::fromUtf8(text).trimmed();
    };
    D.ExifDateTime = ascii(EXIF_TAG_DATE_TIME);
    if (D.ExifDateTime.isEmpty())
        D.ExifDateTime = ascii(EXIF_TAG_DATE_TIME_ORIGINAL);
    D.Camera = ascii(EXIF_TAG_MODEL);
    // The value is two bytes in the byte order of the EXIF block, so type and size are checked
    // before it is read. Numbers outside 1 to 8 leave the orientation unchanged.
    if (ExifEntry *entry = exif_data_get_entry(raw, EXIF_TAG_ORIENTATION);
        entry && entry->format == EXIF_FORMAT_SHORT && entry->size >= 2) {
        const int value = exif_get_short(entry->data, exif_data_get_byte_order(raw));
        if (value >= 1 && value <= 8)
            D.Orientation = value;
    }
}

void ReadJPEG(QFile &File, TImageDetails &D)
{
    const QByteArray head = File.read(kMaxHeaderBytes);
    // Skips the start-of-image marker; the callers have already matched the file's first three
    // bytes.
    qsizetype at = 2;
    // -1 means that no Adobe segment was seen, which is different from a recorded transform of 0.
    int adobeTransform = -1;
    bool jfif = false;
    int components = 0;
    bool progressive = false;
    int quality = 0;
    // A marker and its length take four bytes, so the walk needs that many left.
    for (int n = 0; n < kMaxSegments && at + 4 <= head.size(); ++n) {
        // Not at a marker, so the position can no longer be relied on; what was found so far is
        // kept.
        if (quint8(head[at]) != 0xFF) {
            break;
        }
        const quint8 marker = quint8(head[at + 1]);
        if (marker == 0xFF) {
            ++at; // fill byte
            continue;
        }
        // These markers stand alone, with no length after them: start of image, the restart
        // markers and TEM.
        if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            at += 2;
            continue;
        }
        // Compressed data begins at a scan, so the header walk ends there or at the end of the
        // image.
        if (marker == 0xDA || marker == 0xD9)
            break;
        // The length counts its own two bytes but not the marker's. A length of 16 means 14 bytes
        // of body and a step of 18 to the next marker.
        const int length = Be16(head, at + 2);
        if (length < 2)
            break;
        const QByteArray body = head.mid(at + 4, length - 2);
        if (marker == 0xE0 && body.startsWith(QByteArray("JFIF\0", 5)) && body.size() >= 12) {
            jfif = true;
            const int units = quint8(body[7]);
            const double x = Be16(body, 8), y = Be16(body, 10);
            // Unit 1 is dots per inch and 2 dots per centimetre: 118 becomes 299.72. With unit 0
            // the numbers are only an aspect ratio, so they are not taken as a resolution.
            if (units == 1 || units == 2) {
                const double factor = units == 2 ? 2.54 : 1.0;
                D.DpiX = x * factor;
                D.DpiY = y * factor;
            }
        } else if (marker == 0xE1 && body.startsWith(QByteArray("Exif\0\0", 6))) {
            ReadExif(body, D);
        } else if (marker == 0xEE && body.startsWith("Adobe") && body.size() >= 12) {
            // The Adobe transform byte: 0 for untransformed colours, 1 for YCbCr, 2 for YCCK.
            adobeTransform = quint8(body[11]);
        } else if (marker == 0xDB) {
            // Quantisation tables: the first with id 0 gives the quality.
            qsizetype p = 0;
            // One segment may hold several tables, each led by a byte with the precision in the
            // high half and the id in the low half. For 0x01 the table has id 1 and 8-bit values,
            // so 65 bytes are passed over.
            while (p < body.size() && quality == 0) {
                const int precision = quint8(body[p]) >> 4;
                const int id = quint8(body[p]) & 15;
                const int bytes = precision ? 128 : 64;
                if (p + 1 + bytes > body.size())
                    break;
                if (id == 0) {
                    quint16 table[64];
                    for (int i = 0; i < 64; ++i)
                        table[i] = precision ? Be16(body, p + 1 + 2 * i) : quint8(body[p + 1 + i]);
                    quality = EstimateJPEGQuality(table);
                }
                p += 1 + bytes;
            }
        } else if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC
                   && body.size() >= 6) {
            // Start of frame: the sample precision, then the height before the width, then the
            // number of components. C4, C8 and CC lie in the same range but do not start a frame.
            D.BitsPerSample = quint8(body[0]);
            D.Size = QSize(Be16(body, 3), Be16(body, 1));
            components = quint8(body[5]);
            D.SamplesPerPixel = components;
            progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
        }
        at += 2 + length;
    }
    switch (components) {
    case 1:
        D.ColorModel = QStringLiteral("Gray levels");
        break;
    case 3:
        // Three components mean YCbCr unless an Adobe segment says they are untransformed; a JFIF
        // header overrules that, since JFIF files are YCbCr.
        D.ColorModel = adobeTransform == 0 && !jfif ? QStringLiteral("RGB") : QStringLiteral("YCbCr");
        break;
    case 4:
        D.ColorModel = adobeTransform == 2 ? QStringLiteral("YCbCrK") : QStringLiteral("CMYK");
        break;
    default:
        break;
    }
    // Without a usable quantisation table the compression text is left unset.
    if (quality > 0) {
        D.Compression = QStringLiteral("JPEG, %1").arg(quality);
        if (progressive)
            D.Compression += QStringLiteral(", Progressive");
    }
}

void ReadPNG(QFile &File, TImageDetails &D)
{
    const QByteArray head = File.read(kMaxHeaderBytes);
    // The chunks start after the 8-byte signature.
    qsizetype at = 8;
    for (int n = 0; n < kMaxSegments && at + 8 <= head.size(); ++n) {
        const quint32 length = Be32(head, at);
        const QByteArray type = head.mid(at + 4, 4);
        // A chunk longer than everything read cannot be followed further. This check also keeps
        // the length small enough for the arithmetic below.
        if (length > quint32(head.size()))
            break;
        const QByteArray body = head.mid(at + 8, qsizetype(length));
        if (type == "IHDR" && body.size() >= 13) {
            // PNG sizes have 31 bits; the mask keeps a set top bit from turning into a negative
            // size.
            D.Size = QSize(int(Be32(body, 0) & 0x7FFFFFFF), int(Be32(body, 4) & 0x7FFFFFFF));
            D.BitsPerSample = quint8(body[8]);
            // Colour type 2 is RGB, 4 is gray with alpha and 6 is RGB with alpha. Gray and palette
            // pictures have one sample.
            switch (quint8(body[9])) {
            case 2:
                D.SamplesPerPixel = 3;
                break;
            case 4:
                D.SamplesPerPixel = 2;
                break;
            case 6:
                D.SamplesPerPixel = 4;
                break;
            default:
                D.SamplesPerPixel = 1;
                break;
            }
        } else if (type == "pHYs" && body.size() >= 9 && quint8(body[8]) == 1) {
            // Unit 1 means pixels per metre: 2835 * 0.0254 = 72.009, which is rounded to 72.
            D.DpiX = std::round(Be32(body, 0) * 0.0254);
            D.DpiY = std::round(Be32(body, 4) * 0.0254);
        } else if (type == "IDAT" || type == "IEND") {
            // The header and the resolution come before the pixel data, so nothing wanted here
            // follows.
            break;
        }
        // The length leaves out its own four bytes, the type and the checksum, hence 12 more: an
        // IHDR of 13 bytes takes the walk from 8 to 33.
        at += 12 + qsizetype(length);
    }
}

void ReadBMP(QFile &File, TImageDetails &D)
{
    const QByteArray head = File.read(64);
    // The size of the information header tells its layout: 12 is the old form with 16-bit
    // dimensions, 40 and above have 32-bit ones. For other values the size stays unset and
    // ReadImageDetails asks the Qt reader.
    const qint32 dib = Le32(head, 14);
    int bits = 0;
    int compression = 0;
    if (dib == 12) {
        D.Size = QSize(Le16(head, 18), Le16(head, 20));
        bits = Le16(head, 24);
    } else if (dib >= 40) {
        // A negative height only says that the rows are stored from the top down.
        D.Size = QSize(std::abs(Le32(head, 18)), std::abs(Le32(head, 22)));
        bits = Le16(head, 28);
        compression = Le32(head, 30);
        const double toInch = 0.0254;
        // Stored as pixels per metre: 3780 becomes 96.
        D.DpiX = std::round(Le32(head, 38) * toInch);
        D.DpiY = std::round(Le32(head, 42) * toInch);
    }
    // 1 and 2 are the run-length codes, for 8 and 4 bits a pixel.
    D.Compression = compression == 1 || compression == 2 ? QStringLiteral("RLE") : QStringLiteral("Uncompressed");
    // 24 bits count as three samples of 8 and 32 bits as four; below 16 the bits are palette
    // indexes with one sample.
    if (bits >= 24) {
        D.BitsPerSample = 8;
        D.SamplesPerPixel = bits / 8;
    } else if (bits == 16) {
        D.BitsPerSample = 5;
        D.SamplesPerPixel = 3;
    } else {
        D.BitsPerSample = bits;
        D.SamplesPerPixel = bits > 0 ? 1 : 0;
    }
}

int TiffSilentHandler(TIFF *, void *, const char *, const char *, va_list)
{
    return 1; // handled: nothing goes to stderr
}

// The first directory of a TIFF file as libtiff reads it, and its pages.
struct TTiffHeader
{
    // The values set below stand when libtiff reports nothing for a tag, since a failed
    // TIFFGetField leaves its target untouched.
    QSize Size;
    uint16_t Bits = 1;
    uint16_t Samples = 1;
    uint16_t Compression = COMPRESSION_NONE;
    uint16_t Photometric = 0xFFFF; // not recorded
    uint16_t Orientation = ORIENTATION_TOPLEFT;
    uint32_t Group3Options = 0;
    double DpiX = 0; // 0: not recorded
    double DpiY = 0;
    int Pages = 1;
};

// The one libtiff reader of the program's picture headers.
bool ReadTiffHeader(const QString &FileName, TTiffHeader &H)
{
    TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
    if (!options)
        return false;
    // The handlers belong to this one open file, so the process-wide libtiff handlers are left as
    // they are.
    TIFFOpenOptionsSetErrorHandlerExtR(options, TiffSilentHandler, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, TiffSilentHandler, nullptr);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, 64 * 1024 * 1024);
    TIFF *tif = TIFFOpenExt(EncodeFileName(FileName).constData(), "r", options);
    TIFFOpenOptionsFree(options);
    if (!tif)
        return false;
    uint32_t width = 0, height = 0;
    uint16_t unit = RESUNIT_INCH;
    float xres = 0, yres = 0;
    // Missing dimensions stay 0.
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &H.Bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &H.Samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &H.Compression);
    // Read without libtiff's defaults, so that an absent tag remains visible as 0xFFFF.
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &H.Photometric);
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres);
    TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yres);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &H.Orientation);
    // The tag belongs to the Group 3 codec, and libtiff knows it only for files compressed that
    // way.
    if (H.Compression == COMPRESSION_CCITTFAX3)
        TIFFGetField(tif, TIFFTAG_GROUP3OPTIONS, &H.Group3Options);
    // Limited before the conversion, as a 32-bit unsigned size may not fit an int.
    H.Size = QSize(int(std::min<uint32_t>(width, INT_MAX)), int(std::min<uint32_t>(height, INT_MAX)));
    // Without a unit the two numbers only give the pixels' aspect ratio.
    const double perInch = unit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
    // Rejects NaN, infinity, zero and absurdly large values, which also keeps the results within
    // an int when TiffParams converts them.
    auto plausible = [](float Value) { return std::isfinite(Value) && Value > 0 && Value < 1e6f; };
    if (unit != RESUNIT_NONE && plausible(xres)) {
        H.DpiX = std::round(xres * perInch);
        // A missing vertical resolution takes the horizontal one. At 118.11 dots per centimetre
        // both become 300.
        H.DpiY = std::round((plausible(yres) ? yres : xres) * perInch);
    }
    // TIFFReadDirectory moves on to the next page and replaces the current tags, so counting has
    // to come after everything above.
    while (H.Pages < kMaxTiffPages && TIFFReadDirectory(tif))
        ++H.Pages;
    TIFFClose(tif);
    return true;
}

// The compression as the image options name it (the index of its text in
// kTiffCompression too).
ImageIO::TIOTIFFCompression TiffCompression(const TTiffHeader &H)
{
    using namespace ImageIO;
    // Group 3 is one TIFF number for two codings, told apart by a bit of its options.
    switch (H.Compression) {
    case COMPRESSION_NONE: return ioTIFF_UNCOMPRESSED;
    case COMPRESSION_CCITTRLE: return ioTIFF_CCITT1D;
    case COMPRESSION_CCITTFAX3: return (H.Group3Options & GROUP3OPT_2DENCODING) ? ioTIFF_G3FAX2D : ioTIFF_G3FAX1D;
    case COMPRESSION_CCITTFAX4: return ioTIFF_G4FAX;
    case COMPRESSION_LZW: return ioTIFF_LZW;
    case COMPRESSION_OJPEG: return ioTIFF_OLDJPEG;
    case COMPRESSION_JPEG: return ioTIFF_JPEG;
    case COMPRESSION_PACKBITS: return ioTIFF_PACKBITS;
    case COMPRESSION_ADOBE_DEFLATE: return ioTIFF_ZIP;
    case COMPRESSION_DEFLATE: return ioTIFF_DEFLATE;
    default: return ioTIFF_UNKNOWN;
    }
}

// The colour model as an ImageIO::TIOTIFFPhotometInterpret (the index of
// its text in kTiffPhotometric too); -1 when not recorded or unknown.
int TiffPhotometric(const TTiffHeader &H)
{
    // The unrecorded value 0xFFFF fails both tests and ends as -1.
    if (H.Photometric <= PHOTOMETRIC_YCBCR)
        return H.Photometric; // the same numbers up to YCbCr
    return H.Photometric == PHOTOMETRIC_CIELAB ? ImageIO::ioTIFF_CIELAB : -1;
}

void ReadTIFF(const QString &FileName, TImageDetails &D)
{
    TTiffHeader h;
    // When libtiff cannot open the file, D is left as it came, without a size.
    if (!ReadTiffHeader(FileName, h))
        return;
    D.Size = h.Size;
    D.BitsPerSample = h.Bits;
    D.SamplesPerPixel = h.Samples;
    if (h.Orientation >= 1 && h.Orientation <= 8)
        D.Orientation = h.Orientation;
    D.DpiX = h.DpiX;
    D.DpiY = h.DpiY;
    D.Compression = QString::fromLatin1(kTiffCompression[TiffCompression(h)]);
    // -1 is no index into the table, so the colour model then stays unset.
    if (const int photometric = TiffPhotometric(h); photometric >= 0)
        D.ColorModel = QString::fromLatin1(kTiffPhotometric[photometric]);
    D.Pages = h.Pages;
}

// The TIFF settings as the image options name them.
void TiffParams(const TTiffHeader &H, TImageParams &Params)
{
    Params.BitsPerSample = H.Bits;
    Params.SamplesPerPixel = H.Samples;
    // ReadTiffHeader sets both resolutions or neither, so testing one is enough; otherwise Params
    // keeps its own values.
    if (H.DpiX > 0) {
        Params.DpiX = int(H.DpiX);
        Params.DpiY = int(H.DpiY);
    }
    Params.TIFFCompression = TiffCompression(H);
    const int photometric = TiffPhotometric(H);
    // The options have no value for an unrecorded colour model, so RGB stands in for it.
    Params.TIFFPhotometInterpret =
        photometric >= 0 ? ImageIO::TIOTIFFPhotometInterpret(photometric) : ImageIO::ioTIFF_RGB;
    using namespace ImageIO;
    Params.CMYK = H.Photometric == PHOTOMETRIC_SEPARATED;
    // Colour models other than CMYK and gray leave the JPEG colour space as the caller set it.
    if (H.Photometric == PHOTOMETRIC_SEPARATED)
        Params.JPEGColorSpace = ioJPEG_CMYK;
    else if (H.Photometric == PHOTOMETRIC_MINISBLACK || H.Photometric == PHOTOMETRIC_MINISWHITE)
        Params.JPEGColorSpace = ioJPEG_GRAYLEV;
    Params.PageCount = H.Pages;
}

bool IsJpegMagic(const QByteArray &Magic)
{
    return Magic.startsWith("\xFF\xD8\xFF");
}

void ReadGIF(QFile &File, TImageDetails &D)
{
    // The 6-byte signature and the 7-byte logical screen descriptor, which begins with width and
    // height.
    const QByteArray head = File.read(13);
    D.Size = QSize(Le16(head, 6), Le16(head, 8));
    if (head.size() >= 11) {
        // The low three bits hold the colour depth less one: 0xF7 gives 7 + 1 = 8 bits.
        D.BitsPerSample = (quint8(head[10]) & 7) + 1;
        D.SamplesPerPixel = 1;
    }
}

// The pixel format a reader announces, Format_Invalid when it names none. A
// handler that fails on a damaged header may answer with a format it never
// set (the JPEG one does), so the value is checked before it is used.
QImage::Format AnnouncedFormat(QImageReader &Reader)
{
    const QImage::Format format = Reader.imageFormat();
    int raw = 0;
    static_assert(sizeof raw == sizeof format);
    // The bytes are copied into an int so that the range test works on a plain number, not on an
    // enumeration that may hold an undefined value.
    std::memcpy(&raw, &format, sizeof raw);
    return raw >= 0 && raw < QImage::NImageFormats ? QImage::Format(raw) : QImage::Format_Invalid;
}

void FormatBits(QImage::Format Format, TImageDetails &D)
{
    switch (Format) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
        D.BitsPerSample = 1;
        D.SamplesPerPixel = 1;
        break;
    case QImage::Format_Indexed8:
    case QImage::Format_Grayscale8:
        D.BitsPerSample = 8;
        D.SamplesPerPixel = 1;
        break;
    case QImage::Format_Grayscale16:
        D.BitsPerSample = 16;
        D.SamplesPerPixel = 1;
        break;
    case QImage::Format_RGB32:
    case QImage::Format_RGB888:
        D.BitsPerSample = 8;
        D.SamplesPerPixel = 3;
        break;
    // An unknown format leaves the sample fields alone, so no depth is made up.
    case QImage::Format_Invalid:
        break;
    default:
        D.BitsPerSample = 8;
        // The remaining formats are described as 8 bits a sample, with a fourth sample when there
        // is alpha.
        D.SamplesPerPixel = QImage::toPixelFormat(Format).alphaUsage() == QPixelFormat::UsesAlpha ? 4 : 3;
        break;
    }
}

QString TypeText(TImageFileType Type, const QByteArray &Format)
{
    switch (Type) {
    case iftTIFF: return QStringLiteral("TIFF Image");
    case iftGIF: return QStringLiteral("GIF Image");
    case iftJPEG: return QStringLiteral("JPEG Image");
    case iftPNG: return QStringLiteral("PNG Image");
    case iftBMP: return QStringLiteral("Windows Bitmap");
    case iftICO: return QStringLiteral("Windows Icon");
    // The format name serves as the type: "webp" gives "WEBP Image".
    case iftOther: return QString::fromLatin1(Format).toUpper() + QStringLiteral(" Image");
    default: return {};
    }
}

} // namespace

// Undoes the quality scaling of libjpeg. The table's values are averaged as a percentage of the
// standard ones: 50 percent gives (200 - 50) / 2 = 75, and 200 percent gives 5000 / 200 = 25. A
// table of zeros gives 0, which ReadJPEG takes as not found.
int EstimateJPEGQuality(const quint16 *Table64)
{
    double sum = 0;
    // The table comes in the file's zig-zag order and the standard one is in natural order, so
    // each index is translated.
    for (int i = 0; i < 64; ++i)
        sum += 100.0 * Table64[i] / kStdLuminance[kNaturalOrder[i]];
    const double scale = sum / 64;
    if (scale <= 0)
        return 0;
    const double quality = scale <= 100 ? (200 - scale) / 2 : 5000 / scale;
    return std::clamp(int(std::lround(quality)), 1, 100);
}

QDateTime ParseExifDateTime(const QString &Text)
{
    const QString text = Text.trimmed();
    // Anything after the 19 characters of date and time is ignored. If the time cannot be read,
    // the date alone counts, at midnight; if that fails too, the result is invalid.
    QDateTime value = QDateTime::fromString(text.left(19), QStringLiteral("yyyy:MM:dd HH:mm:ss"));
    if (!value.isValid()) {
        const QDate date = QDate::fromString(text.left(10), QStringLiteral("yyyy:MM:dd"));
        if (date.isValid())
            value = QDateTime(date, QTime(0, 0));
    }
    return value;
}

TImageDetails ReadImageDetails(const QString &FileName)
{
    TImageDetails d;
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        return d;
    // Peeking leaves the position at the start, where the header readers below expect it.
    const QByteArray magic = file.peek(8);
    // Signatures containing a zero byte are given with their length, as a plain string would end
    // there. The TIFF ones cover both byte orders and, with "+", BigTIFF.
    if (IsJpegMagic(magic))
        d.FileType = iftJPEG;
    else if (magic.startsWith("\x89PNG\r\n\x1A\n"))
        d.FileType = iftPNG;
    else if (magic.startsWith(QByteArray("II*\0", 4)) || magic.startsWith(QByteArray("MM\0*", 4))
             || magic.startsWith(QByteArray("II+\0", 4)) || magic.startsWith(QByteArray("MM\0+", 4)))
        d.FileType = iftTIFF;
    else if (magic.startsWith("GIF87a") || magic.startsWith("GIF89a"))
        d.FileType = iftGIF;
    else if (magic.startsWith("BM"))
        d.FileType = iftBMP;
    // The reader by the content (a TGA picture is no icon).
    const QByteArray format = PictureFormatOfFile(FileName);
    QImageReader reader(FileName, format);
    reader.setDecideFormatFromContent(false);
    // A type known by its signature goes on even when Qt has no reader for it; anything else needs
    // one, or the details stay empty.
    if (d.FileType == iftNone) {
        if (format.isEmpty() || !reader.canRead())
            return d;
        d.FileType = format == "ico" || format == "cur" ? iftICO : iftOther;
    }
    d.TypeText = TypeText(d.FileType, format);
    switch (d.FileType) {
    case iftJPEG:
        ReadJPEG(file, d);
        break;
    case iftPNG:
        ReadPNG(file, d);
        break;
    case iftBMP:
        ReadBMP(file, d);
        break;
    case iftTIFF:
        ReadTIFF(FileName, d);
        break;
    case iftGIF:
        ReadGIF(file, d);
        // A reader that cannot tell the number of images still counts as one page.
        d.Pages = std::max(1, reader.imageCount());
        break;
    default:
        d.Size = reader.size();
        FormatBits(AnnouncedFormat(reader), d);
        break;
    }
    // The fallback for headers that gave no size, or an empty one.
    if (!d.Size.isValid() || d.Size.isEmpty())
        d.Size = reader.size();
    return d;
}

// Gives 0 for a file that is unreadable, no JPEG or without EXIF, so callers can tell "no EXIF"
// from a recorded orientation.
int ReadExifOrientation(const QString &FileName)
{
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly) || !IsJpegMagic(file.peek(3)))
        return 0;
    TImageDetails d;
    ReadJPEG(file, d);
    return d.HasExif ? d.Orientation : 0;
}

bool ReadPictureParams(const QString &FileName, TImageParams &Params)
{
    const QByteArray format = PictureFormatOfFile(FileName);
    if (format.isEmpty())
        return false;
    QImageReader reader(FileName, format);
    reader.setDecideFormatFromContent(false);
    reader.setAutoTransform(false);
    if (!reader.canRead())
        return false;
    // Filled locally and copied at the end, so Params is untouched when the function returns
    // false.
    TImageParams params;
    params.Format = QString::fromLatin1(reader.format()).toLower();
    // One name for both spellings, because the colour space test below compares with "jpeg".
    if (params.Format == u"jpg")
        params.Format = QStringLiteral("jpeg");
    const QSize size = reader.size();
    params.Width = size.width();
    params.Height = size.height();
    params.PageCount = std::max(1, reader.imageCount());
    // Eight bits and three samples are assumed, and corrected where the announced pixel format
    // says otherwise.
    params.BitsPerSample = 8;
    params.SamplesPerPixel = 3;
    const QImage::Format pixels = AnnouncedFormat(reader);
    switch (pixels) {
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
            pixels == QImage::Format_Grayscale8 ? ImageIO::ioJPEG_GRAYLEV : ImageIO::ioJPEG_YCbCr;
    // The TIFF header knows more than the pixel format Qt decodes to, so its values replace the
    // general ones, the page count included.
    if (TTiffHeader tiff; params.Format == u"tiff" && ReadTiffHeader(FileName, tiff))
        TiffParams(tiff, params);
    params.ExifOrientation = ReadExifOrientation(FileName);
    Params = params;
    return true;
}

QSize ThumbnailSize(const QSize &Source, const QSize &Box)
{
    // With an empty source or box there is nothing to fit, so the source size comes back
    // unchanged.
    if (Source.isEmpty() || Box.isEmpty())
        return Source;
    // Pictures are never enlarged.
    if (Source.width() <= Box.width() && Source.height() <= Box.height())
        return Source;
    // 4000 x 3000 in a box of 160 x 160 becomes 160 x 120.
    QSize fitted = Source.scaled(Box, Qt::KeepAspectRatio);
    // A very flat picture may round to nothing: 10000 x 10 in 100 x 100 gives 100 x 0, which is
    // raised to 100 x 1.
    return fitted.expandedTo(QSize(1, 1));
}

// Turns stored pixels the way the EXIF or TIFF orientation wants them shown. 1 and unknown values
// return the picture unchanged.
QImage ApplyOrientation(const QImage &Image, int Orientation)
{
    // Positive angles turn clockwise, as y grows downwards.
    auto rotated = [&](int Degrees) { return Image.transformed(QTransform().rotate(Degrees)); };
    switch (Orientation) {
    case 2:
        return Image.mirrored(true, false);
    case 3:
        return Image.mirrored(true, true);
    case 4:
        return Image.mirrored(false, true);
    case 5: // transposed
        // The quarter turn takes (x, y) to (h - 1 - y, x), and the mirroring makes that (y, x):
        // rows and columns change places.
        return rotated(90).mirrored(true, false);
    case 6:
        return rotated(90);
    case 7: // transversed
        return rotated(90).mirrored(false, true);
    case 8:
        return rotated(270);
    default:
        return Image;
    }
}

// On failure or cancellation the result has no picture, though the orientation may already be set.
// Cancel may be null; it is looked at before and after decoding, so a decode under way runs to its
// end.
TThumbnailResult MakeThumbnail(const QString &FileName, const QSize &Box, int AllocationLimitMB,
                               const std::atomic_bool *Cancel)
{
    TThumbnailResult result;
    auto cancelled = [Cancel] { return Cancel && Cancel->load(); };
    const TImageDetails details = ReadImageDetails(FileName);
    // The orientation is ours to apply: the reader must not turn it too.
    result.Orientation = details.FileType == iftJPEG || details.FileType == iftTIFF ? details.Orientation : 1;
    const QByteArray format = PictureFormatOfFile(FileName);
    if (format.isEmpty())
        return result;
    QImageReader reader(FileName, format);
    reader.setDecideFormatFromContent(false);
    reader.setAutoTransform(false);
    reader.setAllocationLimit(AllocationLimitMB);
    // Orientations 5 to 8 swap width and height. The reader works on the unturned picture, so it
    // needs the box turned: for a box of 200 x 100 the stored picture is fitted into 100 x 200.
    const bool turned = result.Orientation >= 5;
    const QSize box = turned ? Box.transposed() : Box;
    const QSize source = reader.size();
    // Large JPEGs decode straight at a smaller size, still twice the
    // thumbnail's: the last step is the Lanczos filter's.
    if (source.isValid() && reader.supportsOption(QImageIOHandler::ScaledSize) && reader.format() == "jpeg") {
        // 4000 x 3000 for a box of 160 x 160 is decoded at 320 x 240 and then filtered down to 160
        // x 120.
        const QSize wanted = ThumbnailSize(source, box * 2);
        if (wanted != source)
            reader.setScaledSize(wanted);
    }
    if (cancelled())
        return result;
    QImage image = reader.read();
    if (image.isNull() || cancelled())
        return result;
    // Turned before the target is computed, because Box applies to the picture as it is shown.
    image = ApplyOrientation(image, result.Orientation);
    const QSize target = ThumbnailSize(image.size(), Box);
    // A 1-bit picture that already fits stays 1-bit; scaling would need intermediate shades.
    const bool mono = image.depth() == 1 && target == image.size();
    if (mono) {
        // Brings both bit orders to Format_Mono, so a 1-bit result has one layout.
        result.Image = image.convertToFormat(QImage::Format_Mono);
        return result;
    }
    if (target != image.size())
        image = ResampleLanczos3(image, target);
    if (image.hasAlphaChannel()) {
        // Transparent parts show the page's white, not what the colour
        // values under them happen to be.
        QImage flat(image.size(), QImage::Format_RGB888);
        flat.fill(Qt::white);
        QPainter painter(&flat);
        painter.drawImage(0, 0, image);
        // Ended before the picture is shared with the result, so no painter is still active on it.
        painter.end();
        result.Image = flat;
    } else {
        result.Image = image.convertToFormat(QImage::Format_RGB888);
    }
    return result;
}
