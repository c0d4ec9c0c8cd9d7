#pragma once
// Reads a TIFF file back with libtiff for the tests: each directory's
// layout tags and its pixels.
#include <QFile>
#include <QImage>
#include <QList>
#include <QString>
#include <tiffio.h>

struct TTiffPageRead
{
    QSize Size;
    int Bits = 0;
    int Samples = 0;
    int Compression = 0;
    int Photometric = -1;
    float XRes = 0;
    float YRes = 0;
    QImage Picture; // ARGB32, top row first
};

// Every directory of Path (at most 100); empty when it does not open.
inline QList<TTiffPageRead> ReadTiffPages(const QString &Path, bool Pixels = true)
{
    QList<TTiffPageRead> pages;
    TIFF *tif = TIFFOpen(QFile::encodeName(Path).constData(), "r");
    if (!tif)
        return pages;
    do {
        TTiffPageRead p;
        uint32_t w = 0, h = 0;
        uint16_t bits = 0, samples = 0, compression = 0, photometric = 0;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
        TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
        TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
        if (TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric))
            p.Photometric = photometric;
        TIFFGetField(tif, TIFFTAG_XRESOLUTION, &p.XRes);
        TIFFGetField(tif, TIFFTAG_YRESOLUTION, &p.YRes);
        p.Size = QSize(int(w), int(h));
        p.Bits = bits;
        p.Samples = samples;
        p.Compression = compression;
        if (Pixels && w > 0 && h > 0) {
            QImage image(int(w), int(h), QImage::Format_ARGB32);
            if (TIFFReadRGBAImageOriented(tif, w, h, reinterpret_cast<uint32_t *>(image.bits()), ORIENTATION_TOPLEFT, 0)) {
                // libtiff gives A B G R in memory order; Qt wants B G R A.
                p.Picture = image.rgbSwapped();
            }
        }
        pages.append(p);
    } while (pages.size() < 100 && TIFFReadDirectory(tif));
    TIFFClose(tif);
    return pages;
}
