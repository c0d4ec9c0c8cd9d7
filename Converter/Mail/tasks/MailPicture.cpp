/*
 * Turns picture data into what an output page can show. PreparePicture detects the kind, passes
 * JPEG, PNG and BMP through untouched with Pages left empty, and re-encodes the rest as PNG: a
 * TIFF through SplitTiffPages, other formats through one QImageReader read, so only the first
 * frame of an animation is kept. Both ways end in EncodePNG, whose empty array marks a page that
 * could not be decoded.
 */
#include "tasks/MailPicture.h"
#include "Formats/Image/PictureFormat.h"
#include "model/MimeTypes.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QString>

#include <tiffio.h>

#include <cstring>

namespace {

QByteArray EncodePNG(const QImage &Image)
{
    QByteArray png;
    if (Image.isNull())
        return png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    QImageWriter writer(&out, "png");
    writer.setCompression(1); // fast
    writer.write(Image);      // on failure what was written stays
    return png;
}

// libtiff reads from memory through these.
struct TTiffMemory
{
    const QByteArray *Data;
    toff_t Pos = 0;
};

// Copies at most what is left in the data. TiffSeek may put Pos past the end, so that case must
// give 0 before the subtraction, which would wrap around in the unsigned type.
tsize_t TiffRead(thandle_t h, tdata_t buf, tsize_t size)
{
    auto *m = static_cast<TTiffMemory *>(h);
    const toff_t total = toff_t(m->Data->size());
    if (m->Pos >= total || size <= 0)
        return 0;
    const tsize_t n = tsize_t(std::min<toff_t>(toff_t(size), total - m->Pos));
    std::memcpy(buf, m->Data->constData() + m->Pos, size_t(n));
    m->Pos += toff_t(n);
    return n;
}
tsize_t TiffWrite(thandle_t, tdata_t, tsize_t) { return 0; }
toff_t TiffSeek(thandle_t h, toff_t off, int whence)
{
    auto *m = static_cast<TTiffMemory *>(h);
    const toff_t total = toff_t(m->Data->size());
    toff_t pos = off;
    if (whence == SEEK_CUR)
        pos = m->Pos + off;
    else if (whence == SEEK_END)
        pos = total + off;
    m->Pos = pos;
    return pos;
}
int TiffClose(thandle_t) { return 0; }
toff_t TiffSize(thandle_t h) { return toff_t(static_cast<TTiffMemory *>(h)->Data->size()); }
// Returning 0 says that there is no mapping, so libtiff takes its data through TiffRead and
// TiffSeek.
int TiffMap(thandle_t, tdata_t *, toff_t *) { return 0; }
void TiffUnmap(thandle_t, tdata_t, toff_t) {}

void QuietTiff(const char *, const char *, va_list) {}

} // namespace

QList<QByteArray> SplitTiffPages(const QByteArray &Data)
{
    QList<QByteArray> pages;
    // libtiff reports through process-wide handlers; hostile files make a
    // lot of noise that nobody reads.
    TIFFSetErrorHandler(QuietTiff);
    TIFFSetWarningHandler(QuietTiff);
    TTiffMemory mem{&Data};
    TIFF *tif = TIFFClientOpen("attachment", "rm", &mem, TiffRead, TiffWrite, TiffSeek, TiffClose, TiffSize,
                               TiffMap, TiffUnmap);
    if (!tif)
        return pages;
    do {
        uint32_t w = 0, h = 0;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
        // Widened before multiplying, as 32 bits would overflow. 8000 x 8000 needs 256,000,000
        // bytes and passes the limit of 268,435,456; 10000 x 7000 needs 280,000,000 and gives an
        // empty page.
        const quint64 bytes = quint64(w) * h * 4;
        if (w == 0 || h == 0 || bytes > quint64(MaxPictureMegabytes) * 1024 * 1024 || w > 32767 || h > 32767) {
            pages << QByteArray(); // a page that cannot be shown
            // In a do-while this jumps to the condition, so the next directory is still read and
            // the empty page counts towards MaxTiffPages.
            continue;
        }
        QImage image(int(w), int(h), QImage::Format_ARGB32);
        if (image.isNull() || !TIFFReadRGBAImageOriented(tif, w, h, reinterpret_cast<uint32_t *>(image.bits()),
                                                         ORIENTATION_TOPLEFT, 0)) {
            pages << QByteArray();
            continue;
        }
        // libtiff gives A B G R bytes in memory order; Qt wants B G R A.
        pages << EncodePNG(image.rgbSwapped());
    } while (pages.size() < MaxTiffPages && TIFFReadDirectory(tif));
    TIFFClose(tif);
    return pages;
}

QString PictureKindExt(int Kind)
{
    switch (Kind) {
    case 1: return QStringLiteral(".jpg");
    case 2: return QStringLiteral(".gif");
    case 3: return QStringLiteral(".png");
    case 4: return QStringLiteral(".bmp");
    case 5: return QStringLiteral(".tif");
    default: return QString();
    }
}

TPreparedPicture PreparePicture(const QByteArray &Data)
{
    TPreparedPicture result;
    QByteArray copy = Data;
    QBuffer in(&copy);
    in.open(QIODevice::ReadOnly);
    result.Kind = DetectImageType(in);
    // The reader the content calls for (a TGA picture is no icon).
    QByteArray format = PictureFormat(in);
    in.seek(0);
    if (result.Kind == 5)
        format = "tiff";
    if (format.isEmpty())
        return result; // not a picture that a page can show
    result.IsPicture = true;
    if (result.Kind == 1 || result.Kind == 3 || result.Kind == 4 || format == "jpeg" || format == "png"
        || format == "bmp")
        return result;
    result.Reencoded = true;
    if (result.Kind == 5) {
        result.Pages = SplitTiffPages(Data);
        // An unreadable TIFF still gets its one empty page, the same result a null image gives
        // below.
        if (result.Pages.isEmpty())
            result.Pages << QByteArray();
        return result;
    }
    QImageReader reader(&in, format);
    // Holds the other formats to the memory bound that SplitTiffPages checks by hand; a picture
    // beyond it reads as a null image.
    reader.setAllocationLimit(MaxPictureMegabytes);
    const QImage image = reader.read();
    result.Pages << EncodePNG(image);
    return result;
}
